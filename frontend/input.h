#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/adapter.h"

namespace vx4k {

struct HostState;

// Keyboard and controller bindings, the per-frame input word and the menu combination.

// -1 is unbound. Controller codes 0..99 are buttons; 100 + 2 * axis (+1 for the positive
// direction) are stick and trigger directions.
struct Binding {
  int key = -1;
  int alt_key = -1;
  int code = -1;
  bool operator==(const Binding&) const = default;
};

constexpr int kAxisCodeBase = 100;
constexpr int kMaxControllers = 8;
constexpr int kControllerButtons = 21;
constexpr int kControllerAxes = 6;

enum Hotkey {
  kHotkeyMenu,
  kHotkeyQuickSave,
  kHotkeyQuickLoad,
  kHotkeySlotPrev,
  kHotkeySlotNext,
  kHotkeyScreenshot,
  kHotkeyFullscreen,
  kHotkeyRewind,
  kHotkeyPause,
  kHotkeyToggleFps,
  kHotkeyReset,
  kHotkeyCount
};

struct HotkeyDef {
  const char* key;
  const char* label;
  int default_key;
  int default_alt_key;
};

extern const std::array<HotkeyDef, kHotkeyCount> kHotkeys;

struct Bindings {
  std::array<Binding, kMaxAdapterInputs> inputs{};
  std::array<Binding, kHotkeyCount> hotkeys{};
};

// Bindings from the adapter's descriptors and the hotkey table.
Bindings default_bindings(const Adapter& adapter);

// What one controller reports this turn (SDL's button and axis numbering).
struct ControllerState {
  std::array<bool, kControllerButtons> buttons{};
  std::array<int16_t, kControllerAxes> axes{};
};

// Everything binding_pressed looks at: the keyboard and the open controllers in list order.
struct InputSnapshot {
  const uint8_t* keys = nullptr;
  int key_count = 0;
  std::span<const ControllerState> controllers;
};

struct InputSettings {
  int deadzone = 30;  // percent
  int menu_combo = 0;
  std::array<int, 4> player_controller{0, 1, 2, 3};  // -1: the player's own number minus one
};

int axis_threshold(int deadzone_percent);
bool binding_pressed(const Binding& binding, int player, const InputSnapshot& input, const InputSettings& settings);
bool menu_combo_held(const InputSnapshot& input, int combo);

// Per-input run-time state of gather_input_bits.
struct InputRuntime {
  std::array<int, kMaxAdapterInputs> pulse_remaining{};
  std::array<bool, kMaxAdapterInputs> held_before{};
  bool blocked_until_released = false;
  bool combo_before = false;
  uint32_t last_sent = 0;
};

uint32_t gather_input_bits(InputRuntime& runtime, const Adapter& adapter, const Bindings& bindings,
                           const InputSnapshot& input, const InputSettings& settings);
// Pulses stop, the last word is 0 and every input counts as held, so keys held across the
// change are not new presses. The caller tells the adapter (set_inputs 0).
void clear_input_runtime(InputRuntime& runtime);

// What a binding capture does with an answer.
struct CaptureResult {
  enum Kind { kIgnore, kStore, kCancel } kind = kIgnore;
  int value = -1;
};
constexpr int kCaptureAxisMagnitude = 24000;
// column 0/1: key columns; 2: controller column.
CaptureResult capture_key(int scancode, int column, bool target_is_menu_hotkey);
CaptureResult capture_button(int button, int column);
CaptureResult capture_axis(int axis, int value, int column);

// Names shown for bound values: "-", SDL's key names, button names, axis names with a sign.
std::string key_name(int scancode);
std::string controller_code_name(int code);

extern const std::array<const char*, 4> kMenuComboNames;

// The host's controllers and input state.

// (Re)opens every game controller SDL knows, up to kMaxControllers.
void open_controllers(HostState& h);
void close_controllers(HostState& h);
std::vector<ControllerState> read_controllers(const HostState& h);
// A controller came or went: the list is reopened, the input state cleared and the change shown.
void controllers_changed(HostState& h, bool added);
// The keyboard as it is now, with the given controller states.
InputSnapshot read_input_snapshot(std::span<const ControllerState> controllers);
// The word of the keyboard and the controllers as they are now, read through the bindings.
uint32_t read_bound_controls(HostState& h);
// Clears pulses, the last word and marks every input as held; tells the adapter when a game is ready.
void clear_input_state(HostState& h);

}  // namespace vx4k
