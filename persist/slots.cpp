/*
 * Saves and loads game states in slots, keeps the slot list with its thumbnails, and stores NVRAM.
 * An adapter with both capture_state and finish_state has its saves finished in the background,
 * while other adapters are serialized and written on the spot; the outcomes of both go through
 * report_save. Loading and scanning first wait for pending saves. What has to last between calls
 * is kept in PersistState, which persist_state creates when it is first asked for.
 */
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/messages.h"
#include "frontend/platform/files.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "persist/persistence.h"

namespace vx4k {

namespace {

// An adapter without a fingerprint counts as 0, which shows as 00000000 in file names.
uint32_t current_fingerprint(const HostState& h) { return h.adapter.fingerprint ? h.adapter.fingerprint() : 0; }

void destroy_thumbnail(SlotEntry& entry) {
  if (entry.thumbnail) SDL_DestroyTexture(entry.thumbnail);
  entry.thumbnail = nullptr;
}

// Rebuilds the texture from the pixels in info. An entry without pixels loses its texture even
// when there is no renderer, while one with pixels keeps the old texture until a renderer exists.
void refresh_thumbnail(HostState& h, SlotEntry& entry) {
  const StateInfo& info = entry.info;
  if (info.thumbnail.empty()) {
    destroy_thumbnail(entry);
    return;
  }
  if (!h.renderer) return;
  destroy_thumbnail(entry);
  entry.thumbnail = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC,
                                      info.thumbnail_width, info.thumbnail_height);
  // The last argument is the row length in bytes, two per RGB565 pixel: 80 pixels make 160.
  if (entry.thumbnail) SDL_UpdateTexture(entry.thumbnail, nullptr, info.thumbnail.data(), 2 * info.thumbnail_width);
}

// Negative sizes count as 0, as the cast would turn them into huge ones.
size_t screen_pixels(const HostState& h) {
  return static_cast<size_t>(h.adapter.width > 0 ? h.adapter.width : 0) *
         static_cast<size_t>(h.adapter.height > 0 ? h.adapter.height : 0);
}

}  // namespace

bool container_of_running_game(const HostState& h, std::vector<uint8_t>& out) {
  const size_t pixels = screen_pixels(h);
  std::vector<uint32_t> blank;
  const uint32_t* picture = h.frame32.data();
  // With too few pixels in frame32 a black picture takes its place, so the state can be saved all
  // the same and nothing is read past the buffer.
  if (h.frame32.size() < pixels) {
    try {
      blank.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
      log_line("save state not written: out of memory");
      return false;
    }
    picture = blank.data();
  }
  return write_state_container(h.adapter, picture, static_cast<uint32_t>(h.loop.frames_since_start),
                               static_cast<int64_t>(std::time(nullptr)), out);
}

namespace {

// Pulses cleared, every input held until released, the adapter told 0.
void reset_input(HostState& h) {
  clear_input_state(h);
  h.input.blocked_until_released = true;
}

}  // namespace

const char* adapter_id(const HostState& h) { return h.adapter.id ? h.adapter.id : ""; }

// This body runs before the members are destroyed, so the textures and the movie file are released
// first and the pending saves are finished after that.
PersistState::~PersistState() {
  for (SlotEntry& entry : slots) destroy_thumbnail(entry);
  if (recording) std::fclose(recording);
}

PersistState& persist_state(HostState& h) {
  if (!h.persist) h.persist = std::make_shared<PersistState>();
  return *h.persist;
}

std::string state_folder(const HostState& h) {
  char name[64];
  // The fingerprint is padded to eight hex digits: 0x1A2B gives a folder ending in -00001A2B.
  std::snprintf(name, sizeof name, "%s-%08X", adapter_id(h), current_fingerprint(h));
  std::string folder = join_path(h.paths.states, name).value_or("");
  make_folders(folder);
  return folder;
}

std::string slot_path(const HostState& h, int slot) {
  char name[32];
  // Slot 0 has a name of its own; slot 3 becomes slot03.fest.
  if (slot == 0) {
    std::snprintf(name, sizeof name, "autosave.fest");
  } else {
    std::snprintf(name, sizeof name, "slot%02d.fest", slot);
  }
  return join_path(state_folder(h), name).value_or("");
}

std::string nvram_path(const HostState& h) {
  char name[64];
  std::snprintf(name, sizeof name, "%s-%08X.nv", adapter_id(h), current_fingerprint(h));
  return join_path(h.paths.nvram, name).value_or("");
}

