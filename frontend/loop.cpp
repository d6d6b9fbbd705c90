/*
 * Drives one turn of the host: events and devices are read first, then the game rewinds or
 * advances, and finally the rates are updated, the screen is drawn and the turn sleeps. Game
 * frames run only while a game is running, unpaused and not covered by the menu. LoopState carries
 * the timing between turns, above all last_turn and the accumulator of game time still owed.
 */
#include "frontend/loop.h"

#include <cstdlib>
#include <vector>

#include "frontend/events.h"
#include "frontend/game_frame.h"
#include "frontend/host_state.h"
#include "frontend/input.h"
#include "frontend/log.h"
#include "frontend/menu.h"
#include "frontend/video.h"

namespace vx4k {

namespace {

double elapsed_ms(const HostState& h, uint64_t from, uint64_t to) { return ms_between(from, to, h.frequency); }

bool rewind_held(const HostState& h, const InputSnapshot& input) {
  // Player 0 lets any controller trigger the rewind.
  return binding_pressed(h.settings.bindings.hotkeys[kHotkeyRewind], 0, input, h.settings.input);
}

int display_refresh_hz(const HostState& h) {
  int index = h.window ? SDL_GetWindowDisplayIndex(h.window) : -1;
  SDL_DisplayMode mode{};
  // Falls back to display 0 when there is no window or its display is unknown; a result of 0 means
  // the rate could not be read.
  if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// A catch-up turn never runs past the frame limit, so --frames N runs exactly N frames.
bool frame_limit_reached(const HostState& h) {
  long long limit = h.options.frame_limit;
  return limit > 0 && h.loop.frames_since_start >= static_cast<unsigned long long>(limit);
}

void fire_direction(MenuSignals& s, int direction) {
  // Merges with signals already set this turn instead of replacing them.
  s.up = s.up || direction == 1;
  s.down = s.down || direction == 2;
  s.left = s.left || direction == 3;
  s.right = s.right || direction == 4;
}

}  // namespace

void loop_turn(HostState& h) {
  LoopState& loop = h.loop;
  const double period = 1000.0 / h.adapter.fps;
  int mouse_x = -1, mouse_y = -1;
  SDL_GetMouseState(&mouse_x, &mouse_y);
  h.signals = MenuSignals{};
  h.signals.mouse_x = mouse_x;
  h.signals.mouse_y = mouse_y;

  SDL_Event event;
  while (SDL_PollEvent(&event)) handle_event(h, event);
  if (h.hooks.report_saves) h.hooks.report_saves(h, false);

  std::vector<ControllerState> controllers = read_controllers(h);
  InputSnapshot input = read_input_snapshot(controllers);
  if (loop.menu_open) {
    int direction = 0;
    for (const ControllerState& c : controllers) {
      direction = stick_direction(c.axes[SDL_CONTROLLER_AXIS_LEFTX], c.axes[SDL_CONTROLLER_AXIS_LEFTY]);
      // The first controller with a deflected stick decides the direction.
      if (direction) break;
    }
    if (loop.stick.update(direction, elapsed_ms(h, 0, h.clock->now()))) fire_direction(h.signals, direction);
  }
  bool combo = menu_combo_held(input, h.settings.input.menu_combo);
  // Only a fresh press opens the menu. combo_before is updated even while the menu is open, so a
  // combination held while it closes does not reopen it.
  if (combo && !loop.combo_before && loop.game_running && !loop.menu_open) open_menu(h, kPagePause);
  loop.combo_before = combo;

  uint64_t now = h.clock->now();
  // Read after the events, so that if one of them closed the menu, the last_turn set by close_menu
  // counts and menu time is not owed as game time.
  uint64_t previous = loop.last_turn;
  loop.last_turn = now;

  const int frames_before = loop.game_frames;
  bool stepped = false;
  if (loop.game_running && !loop.paused && !loop.menu_open) {
    if (h.settings.rewind && rewind_held(h, input)) {
      loop.rewinding = true;
      if (h.hooks.rewind_step && h.hooks.rewind_step(h)) {
        fetch_frame(h);
        upload_frame(h);
      }
      h.audio.clear();
      // No time is owed after a rewind, so play resumes without a burst of catch-up frames.
      loop.accumulator_ms = 0;
    } else {
      loop.rewinding = false;
      stepped = true;
      if (display_sync_active(h.settings.pacing, h.settings.vsync, display_refresh_hz(h))) {
        run_one_frame(h, read_bound_controls);
      } else {
        run_paced_frames(loop.accumulator_ms, elapsed_ms(h, previous, now), period, loop.game_running, [&] {
          run_one_frame(h, read_bound_controls);
          return loop.game_running && !frame_limit_reached(h);
        });
      }
      // A frame may have ended the game, hence the second check. After several catch-up frames
      // only the last picture is uploaded.
      if (loop.game_running) {
        fetch_frame(h);
        upload_frame(h);
      }
    }
  }

  loop.game_rate.add_turn(stepped, elapsed_ms(h, previous, now), loop.game_frames - frames_before);
  double since_rate = elapsed_ms(h, loop.last_rate, now);
  if (since_rate >= 1000) {
    // Scaled by the real interval: 90 presented frames in 1500 ms give 60.
    loop.display_fps = loop.presented_frames * 1000.0 / since_rate;
    loop.game_frames = 0;
    loop.presented_frames = 0;
    loop.last_rate = now;
  }

  uint64_t present_start = h.clock->now();
  render_all(h);
  double present_ms = elapsed_ms(h, present_start, h.clock->now());
  double average_loop = 0, average_present = 0;
  if (loop.profile.add_turn(elapsed_ms(h, previous, now), present_ms, average_loop, average_present) &&
      std::getenv("FE_PROFILE")) {
    log_line("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f", average_loop, average_present,
             loop.frame_time_ms, loop.game_rate.fps());
  }

  bool idle = loop.menu_open || !loop.game_running;
  int sleep = turn_sleep_ms(h.settings.vsync != 0, idle, period, loop.accumulator_ms);
  if (sleep > 0) h.clock->sleep_ms(static_cast<uint32_t>(sleep));

  // Checked after drawing, so the last permitted frame is still rendered.
  if (frame_limit_reached(h)) loop.quit = true;
}

}  // namespace vx4k
