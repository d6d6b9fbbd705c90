#include "entry/adapter_ops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "board/board.h"
#include "board/romset.h"
#include "entry/adapter_boundary.h"
#include "entry/audio_fifo.h"
#include "entry/nvram_image.h"
#include "frontend/log.h"

namespace vx4k {

bool force_interpreter = false;

namespace {

// The adapter layer's process-wide state: the host runs one title at a time.
struct AdapterState {
  std::unique_ptr<Board> board;
  bool loaded = false;
  int loaded_title = 0;
  uint8_t dip_value = 0;
  AudioFifo fifo;
  bool stop_reported = false;
  std::vector<uint8_t> nvram_last;
  bool board_lost = false;  // a failure inside a callback took the board away
  // A set read and checked completely by stage_rom, held for the load_rom of its title and path.
  struct StagedSet {
    int title = 0;
    std::string path;
    RomSet set;
  };
  std::unique_ptr<StagedSet> staged;
};
// Its destruction at process exit is the layer's exit hook: a board still alive is destroyed,
// which stops its blitter worker cleanly.
AdapterState adapter;

void* copy_to_heap(const std::vector<uint8_t>& bytes, size_t* size) {
  void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!copy) return nullptr;
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  *size = bytes.size();
  return copy;
}

std::vector<uint8_t> current_nvram_image() {
  return build_nvram_image(adapter.board->eeprom().data(), adapter.board->nand_changes());
}

constexpr const char* kOutOfMemory = "out of memory";

// A machine operation that failed half way leaves a machine nobody can trust: it goes, as after
// a failed load, and the host learns of it at its next frame.
void drop_board() noexcept {
  adapter.board.reset();
  adapter.loaded = false;
  adapter.board_lost = true;
}

}  // namespace

void write_error_text(char* buffer, size_t capacity, const char* text) {
  if (!buffer || capacity == 0) return;
  std::snprintf(buffer, capacity, "%s", text);
}

Board* adapter_board() { return adapter.loaded ? adapter.board.get() : nullptr; }

int adapter_validate_rom(int title_index, const char* path, char* error, size_t capacity) {
  return guarded(
      "validate_rom",
      [&] {
        std::string message;
        const TitleDef* other = nullptr;
        std::vector<UnverifiedFile> unverified;
        // A usable set that is not the known dump passes with its warning in the text; the text of a
        // known dump is left as the caller gave it.
        if (check_set(title_index, path ? path : "", message, &other, &unverified)) {
          if (!unverified.empty()) {
            write_error_text(error, capacity, unverified_warning(title_index, unverified).c_str());
          }
          return 1;
        }
        write_error_text(error, capacity, message.c_str());
        return 0;
      },
      [&] {
        write_error_text(error, capacity, kOutOfMemory);
        return 0;
      });
}

int adapter_stage_rom(int title_index, const char* path, char* error, size_t capacity) {
  // The previous staged set goes first: two sets of 144 MiB waiting at once would be waste.
  adapter.staged.reset();
  return guarded(
      "stage_rom",
      [&] {
        auto staged = std::make_unique<AdapterState::StagedSet>();
        std::string message;
        const TitleDef* other = nullptr;
        if (!load_set(title_index, path ? path : "", staged->set, message, &other)) {
          write_error_text(error, capacity, message.c_str());
          return 0;
        }
        const std::string warning = unverified_warning(title_index, staged->set.unverified);
        if (!warning.empty()) write_error_text(error, capacity, warning.c_str());
        staged->title = title_index;
        staged->path = path ? path : "";
        adapter.staged = std::move(staged);
        return 1;
      },
      [&] {
        adapter.staged.reset();
        write_error_text(error, capacity, kOutOfMemory);
        return 0;
      });
}

void adapter_release_staged_rom() { adapter.staged.reset(); }

