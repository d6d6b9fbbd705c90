/*
 * Advances the game by one frame. The input word is settled and recorded before the adapter runs,
 * and sound, rewind and NVRAM follow only if the game did not stop.
 */
#include "frontend/game_frame.h"

#include "frontend/host_state.h"
#include "frontend/messages.h"

namespace vx4k {

void run_one_frame(HostState& h, const LiveControls& live) {
  uint32_t bits = 0;
  bool from_movie = h.hooks.movie_input && h.hooks.movie_input(h, bits);
  if (!from_movie) bits = live(h);
  if (h.hooks.movie_record) h.hooks.movie_record(h, bits);
  h.last_sent_input = bits;
  h.adapter.set_inputs(bits);

  int audio_frames = 0;
  // Starts empty, so the error page has a valid string even if no reason is written.
  char reason[300] = "";
  uint64_t start = h.clock->now();
  int stopped = h.adapter.run_frame(h.audio_buffer.data(), &audio_frames, reason, sizeof reason);
  double elapsed = ms_between(start, h.clock->now(), h.frequency);
  ++h.loop.frames_since_start;
  ++h.loop.game_frames;
  // A slow running average: with 10 ms so far, a 30 ms frame moves it only to 11 ms.
  h.loop.frame_time_ms = 0.05 * elapsed + 0.95 * h.loop.frame_time_ms;
  if (stopped) {
    h.loop.game_running = false;
    show_error(h, "The game stopped",
               "%s\n\nThe native translation does not interpret instructions, so it stops instead of guessing. "
               "Your autosave and slots are unaffected. The log has details:\n%s",
               reason, h.paths.log.c_str());
    return;
  }
  h.audio.queue(h.audio_buffer.data(), audio_frames, h.settings.volume, h.settings.mute, h.loop.frames_since_start);
  // The counter was raised above, so the first capture falls on frame 4, not on the first frame.
  if (h.loop.frames_since_start % 4 == 0 && h.settings.rewind && h.hooks.capture_rewind) h.hooks.capture_rewind(h);
  if (h.loop.frames_since_start % 120 == 0 && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
}

}  // namespace vx4k
