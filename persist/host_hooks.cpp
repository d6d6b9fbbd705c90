/*
 * Fills the host's hook table with the persistence functions, so that the frontend reaches saves,
 * rewind, movies and screenshots through pointers. Functions whose signatures fit are assigned
 * directly; the lambdas adapt the rest, mostly by reading the state that persist_state gives for
 * the host.
 */
#include "persist/persistence.h"

#include "frontend/platform/files.h"

namespace vx4k {

void add_persistence_hooks(HostHooks& hooks) {
  hooks.save_nvram_file = save_nvram_file;
  hooks.load_nvram_file = load_nvram_file;
  hooks.end_game = end_game;
  hooks.save_slot = save_slot;
  hooks.report_saves = report_saves;
  hooks.load_slot = load_slot;
  hooks.scan_slots = scan_slots;
  hooks.slot_summary = [](HostState& h, int slot) {
    SlotSummary summary;
    // A slot out of range gets the default summary, so the array below is never indexed outside
    // its bounds.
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
  hooks.delete_slot = [](HostState& h, int slot) {
    // A pending save of the slot would bring the file back after it was deleted.
    report_saves(h, true);
    // Removes the slot's file alone; its ".bak" copy is left in place.
    remove_file(slot_path(h, slot));
  };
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
  hooks.start_recording = start_recording;
  // Both results go out through the references: the number of entries held and their total size in
  // bytes.
  hooks.rewind_usage = [](HostState& h, size_t& entries, uint64_t& bytes) {
    entries = persist_state(h).rewind.count();
    bytes = persist_state(h).rewind.total_bytes();
  };
  hooks.play_latest_movie = [](HostState& h) {
    play_latest_movie(h);
    // Asks the playback itself after the attempt, so the caller learns whether a movie is really
    // running.
    return persist_state(h).playback.playing();
  };
  hooks.movie_status = [](HostState& h) { return persist_state(h).movie_status; };
}

}  // namespace vx4k
