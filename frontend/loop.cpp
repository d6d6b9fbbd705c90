#include <cstdlib>

#include "frontend/host.h"
#include "frontend/log.h"

namespace vx4k {

namespace {

double ms_between(const HostState& h, uint64_t from, uint64_t to) {
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(h.frequency);
}

InputSnapshot snapshot(const std::vector<ControllerState>& controllers) {
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  return {keys, count, controllers};
}

bool rewind_held(const HostState& h, const InputSnapshot& input) {
  return binding_pressed(h.settings.bindings.hotkeys[kHotkeyRewind], 0, input, h.settings.input);
}

int display_refresh_hz(const HostState& h) {
  int index = h.window ? SDL_GetWindowDisplayIndex(h.window) : -1;
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) != 0) return 0;
  return mode.refresh_rate;
}

// A catch-up turn never runs past the frame limit, so --frames N runs exactly N frames.
bool frame_limit_reached(const HostState& h) {
  long long limit = h.options.frame_limit;
  return limit > 0 && h.loop.frames_since_start >= static_cast<unsigned long long>(limit);
}

void halt_for_pause(HostState& h) {
  clear_input_state(h);
  h.audio.clear();
}

void run_hotkey(HostState& h, int hotkey) {
  bool states = h.features.effective[kFeatureSaveStates];
  switch (hotkey) {
    case kHotkeyMenu: open_menu(h, kPagePause); break;
    case kHotkeyQuickSave:
      if (states && h.hooks.save_slot) h.hooks.save_slot(h, h.settings.slot);
      break;
    case kHotkeyQuickLoad:
      if (states && h.hooks.load_slot) h.hooks.load_slot(h, h.settings.slot);
      break;
    case kHotkeySlotPrev:
      h.settings.slot = h.settings.slot <= 1 ? 10 : h.settings.slot - 1;
      show_toast(h, "Slot %d", h.settings.slot);
      break;
    case kHotkeySlotNext:
      h.settings.slot = h.settings.slot >= 10 ? 1 : h.settings.slot + 1;
      show_toast(h, "Slot %d", h.settings.slot);
      break;
    case kHotkeyScreenshot:
      if (h.hooks.take_screenshot) h.hooks.take_screenshot(h);
      break;
    case kHotkeyFullscreen:
      toggle_fullscreen(h);
      save_settings(h);
      break;
    case kHotkeyPause:
      h.loop.paused = !h.loop.paused;
      halt_for_pause(h);
      break;
    case kHotkeyToggleFps: h.settings.gadgets[kGadgetFps].enabled = !h.settings.gadgets[kGadgetFps].enabled; break;
    case kHotkeyReset:
      open_menu(h, kPagePause);
      ask_confirm(h, kConfirmRestart, 0, "Restart the game? Unsaved progress will be lost.");
      break;
    default: break;
  }
}

// Hotkeys act on fresh key presses and on plain controller buttons (axis codes never do).
void key_hotkeys(HostState& h, int scancode) {
  if (scancode == SDL_SCANCODE_ESCAPE) {
    run_hotkey(h, kHotkeyMenu);
    return;
  }
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Binding& b = h.settings.bindings.hotkeys[i];
    if (b.key == scancode || b.alt_key == scancode) {
      run_hotkey(h, i);
      return;
    }
  }
}

void button_hotkeys(HostState& h, int button) {
  for (int i = 0; i < kHotkeyCount; ++i) {
    const Binding& b = h.settings.bindings.hotkeys[i];
    if (b.code >= 0 && b.code < kAxisCodeBase && b.code == button) {
      run_hotkey(h, i);
      return;
    }
  }
}

void menu_key(MenuSignals& s, const SDL_KeyboardEvent& key) {
  SDL_Scancode code = key.keysym.scancode;
  bool repeats = code == SDL_SCANCODE_UP || code == SDL_SCANCODE_DOWN || code == SDL_SCANCODE_LEFT ||
                 code == SDL_SCANCODE_RIGHT || code == SDL_SCANCODE_PAGEUP || code == SDL_SCANCODE_PAGEDOWN;
  if (key.repeat && !repeats) return;
  switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_KP_ENTER: s.select = true; break;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE: s.back = true; break;
    case SDL_SCANCODE_TAB: s.action1 = true; break;
    case SDL_SCANCODE_DELETE: s.action2 = true; break;
    case SDL_SCANCODE_PAGEUP: s.page_up = true; break;
    case SDL_SCANCODE_PAGEDOWN: s.page_down = true; break;
    case SDL_SCANCODE_UP: s.up = true; break;
    case SDL_SCANCODE_DOWN: s.down = true; break;
    case SDL_SCANCODE_LEFT: s.left = true; break;
    case SDL_SCANCODE_RIGHT: s.right = true; break;
    default: break;
  }
}