namespace {

// The messages of a finished save, as a save made on the spot gives them.
void report_save(HostState& h, const SaveOutcome& outcome) {
  if (!outcome.serialized) {
    show_toast(h, "Save failed: could not serialize the game state");
    return;
  }
  // The rescan is requested after a failed write too, so that the list shows what is really on
  // disk.
  h.menu.rescan_slots = true;
  if (outcome.backup_failed) log_line("state backup failed: %s.bak", outcome.path.c_str());
  if (!outcome.written) {
    show_toast(h, "Save failed: cannot write %s", outcome.path.c_str());
  } else if (outcome.slot >= 1) {
    show_toast(h, "Saved to slot %d", outcome.slot);
  } else {
    log_line("autosaved to %s", outcome.path.c_str());
  }
}

// The adapter takes its state at once and finishes it later: the rest of the save goes to the
// background. False when the adapter gave no state.
bool submit_save(HostState& h, int slot) {
  void* capture = h.adapter.capture_state();
  if (!capture) return false;
  BackgroundSaves::Job job;
  job.capture = capture;
  job.finish = h.adapter.finish_state;
  job.outcome.slot = slot;
  try {
    // Stays empty when frame32 holds a full picture, and is otherwise a black one of the right
    // size.
    const std::vector<uint32_t> blank(h.frame32.size() < screen_pixels(h) ? screen_pixels(h) : 0, 0);
    // The head is built now, because it takes the picture, frame count and time of this moment,
    // and the game runs on while the job waits.
    job.head = container_head(h.adapter, blank.empty() ? h.frame32.data() : blank.data(),
                              static_cast<uint32_t>(h.loop.frames_since_start), static_cast<int64_t>(std::time(nullptr)));
  } catch (const std::bad_alloc&) {
    log_line("save state not written: out of memory");
    size_t unused = 0;
    // The capture has not been handed over yet, so it is finished here and the result freed, or it
    // would leak.
    std::free(h.adapter.finish_state(capture, &unused));
    return false;
  }
  job.outcome.path = slot_path(h, slot);
  persist_state(h).saves.submit(std::move(job));
  return true;
}

}  // namespace

void save_slot(HostState& h, int slot) {
  // Both functions are needed: a capture without its finishing step could not be written.
  if (h.adapter.capture_state && h.adapter.finish_state) {
    if (!submit_save(h, slot)) show_toast(h, "Save failed: could not serialize the game state");
    return;
  }
  SaveOutcome outcome;
  outcome.slot = slot;
  std::vector<uint8_t> container;
  outcome.serialized = container_of_running_game(h, container);
  if (outcome.serialized) {
    outcome.path = slot_path(h, slot);
    // Slot path and container are ready at this point, and the result of the write comes back in
    // outcome for the report.
    write_slot_file(container, outcome);
  }
  report_save(h, outcome);
}

void report_saves(HostState& h, bool wait) {
  // Without a record no background save was ever submitted, and there is no need to create one
  // just to find it empty.
  if (!h.persist) return;
  for (const SaveOutcome& outcome : h.persist->saves.take_outcomes(wait)) report_save(h, outcome);
}

bool load_slot(HostState& h, int slot) {
  // A save still being written is waited for: the slot must give the state saved last.
  report_saves(h, true);
  auto file = read_whole_file(slot_path(h, slot));
  if (!file) {
    if (slot >= 1) {
      show_toast(h, "Slot %d is empty", slot);
    } else {
      show_toast(h, "No autosave yet");
    }
    return false;
  }
  char error[kLoadErrorCapacity] = "";
  ContainerPayload payload;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file->data());
  // Each step relies on the one before: the payload's place is known only once the container has
  // been accepted.
  bool loaded = read_state_container(bytes, file->size(), h.adapter, h.app, nullptr, payload, error, sizeof error) &&
                h.adapter.load_state &&
                h.adapter.load_state(bytes + payload.offset, payload.length, error, sizeof error);
  // bytes points into this file, so it must not be used from here on.
  file.reset();
  if (!loaded) {
    const std::string which = slot >= 1 ? "Slot " + std::to_string(slot) : std::string("The autosave");
    show_error(h, "Cannot load state", "%s could not be loaded:\n%s\n\nThe running game was not changed.",
               which.c_str(), error);
    return false;
  }
  h.loop.game_running = true;
  // The time of the last play is kept only when h.app is set.
  if (h.app) {
    h.versions.last_played[h.selected] = static_cast<long long>(std::time(nullptr));
    save_settings(h);
  }
  reset_input(h);
  h.audio.clear();
  // Snapshots from before the load do not lead up to the loaded state, so the adapter's
  // differences need a new baseline.
  if (h.adapter.capture_rewind) reset_history(h);
  // Puts the loaded state's picture up at once instead of leaving the old one until the next
  // frame.
  fetch_frame(h);
  upload_frame(h);
  // Time left over from before the load must not count for the loaded game.
  h.loop.accumulator_ms = 0;
  if (slot >= 1) {
    show_toast(h, "Loaded slot %d", slot);
  } else {
    show_toast(h, "Continued from autosave");
  }
  return true;
}

