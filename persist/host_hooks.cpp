#include <algorithm>
#include <cstdio>
#include <ctime>

#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "frontend/platform/system.h"
#include "persist/persistence.h"
#include "persist/png.h"

namespace vx4k {

namespace {

const char* adapter_id(const HostState& h) { return h.adapter.id ? h.adapter.id : ""; }

void close_recording(HostState& h, PersistState& p) {
  if (!p.recording) return;
  std::fclose(p.recording);
  p.recording = nullptr;
  show_toast(h, "Recording saved");
}

void announce_playback_end(HostState& h) {
  show_toast(h, "Playback finished");
  log_line("movie playback finished");
}

void end_playback(HostState& h, PersistState& p) {
  if (!p.playback.playing()) return;
  p.playback.stop();
  announce_playback_end(h);
}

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

}  // namespace

void reset_history(HostState& h) {
  persist_state(h).rewind.reset(h.adapter, h.settings.rewind != 0, h.settings.rewind_mb);
}

void capture_rewind(HostState& h) {
  RewindHistory& history = persist_state(h).rewind;
  // The limit follows the setting at once; this capture trims the history to it.
  history.set_budget_mb(h.settings.rewind_mb);
  history.capture(h.adapter, h.loop.frames_since_start);
}

bool step_back(HostState& h) { return persist_state(h).rewind.step_back(h.adapter); }

std::string rewind_history_text(HostState& h) {
  const RewindHistory& history = persist_state(h).rewind;
  double seconds = h.adapter.fps > 0 ? static_cast<double>(history.count()) * 4 / h.adapter.fps : 0;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f s, %.1f MB", seconds, static_cast<double>(history.total_bytes()) / (1 << 20));
  return text;
}

void change_rewind_limit(HostState& h, int direction) {
  constexpr int kStepMb = 16, kLeastMb = 16, kMostMb = 512;
  h.settings.rewind_mb = std::clamp(h.settings.rewind_mb + (direction < 0 ? -kStepMb : kStepMb), kLeastMb, kMostMb);
  persist_state(h).rewind.set_budget_mb(h.settings.rewind_mb);
}

void stop_movie(HostState& h) {
  PersistState& p = persist_state(h);
  close_recording(h, p);
  end_playback(h, p);
  p.movie_status.clear();
}

void start_recording(HostState& h) {
  stop_movie(h);
  std::vector<uint8_t> container;
  if (!container_of_running_game(h, container)) {
    show_toast(h, "Cannot start recording");
    return;
  }
  std::string name = movie_file_name(adapter_id(h), local_time(std::time(nullptr)));
  std::string path = join_path(h.paths.movies, name).value_or("");
  make_folders(h.paths.movies);
  std::FILE* file = path.empty() ? nullptr : open_file(path, "wb");
  if (!file) {
    show_toast(h, "Cannot write %s", path.c_str());
    return;
  }
  std::vector<uint8_t> header = movie_header(static_cast<uint32_t>(container.size()));
  std::fwrite(header.data(), 1, header.size(), file);
  std::fwrite(container.data(), 1, container.size(), file);
  std::fflush(file);
  PersistState& p = persist_state(h);
  p.recording = file;
  p.movie_status = "REC " + name;
  show_toast(h, "Recording inputs to %s", name.c_str());
}

void record_input_word(HostState& h, uint32_t word) {
  PersistState& p = persist_state(h);
  if (!p.recording) return;
  uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                      static_cast<uint8_t>(word >> 24)};
  std::fwrite(bytes, 1, sizeof bytes, p.recording);
  // Flushed every frame so that a recording cut by a crash still plays up to its last frame.
  std::fflush(p.recording);
}