int adapter_load_rom(int title_index, const char* path, char* error, size_t capacity) {
  // Any load ends the staging: a set staged for another path is not kept waiting.
  std::unique_ptr<AdapterState::StagedSet> staged = std::move(adapter.staged);
  const std::string source = path ? path : "";
  bool replaced = false;
  return guarded(
      "load_rom",
      [&] {
        auto board = std::make_unique<Board>();
        board->translator_switched_on = !force_interpreter;
        board->bus().dip_byte = title_def(title_index).has_dip_switches ? adapter.dip_value : 0;
        if (staged && staged->title == title_index && staged->path == source) {
          board->take_set(std::move(staged->set));
        } else {
          std::string message;
          if (!board->load_set(title_index, source, message)) {
            // The title that runs keeps running: its board goes only once a new set is in memory.
            write_error_text(error, capacity, message.c_str());
            return 0;
          }
        }
        staged.reset();
        adapter.board = std::move(board);
        adapter.loaded = false;
        replaced = true;
        adapter.stop_reported = false;
        adapter.board_lost = false;

        Board& loaded = *adapter.board;
        const std::string warning = unverified_warning(title_index, loaded.rom_set().unverified);
        if (!warning.empty()) log_line("%s", warning.c_str());
        if (!loaded.idle_hook_on()) log_line("idle-loop hook off: the program file is not the known dump");
        loaded.power_on(nullptr, 0, nullptr, 0);
        if (!warning.empty()) write_error_text(error, capacity, warning.c_str());
        if (!loaded.translator_failure.empty()) {
          log_line("%s", recompiler_off_text(loaded.translator_failure).c_str());
          adapter.stop_reported = true;
        } else if (loaded.translator_switched_on) {
          log_line("%s", recompiler_ready_text().c_str());
        } else {
          log_line("%s", interpreter_forced_text().c_str());
        }
        adapter.nvram_last.clear();
        adapter.fifo.flush();
        adapter.loaded = true;
        adapter.loaded_title = title_index;
        return 1;
      },
      [&] {
        // Short of memory while the new set was read, the old board is still whole and stays.
        if (replaced) drop_board();
        write_error_text(error, capacity, kOutOfMemory);
        return 0;
      });
}

void adapter_reset() {
  if (!adapter.loaded) return;
  guarded(
      "reset",
      [] {
        Board& board = *adapter.board;
        auto eeprom = board.eeprom();
        std::vector<uint8_t> changes = board.nand_changes();
        board.power_on(eeprom.data(), eeprom.size(), changes.data(), changes.size());
        adapter.fifo.flush();
      },
      drop_board);
}

void adapter_set_dip_switches(const uint16_t* words) {
  adapter.dip_value = static_cast<uint8_t>(words[0] & 3);
  if (adapter.loaded && title_def(adapter.loaded_title).has_dip_switches) adapter.board->bus().dip_byte = adapter.dip_value;
}

void adapter_set_inputs(uint32_t bits) {
  if (adapter.loaded) adapter.board->bus().set_inputs(bits);
}

int adapter_run_frame(int16_t* audio, int* frames_written, char* error, size_t capacity) {
  if (frames_written) *frames_written = 0;
  if (!adapter.loaded) {
    // The only way to stop the host's game: the board went with a failure in an earlier call.
    write_error_text(error, capacity, adapter.board_lost ? kOutOfMemory : "no game is loaded");
    return 1;
  }
  return guarded(
      "run_frame",
      [&] {
        Board& board = *adapter.board;
        board.run_frame();
        const std::vector<float>& samples = board.frame_audio();
        adapter.fifo.append(samples.data(), samples.size());
        const size_t delivered = adapter.fifo.deliver(audio);
        if (frames_written) *frames_written = static_cast<int>(delivered);
        if (!board.translator_failure.empty() && !adapter.stop_reported) {
          log_line("%s", recompiler_stopped_text(board.translator_failure).c_str());
          adapter.stop_reported = true;
        }
        return 0;
      },
      [&] {
        drop_board();
        write_error_text(error, capacity, kOutOfMemory);
        return 1;
      });
}

void adapter_get_frame32(uint32_t* pixels) {
  if (!adapter.loaded) return;
  const std::vector<uint32_t>& frame = adapter.board->frame();
  std::memcpy(pixels, frame.data(), frame.size() * sizeof(uint32_t));
}

void* adapter_save_state(size_t* size) {
  if (!adapter.loaded) return nullptr;
  return guarded(
      "save_state", [&] { return copy_to_heap(adapter.board->save_blob(Board::BlobMode::kFull), size); },
      []() -> void* { return nullptr; });
}

void* adapter_capture_state() {
  if (!adapter.loaded) return nullptr;
  return guarded(
      "save_state", [] { return static_cast<void*>(new StateWriter(adapter.board->capture_state())); },
      []() -> void* { return nullptr; });
}

void* adapter_finish_state(void* capture, size_t* size) {
  std::unique_ptr<StateWriter> state(static_cast<StateWriter*>(capture));
  // Not guarded: its log line would come from this thread. The host reports the failure.
  try {
    return copy_to_heap(state->take(), size);
  } catch (const std::exception&) {
    return nullptr;
  }
}

int adapter_check_state(const void* data, size_t size, char* error, size_t capacity) {
  if (adapter.loaded && adapter.board->check_header(static_cast<const uint8_t*>(data), size)) return 1;
  write_error_text(error, capacity, "This state belongs to another version, ROM revision or build of the runtime.");
  return 0;
}