// Each entry is reset before its file is read, so a slot whose file has gone ends up as not
// existing, with neither message nor thumbnail.
void scan_slots(HostState& h) {
  report_saves(h, true);
  PersistState& p = persist_state(h);
  for (int n = 0; n < kSlotCount; ++n) {
    SlotEntry& entry = p.slots[n];
    entry.exists = entry.usable = false;
    entry.message[0] = '\0';
    entry.info.thumbnail.clear();
    auto file = read_whole_file(slot_path(h, n));
    if (file) {
      entry.exists = true;
      ContainerPayload payload;
      entry.usable = read_state_container(reinterpret_cast<const uint8_t*>(file->data()), file->size(), h.adapter,
                                          h.app, &entry.info, payload, entry.message, sizeof entry.message);
    }
    // A file too damaged to show its thumbnail must not keep the picture of an earlier one.
    refresh_thumbnail(h, entry);
  }
  // Cleared at the end because report_saves above may have set it again, which would ask for
  // another scan.
  h.menu.rescan_slots = false;
}

// Frees only the textures; the entries keep their other data, and the next scan makes new
// textures.
void free_thumbnails(HostState& h) {
  if (!h.persist) return;
  for (SlotEntry& entry : h.persist->slots) destroy_thumbnail(entry);
}

// The autosave depends on game_running, so it has to come before the flag is cleared. The movie is
// stopped after the saves and the audio is emptied last.
void end_game(HostState& h, bool autosave_wanted) {
  save_nvram_file(h);
  if (h.loop.game_running && autosave_wanted && h.features.effective[kFeatureSaveStates]) save_slot(h, 0);
  stop_movie(h);
  reset_input(h);
  h.loop.game_running = false;
  h.audio.clear();
}

void save_nvram_file(HostState& h) {
  if (!h.adapter.save_nvram || !h.loop.game_ready) return;
  std::string path = nvram_path(h);
  // Set by set_aside_refused_nvram when the user's file could not be moved away.
  if (path == persist_state(h).nvram_protected) return;
  // A missing file is always written, but an existing one only when the adapter reports a change.
  if (is_file(path) && !(h.adapter.nvram_changed && h.adapter.nvram_changed())) return;
  PersistState& p = persist_state(h);
  // Allocates on the first call; later calls find the size unchanged and reuse the buffer.
  p.nvram.resize(kNvramCapacity);
  size_t size = h.adapter.save_nvram(p.nvram.data(), p.nvram.size());
  // A size of 0 means there is nothing to store, so an existing file is not replaced by an empty
  // one.
  if (size == 0) return;
  // A size beyond the buffer cannot be trusted; writing it would read past the image.
  bool written = size <= p.nvram.size() && make_folders(h.paths.nvram) && write_file_safely(path, p.nvram.data(), size);
  if (!written) log_line("NVRAM save failed: %s", path.c_str());
}

namespace {

// The game will write its own NVRAM over a refused file at the next save: keep the user's file
// under a free name beside it, so that it can still be recovered.
void set_aside_refused_nvram(HostState& h, const std::string& path) {
  // The names tried are .rejected, then .rejected.2 up to .rejected.99. A taken name leads on to
  // the next, but a failed move ends the search, and the path is then protected instead.
  for (int attempt = 1; attempt <= 99; ++attempt) {
    std::string kept = path + ".rejected" + (attempt > 1 ? "." + std::to_string(attempt) : "");
    if (is_file(kept) || is_folder(kept)) continue;
    if (move_over(path, kept)) {
      log_line("NVRAM file %s kept as %s", path.c_str(), kept.c_str());
      return;
    }
    break;
  }
  persist_state(h).nvram_protected = path;
  log_line("NVRAM file %s could not be set aside; it will not be written over", path.c_str());
}

}  // namespace

void load_nvram_file(HostState& h) {
  if (!h.adapter.load_nvram) return;
  std::string path = nvram_path(h);
  auto file = read_whole_file(path);
  // A missing file is normal, for example before the first save, and is passed over silently.
  if (!file) return;
  if (h.adapter.load_nvram(reinterpret_cast<const uint8_t*>(file->data()), file->size())) {
    log_line("NVRAM restored from %s", path.c_str());
  } else {
    log_line("NVRAM file %s ignored (unexpected size %zu)", path.c_str(), file->size());
    set_aside_refused_nvram(h, path);
  }
}

// Only unpacks the container and does not call load_state, so the caller decides what to do with
// the payload. The payload is a copy and outlives data; reason is set only on failure.
bool open_state_file(HostState& h, const std::string& data, std::string& payload, std::string& reason) {
  char error[kLoadErrorCapacity] = "";
  ContainerPayload where;
  if (!read_state_container(reinterpret_cast<const uint8_t*>(data.data()), data.size(), h.adapter, h.app, nullptr,
                            where, error, sizeof error)) {
    reason = error;
    return false;
  }
  payload.assign(data, where.offset, where.length);
  return true;
}

}  // namespace vx4k