void play_latest_movie(HostState& h) {
  stop_movie(h);
  std::vector<std::string> names;
  if (auto listing = list_folder(h.paths.movies)) {
    for (const FolderEntry& entry : *listing) {
      if (!entry.is_folder) names.push_back(entry.name);
    }
  }
  std::string name = latest_movie_name(names, adapter_id(h));
  if (name.empty()) {
    show_toast(h, "No recorded movies yet");
    return;
  }
  auto file = read_whole_file(join_path(h.paths.movies, name).value_or(""));
  uint32_t container_size = 0;
  MovieCheck check = file ? check_movie(reinterpret_cast<const uint8_t*>(file->data()), file->size(), container_size)
                          : MovieCheck::kNotValid;
  if (check == MovieCheck::kNotValid) {
    show_toast(h, "Movie file is not valid");
    return;
  }
  if (check == MovieCheck::kTruncated) {
    show_toast(h, "Movie file is truncated");
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(file->data()) + kMovieHeaderSize;
  char error[kLoadErrorCapacity] = "";
  ContainerPayload payload;
  bool loaded = read_state_container(bytes, container_size, h.adapter, h.app, nullptr, payload, error, sizeof error) &&
                h.adapter.load_state &&
                h.adapter.load_state(bytes + payload.offset, payload.length, error, sizeof error);
  if (!loaded) {
    show_error(h, "Cannot play movie", "%s", error);
    return;
  }
  if (h.adapter.capture_rewind) reset_history(h);
  PersistState& p = persist_state(h);
  p.playback.start(std::vector<uint8_t>(file->begin(), file->end()), kMovieHeaderSize + container_size);
  h.loop.game_running = true;
  clear_input_state(h);
  h.input.blocked_until_released = true;
  h.audio.clear();
  p.movie_status = "PLAY " + name;
}

bool next_input_word(HostState& h, uint32_t& word) {
  PersistState& p = persist_state(h);
  if (!p.playback.playing()) return false;
  if (p.playback.next_input_word(word)) return true;
  close_recording(h, p);
  announce_playback_end(h);
  p.movie_status.clear();
  word = 0;
  return true;
}

void take_screenshot(HostState& h) {
  std::tm now = local_time(std::time(nullptr));
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "shot-%Y%m%d-%H%M%S", &now);
  char name[256];
  std::snprintf(name, sizeof name, "%s-%s-%03u.png", adapter_id(h), stamp,
                static_cast<unsigned>(h.loop.frames_since_start % 1000));
  size_t pixels = static_cast<size_t>(h.adapter.width) * static_cast<size_t>(h.adapter.height);
  if (pixels == 0 || h.frame32.size() < pixels) return;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb =
      picture_to_rgb(h.frame32.data(), h.adapter.width, h.adapter.height, h.settings.rotation, width, height);
  std::string path = join_path(h.paths.screenshots, name).value_or("");
  make_folders(h.paths.screenshots);
  if (!path.empty() && write_png(path, rgb.data(), width, height)) {
    show_toast(h, "Screenshot saved: %s", name);
  } else {
    show_toast(h, "Screenshot failed: %s", path.c_str());
  }
}

bool write_png(const std::string& path, const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> file = encode_png(rgb, width, height);
  return !file.empty() && write_file_safely(path, file.data(), file.size());
}

void add_persistence_hooks(HostHooks& hooks) {
  hooks.save_nvram_file = save_nvram_file;
  hooks.load_nvram_file = load_nvram_file;
  hooks.end_game = end_game;
  hooks.save_slot = save_slot;
  hooks.load_slot = load_slot;
  hooks.scan_slots = scan_slots;
  hooks.slot_summary = [](HostState& h, int slot) {
    SlotSummary summary;
    if (slot < 0 || slot >= kSlotCount) return summary;
    const SlotEntry& entry = persist_state(h).slots[slot];
    summary.exists = entry.exists;
    summary.usable = entry.usable;
    summary.message = entry.message;
    summary.saved_at = entry.info.saved_at;
    summary.frame_count = entry.info.frame_count;
    summary.thumbnail = entry.thumbnail;
    return summary;
  };
  hooks.delete_slot = [](HostState& h, int slot) { remove_file(slot_path(h, slot)); };
  hooks.free_thumbnails = free_thumbnails;
  hooks.open_state_file = open_state_file;
  hooks.take_screenshot = take_screenshot;
  hooks.write_png = write_png;
  hooks.capture_rewind = capture_rewind;
  hooks.rewind_step = step_back;
  hooks.reset_rewind = reset_history;
  hooks.free_rewind = [](HostState& h) { persist_state(h).rewind.free_all(); };
  hooks.movie_input = next_input_word;
  hooks.movie_record = record_input_word;
  hooks.stop_movie = stop_movie;
  hooks.play_latest_movie = [](HostState& h) {
    play_latest_movie(h);
    return persist_state(h).playback.playing();
  };
  hooks.movie_status = [](HostState& h) { return persist_state(h).movie_status; };
}

}  // namespace vx4k
