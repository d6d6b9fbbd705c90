#include "persist/persistence.h"

namespace vx4k {

void add_persistence_hooks(HostHooks& hooks) {
  hooks.save_nvram_file = save_nvram_file;
  hooks.load_nvram_file = load_nvram_file;
  hooks.end_game = end_game;
  hooks.save_slot = save_slot;
  hooks.load_slot = [](HostState& h, int slot) { load_slot(h, slot); };
  hooks.scan_slots = scan_slots;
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
}

}  // namespace vx4k
