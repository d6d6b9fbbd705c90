/*
 * Turns keyboard and controller state into the input word the adapter receives, and also holds the
 * default bindings, the capture rules for rebinding and the names of bound values. A snapshot of
 * the devices is tested binding by binding, and gather_input_bits joins the results through each
 * descriptor's mask, keeping pulse and hold state in InputRuntime between calls. The snapshot only
 * borrows the controller states, so their vector must outlive it. Controllers are addressed by
 * their position in the host's list, which is rebuilt when a device comes or goes.
 */
#include "frontend/input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "frontend/host_state.h"
#include "frontend/log.h"
#include "frontend/messages.h"

namespace vx4k {

// Rows are looked up by Hotkey value, so their order must match the enum; a row out of place would
// give its keys to another action.
const std::array<HotkeyDef, kHotkeyCount> kHotkeys{{
    {"menu", "Quick Menu", SDL_SCANCODE_ESCAPE, -1},
    {"quick_save", "Quick Save", SDL_SCANCODE_F5, -1},
    {"quick_load", "Quick Load", SDL_SCANCODE_F9, -1},
    {"slot_prev", "Previous Slot", SDL_SCANCODE_F6, -1},
    {"slot_next", "Next Slot", SDL_SCANCODE_F7, -1},
    {"screenshot", "Screenshot", SDL_SCANCODE_F12, -1},
    {"fullscreen", "Toggle Fullscreen", SDL_SCANCODE_F11, -1},
    {"rewind", "Rewind (hold)", SDL_SCANCODE_BACKSPACE, -1},
    {"pause", "Pause", SDL_SCANCODE_PAUSE, SDL_SCANCODE_P},
    {"toggle_fps", "Toggle FPS", SDL_SCANCODE_F10, -1},
    {"reset", "Reset Game", SDL_SCANCODE_F3, -1},
}};

const std::array<const char*, 4> kMenuComboNames{"Back + Start", "Guide", "Right stick click", "L3 + R3"};

Bindings default_bindings(const Adapter& adapter) {
  Bindings b;
  // Descriptors past kMaxAdapterInputs have no slot and are dropped; slots past input_count stay
  // unbound.
  for (int i = 0; i < adapter.input_count && i < kMaxAdapterInputs; ++i) {
    const InputDescriptor& d = adapter.inputs[i];
    b.inputs[i] = {d.default_key, d.default_alt_key, d.default_button};
  }
  for (int i = 0; i < kHotkeyCount; ++i) b.hotkeys[i] = {kHotkeys[i].default_key, kHotkeys[i].default_alt_key, -1};
  return b;
}

// Scales a percentage to SDL's axis range with integer division: 30 gives 30 * 32767 / 100 = 9830.
int axis_threshold(int deadzone_percent) { return deadzone_percent * 32767 / 100; }

namespace {

bool key_down(int scancode, const InputSnapshot& input) {
  // An unbound key (-1) reads as released, and so does a scancode beyond the array SDL reported.
  return scancode >= 0 && scancode < 512 && scancode < input.key_count && input.keys && input.keys[scancode];
}

bool shows_code(const ControllerState& c, int code, int threshold) {
  // Codes between the last button and 99 read as released. Negative codes must be ruled out by the
  // caller, as binding_pressed does.
  if (code < kAxisCodeBase) return code < kControllerButtons && c.buttons[code];
  int axis = (code - kAxisCodeBase) / 2;
  if (axis >= kControllerAxes) return false;
  // Odd offsets are the positive direction: 103 is axis 1 above the threshold, 102 is axis 1 below
  // its negative.
  bool positive = (code - kAxisCodeBase) % 2 == 1;
  return positive ? c.axes[axis] > threshold : c.axes[axis] < -threshold;
}

// A D-pad binding of a player also answers to that player's left stick.
bool stick_as_dpad(const ControllerState& c, int code, int threshold) {
  switch (code) {
    // SDL's Y axis grows downwards, so up is the negative side.
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return c.axes[SDL_CONTROLLER_AXIS_LEFTY] < -threshold;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return c.axes[SDL_CONTROLLER_AXIS_LEFTY] > threshold;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return c.axes[SDL_CONTROLLER_AXIS_LEFTX] < -threshold;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return c.axes[SDL_CONTROLLER_AXIS_LEFTX] > threshold;
    default: return false;
  }
}

}  // namespace

bool binding_pressed(const Binding& binding, int player, const InputSnapshot& input, const InputSettings& settings) {
  if (key_down(binding.key, input) || key_down(binding.alt_key, input)) return true;
  if (binding.code < 0) return false;
  int threshold = axis_threshold(settings.deadzone);
  // Hotkeys pass player 0, which accepts the code from any controller but without the left stick
  // standing in for the D-pad.
  if (player <= 0 || player > 4) {
    for (const ControllerState& c : input.controllers) {
      if (shows_code(c, binding.code, threshold)) return true;
    }
    return false;
  }
  int index = settings.player_controller[player - 1];
  // With -1, player 2 reads controllers[1]. An index past the end means that controller is not
  // connected, so only the keyboard can press the binding.
  if (index < 0) index = player - 1;
  if (index >= static_cast<int>(input.controllers.size())) return false;
  const ControllerState& c = input.controllers[index];
  return shows_code(c, binding.code, threshold) || stick_as_dpad(c, binding.code, threshold);
}

bool menu_combo_held(const InputSnapshot& input, int combo) {
  for (const ControllerState& c : input.controllers) {
    // Both buttons of a pair must be held on the same controller; an unknown combo number is never
    // held.
    const auto& b = c.buttons;
    bool held = false;
    switch (combo) {
      case 0: held = b[SDL_CONTROLLER_BUTTON_BACK] && b[SDL_CONTROLLER_BUTTON_START]; break;
      case 1: held = b[SDL_CONTROLLER_BUTTON_GUIDE]; break;
      case 2: held = b[SDL_CONTROLLER_BUTTON_RIGHTSTICK]; break;
      case 3: held = b[SDL_CONTROLLER_BUTTON_LEFTSTICK] && b[SDL_CONTROLLER_BUTTON_RIGHTSTICK]; break;
      default: break;
    }
    if (held) return true;
  }
  return false;
}

uint32_t gather_input_bits(InputRuntime& runtime, const Adapter& adapter, const Bindings& bindings,
                           const InputSnapshot& input, const InputSettings& settings) {
  int count = std::min(adapter.input_count, kMaxAdapterInputs);
  // While the menu combination is held its buttons must not reach the game as well, so every input
  // reads as released; pulses already started still run out.
  bool suppressed = menu_combo_held(input, settings.menu_combo) || runtime.blocked_until_released;
  uint32_t word = 0;
  for (int i = 0; i < count; ++i) {
    const InputDescriptor& d = adapter.inputs[i];
    bool pressed = !suppressed && binding_pressed(bindings.inputs[i], d.player, input, settings);
    // Without a pulse the bit follows the button. With pulse_frames 3, a new press sets the bit
    // and leaves 2 remaining, and the next two calls use those up: three calls in all, however
    // long the button is held. Pressing again during the pulse restarts it.
    if (d.pulse_frames < 1) {
      if (pressed) word |= d.mask;
    } else if (pressed && !runtime.held_before[i]) {
      runtime.pulse_remaining[i] = d.pulse_frames - 1;
      word |= d.mask;
    } else if (runtime.pulse_remaining[i] >= 1) {
      --runtime.pulse_remaining[i];
      word |= d.mask;
    }
    runtime.held_before[i] = pressed;
  }
  if (runtime.blocked_until_released) {
    // Tests the bindings afresh, because `pressed` is forced to false while blocked. The block is
    // lifted after the word is built, so inputs count again from the next call.
    bool any_held = false;
    for (int i = 0; i < count && !any_held; ++i) {
      any_held = binding_pressed(bindings.inputs[i], adapter.inputs[i].player, input, settings);
    }
    if (!any_held) runtime.blocked_until_released = false;
  }
  return word;
}

// Leaves blocked_until_released alone; callers that want the block set it themselves.
void clear_input_runtime(InputRuntime& runtime) {
  runtime.pulse_remaining.fill(0);
  runtime.held_before.fill(true);
  runtime.last_sent = 0;
}

CaptureResult capture_key(int scancode, int column, bool target_is_menu_hotkey) {
  // Escape cancels a capture, except in the key columns of the menu hotkey, where it must remain
  // bindable.
  if (scancode == SDL_SCANCODE_ESCAPE && !(target_is_menu_hotkey && column < 2)) return {CaptureResult::kCancel, -1};
  if (column == 2) return {};
  return {CaptureResult::kStore, scancode};
}

CaptureResult capture_button(int button, int column) {
  if (column != 2) return {};
  return {CaptureResult::kStore, button};
}

CaptureResult capture_axis(int axis, int value, int column) {
  // Small deflections are ignored so that a drifting or lightly touched stick is not bound.
  if (column != 2 || (value <= kCaptureAxisMagnitude && value >= -kCaptureAxisMagnitude)) return {};
  // Axis 1 at 30000 stores 100 + 2 + 1 = 103; at -30000 it stores 102.
  return {CaptureResult::kStore, kAxisCodeBase + 2 * axis + (value > 0 ? 1 : 0)};
}

std::string key_name(int scancode) {
  if (scancode < 0) return "-";
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  return name && name[0] ? name : "?";
}

std::string controller_code_name(int code) {
  static const char* const kButtonNames[kControllerButtons] = {
      "A",     "B",     "X",      "Y",      "Back",    "Guide",   "Start",   "L3",      "R3",      "LB",      "RB",
      "D-Up",  "D-Down", "D-Left", "D-Right", "Misc",   "Paddle1", "Paddle2", "Paddle3", "Paddle4", "Touchpad"};
  if (code < 0) return "-";
  if (code < kControllerButtons) return kButtonNames[code];
  if (code < kAxisCodeBase) return "Button " + std::to_string(code);
  int axis = (code - kAxisCodeBase) / 2;
  const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
  return std::string(name ? name : "axis") + ((code - kAxisCodeBase) % 2 ? "+" : "-");
}

void open_controllers(HostState& h) {
  close_controllers(h);
  // Joysticks without a controller mapping are skipped, so a list position can differ from SDL's
  // device index.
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

void controllers_changed(HostState& h, bool added) {
  open_controllers(h);
  // Reopening can shift list positions, so a player may now be reading another device; old pulses
  // and holds no longer apply.
  clear_input_state(h);
  show_toast(h, added ? "Controller connected" : "Controller disconnected");
}

InputSnapshot read_input_snapshot(std::span<const ControllerState> controllers) {
  int count = 0;
  const uint8_t* keys = SDL_GetKeyboardState(&count);
  return {keys, count, controllers};
}

uint32_t read_bound_controls(HostState& h) {
  // Kept in a named variable because the snapshot holds only a span over it.
  std::vector<ControllerState> controllers = read_controllers(h);
  return gather_input_bits(h.input, h.adapter, h.settings.bindings, read_input_snapshot(controllers), h.settings.input);
}

void clear_input_state(HostState& h) {
  clear_input_runtime(h.input);
  h.last_sent_input = 0;
  if (h.loop.game_ready && h.adapter.set_inputs) h.adapter.set_inputs(0);
}

}  // namespace vx4k