void menu_button(MenuSignals& s, int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: s.select = true; break;
    case SDL_CONTROLLER_BUTTON_B: s.back = true; break;
    case SDL_CONTROLLER_BUTTON_X: s.action2 = true; break;
    case SDL_CONTROLLER_BUTTON_Y: s.action1 = true; break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: s.page_up = true; break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: s.page_down = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: s.up = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: s.down = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: s.left = true; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: s.right = true; break;
    default: break;
  }
}

void fire_direction(MenuSignals& s, int direction) {
  s.up = s.up || direction == 1;
  s.down = s.down || direction == 2;
  s.left = s.left || direction == 3;
  s.right = s.right || direction == 4;
}

void controllers_changed(HostState& h, bool added) {
  open_controllers(h);
  clear_input_state(h);
  show_toast(h, added ? "Controller connected" : "Controller disconnected");
}

void file_dropped(HostState& h, const char* path) {
  if (!h.loop.menu_open) {
    open_menu(h, kPageRomBrowser);
  } else {
    push_page(h, kPageRomBrowser);
  }
  if (h.hooks.offer_rom_path) h.hooks.offer_rom_path(h, path);
}

}  // namespace

void toggle_fullscreen(HostState& h) {
  h.settings.fullscreen = !h.settings.fullscreen;
  apply_window_mode(h);
}

void run_one_frame(HostState& h) {
  uint32_t bits = 0;
  bool from_movie = h.hooks.movie_input && h.hooks.movie_input(h, bits);
  if (!from_movie) {
    std::vector<ControllerState> controllers = read_controllers(h);
    bits = gather_input_bits(h.input, h.adapter, h.settings.bindings, snapshot(controllers), h.settings.input);
  }
  if (h.hooks.movie_record) h.hooks.movie_record(h, bits);
  h.last_sent_input = bits;
  h.adapter.set_inputs(bits);

  int audio_frames = 0;
  char reason[300] = "";
  uint64_t start = h.clock->now();
  int stopped = h.adapter.run_frame(h.audio_buffer.data(), &audio_frames, reason, sizeof reason);
  double elapsed = ms_between(h, start, h.clock->now());
  ++h.loop.frames_since_start;
  ++h.loop.game_frames;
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
  if (h.loop.frames_since_start % 4 == 0 && h.settings.rewind && h.hooks.capture_rewind) h.hooks.capture_rewind(h);
  if (h.loop.frames_since_start % 120 == 0 && h.hooks.save_nvram_file) h.hooks.save_nvram_file(h);
}