int adapter_load_state(const void* data, size_t size, char* error, size_t capacity) {
  if (!adapter.loaded) return 0;
  return guarded(
      "load_state",
      [&] {
        if (!adapter.board->load_state(static_cast<const uint8_t*>(data), size)) {
          write_error_text(error, capacity, "The state file is damaged or does not match this version.");
          return 0;
        }
        adapter.fifo.flush();
        return 1;
      },
      [&] {
        drop_board();
        write_error_text(error, capacity, kOutOfMemory);
        return 0;
      });
}

uint32_t adapter_fingerprint() { return adapter.loaded ? adapter.board->rom_set().fingerprint : 0; }

size_t adapter_save_nvram(uint8_t* buffer, size_t capacity) {
  if (!adapter.loaded) return 0;
  return guarded(
      "save_nvram",
      [&]() -> size_t {
        std::vector<uint8_t> image = current_nvram_image();
        if (image.size() > capacity) {
          log_line("NAND flash changes too large for the NVRAM file (%zu bytes); only the EEPROM is kept",
                   image.size());
          keep_only_eeprom(image);
        }
        if (image.size() > capacity) return 0;
        std::memcpy(buffer, image.data(), image.size());
        adapter.nvram_last = image;
        return image.size();
      },
      [] { return size_t{0}; });
}

int adapter_load_nvram(const uint8_t* data, size_t size) {
  NvramParts parts;
  if (!adapter.loaded || !split_nvram_image(data, size, parts)) return 0;
  return guarded(
      "load_nvram",
      [&] {
        adapter.board->power_on(parts.eeprom, kNvramEepromBytes, parts.nand_changes, parts.nand_changes_size);
        adapter.nvram_last.assign(data, data + size);
        adapter.fifo.flush();
        return 1;
      },
      [] {
        drop_board();
        return 0;
      });
}

int adapter_nvram_changed() {
  if (!adapter.loaded) return 0;
  return guarded(
      "nvram_changed", [] { return current_nvram_image() != adapter.nvram_last ? 1 : 0; }, [] { return 0; });
}

void* adapter_capture_rewind(size_t* size) {
  if (!adapter.loaded) return nullptr;
  return guarded(
      "capture_rewind",
      [&]() -> void* {
        std::vector<uint8_t> snapshot = adapter.board->capture_rewind();
        if (snapshot.empty()) return nullptr;
        return copy_to_heap(snapshot, size);
      },
      []() -> void* {
        // The baseline may have moved on for part of the machine only: start it afresh.
        adapter.board->reset_rewind();
        return nullptr;
      });
}

void* adapter_capture_rewind_body() {
  if (!adapter.loaded) return nullptr;
  return guarded(
      "capture_rewind", [] { return static_cast<void*>(new std::vector<uint8_t>(adapter.board->capture_rewind_body())); },
      []() -> void* {
        adapter.board->reset_rewind();
        return nullptr;
      });
}

void* adapter_finish_rewind(void* capture, size_t* size) {
  std::unique_ptr<std::vector<uint8_t>> body(static_cast<std::vector<uint8_t>*>(capture));
  // Not guarded, as adapter_finish_state.
  try {
    std::vector<uint8_t> snapshot = Board::pack_rewind(*body);
    if (snapshot.empty()) return nullptr;
    return copy_to_heap(snapshot, size);
  } catch (const std::exception&) {
    return nullptr;
  }
}

int adapter_restore_rewind(const void* data, size_t size, int apply) {
  if (!adapter.loaded) return 0;
  return guarded(
      "restore_rewind",
      [&] {
        if (!adapter.board->restore_rewind(static_cast<const uint8_t*>(data), size, apply != 0)) return 0;
        adapter.fifo.flush();
        return 1;
      },
      [] {
        // A partly restored machine is still a machine, as after a damaged snapshot; only its
        // baseline can no longer be trusted.
        adapter.board->reset_rewind();
        return 0;
      });
}

void adapter_reset_rewind() {
  if (adapter.loaded) adapter.board->reset_rewind();
}

int adapter_version_text(char* buffer, size_t capacity, int) {
  if (!adapter.loaded) return 0;
  write_error_text(buffer, capacity, title_def(adapter.loaded_title).title);
  return 1;
}

int adapter_native_text(char* buffer, size_t capacity, int) {
  if (!adapter.loaded) return 0;
  return guarded(
      "native gadget",
      [&] {
        Board& board = *adapter.board;
        const bool native = board.native_hook_installed();
        write_error_text(buffer, capacity,
                         native_status_text(native, board.cpu().native_cycles(), board.cpu().interp_cycles(),
                                            native ? board.translator()->counters().entries_installed : 0)
                             .c_str());
        return 1;
      },
      [] { return 0; });
}

void release_board() {
  adapter.board.reset();
  adapter.loaded = false;
}

}  // namespace vx4k