void handle_event(HostState& h, const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      if (h.loop.game_running && h.hooks.end_game) h.hooks.end_game(h, h.settings.autosave_exit != 0);
      h.loop.quit = true;
      return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      controllers_changed(h, e.type == SDL_CONTROLLERDEVICEADDED);
      return;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        clear_input_state(h);
        if (h.loop.game_running && !h.loop.menu_open && h.settings.pause_on_focus_loss) open_menu(h, kPagePause);
      }
      return;
    case SDL_DROPFILE:
      if (e.drop.file) {
        file_dropped(h, e.drop.file);
        SDL_free(e.drop.file);
      }
      return;
    default: break;
  }
  if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
    if (!e.key.repeat) toggle_fullscreen(h);
    return;
  }
  if (h.loop.menu_open) {
    if (h.menu.top() == kPageCapture) {
      if (h.hooks.capture_event) h.hooks.capture_event(h, e);
      return;
    }
    MenuSignals& s = h.signals;
    switch (e.type) {
      case SDL_KEYDOWN: menu_key(s, e.key); break;
      case SDL_CONTROLLERBUTTONDOWN: menu_button(s, e.cbutton.button); break;
      case SDL_MOUSEMOTION:
        if (s.mouse_x >= 0 && (s.mouse_x != e.motion.x || s.mouse_y != e.motion.y)) s.mouse_moved = true;
        s.mouse_x = e.motion.x;
        s.mouse_y = e.motion.y;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) s.mouse_click = true;
        if (e.button.button == SDL_BUTTON_RIGHT) s.back = true;
        break;
      case SDL_MOUSEWHEEL: s.wheel += e.wheel.y; break;
      default: break;
    }
    return;
  }
  if (e.type == SDL_KEYDOWN && !e.key.repeat) key_hotkeys(h, e.key.keysym.scancode);
  if (e.type == SDL_CONTROLLERBUTTONDOWN) button_hotkeys(h, e.cbutton.button);
}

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

  std::vector<ControllerState> controllers = read_controllers(h);
  InputSnapshot input = snapshot(controllers);
  if (loop.menu_open) {
    int direction = 0;
    for (const ControllerState& c : controllers) {
      direction = stick_direction(c.axes[SDL_CONTROLLER_AXIS_LEFTX], c.axes[SDL_CONTROLLER_AXIS_LEFTY]);
      if (direction) break;
    }
    if (loop.stick.update(direction, ms_between(h, 0, h.clock->now()))) fire_direction(h.signals, direction);
  }
  bool combo = menu_combo_held(input, h.settings.input.menu_combo);
  if (combo && !loop.combo_before && loop.game_running && !loop.menu_open) open_menu(h, kPagePause);
  loop.combo_before = combo;

  uint64_t now = h.clock->now();
  uint64_t previous = loop.last_turn;
  loop.last_turn = now;

  if (loop.game_running && !loop.paused && !loop.menu_open) {
    if (h.settings.rewind && rewind_held(h, input)) {
      loop.rewinding = true;
      if (h.hooks.rewind_step && h.hooks.rewind_step(h)) {
        fetch_frame(h);
        upload_frame(h);
      }
      h.audio.clear();
      loop.accumulator_ms = 0;
    } else {
      loop.rewinding = false;
      if (display_sync_active(h.settings.pacing, h.settings.vsync, display_refresh_hz(h))) {
        run_one_frame(h);
      } else {
        run_paced_frames(loop.accumulator_ms, ms_between(h, previous, now), period, loop.game_running, [&] {
          run_one_frame(h);
          return loop.game_running && !frame_limit_reached(h);
        });
      }
      if (loop.game_running) {
        fetch_frame(h);
        upload_frame(h);
      }
    }
  }

  double since_rate = ms_between(h, loop.last_rate, now);
  if (since_rate >= 1000) {
    loop.game_fps = loop.game_frames * 1000.0 / since_rate;
    loop.display_fps = loop.presented_frames * 1000.0 / since_rate;
    loop.game_frames = 0;
    loop.presented_frames = 0;
    loop.last_rate = now;
  }

  uint64_t present_start = h.clock->now();
  render_all(h);
  double present_ms = ms_between(h, present_start, h.clock->now());
  double average_loop = 0, average_present = 0;
  if (loop.profile.add_turn(ms_between(h, previous, now), present_ms, average_loop, average_present) &&
      std::getenv("FE_PROFILE")) {
    log_line("profile: loop %.2f ms, present %.2f ms, game frame %.2f ms, fps %.1f", average_loop, average_present,
             loop.frame_time_ms, loop.game_fps);
  }

  bool idle = loop.menu_open || !loop.game_running;
  int sleep = turn_sleep_ms(h.settings.vsync != 0, idle, period, loop.accumulator_ms);
  if (sleep > 0) h.clock->sleep_ms(static_cast<uint32_t>(sleep));

  if (frame_limit_reached(h)) loop.quit = true;
}

void open_controllers(HostState& h) {
  close_controllers(h);
  for (int i = 0; i < SDL_NumJoysticks() && static_cast<int>(h.controllers.size()) < kMaxControllers; ++i) {
    if (!SDL_IsGameController(i)) continue;
    SDL_GameController* c = SDL_GameControllerOpen(i);
    if (!c) continue;
    h.controllers.push_back(c);
    const char* name = SDL_GameControllerName(c);
    log_line("controller %d: %s", static_cast<int>(h.controllers.size()), name ? name : "");
  }
}

void close_controllers(HostState& h) {
  for (SDL_GameController* c : h.controllers) SDL_GameControllerClose(c);
  h.controllers.clear();
}

std::vector<ControllerState> read_controllers(const HostState& h) {
  std::vector<ControllerState> states(h.controllers.size());
  for (size_t i = 0; i < h.controllers.size(); ++i) {
    for (int b = 0; b < kControllerButtons; ++b) {
      states[i].buttons[b] = SDL_GameControllerGetButton(h.controllers[i], static_cast<SDL_GameControllerButton>(b));
    }
    for (int a = 0; a < kControllerAxes; ++a) {
      states[i].axes[a] = SDL_GameControllerGetAxis(h.controllers[i], static_cast<SDL_GameControllerAxis>(a));
    }
  }
  return states;
}

}  // namespace vx4k
