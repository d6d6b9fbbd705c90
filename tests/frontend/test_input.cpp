/*
 * Checks how keyboard and controller state turns into the title's input bits. A Rig holds
 * bindings, settings and runtime state, and its frame() plays one frame; the tests change keys or
 * pads between calls and look at the bits that come back. Pulse progress and the release block
 * live in the runtime, so results depend on how many frames were played and in what order. The
 * last tests call the menu combination, capture and code name functions directly, without a Rig.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frontend/input.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// Members initialise in declaration order and bindings are built from adapter, so adapter has to
// stay above them.
struct Rig {
  Adapter adapter = make_test_adapter();
  Bindings bindings = default_bindings(adapter);
  InputSettings settings;
  InputRuntime runtime;
  std::array<uint8_t, 512> keys{};
  std::vector<ControllerState> pads;
  InputSnapshot snapshot() const { return {keys.data(), 512, pads}; }
  uint32_t frame() { return gather_input_bits(runtime, adapter, bindings, snapshot(), settings); }
};

constexpr uint32_t kCoin = 0x00010000, kP1Up = 0x1, kP1A = 0x10, kP2A = 0x1000, kService = 0x00100000;

TEST(Input, PulseInputGivesFiveFramesPerPress) {
  Rig rig;
  int set_frames = 0;
  rig.keys[34] = 1;
  for (int f = 0; f < 60; ++f) set_frames += (rig.frame() & kCoin) != 0;
  EXPECT_EQ(set_frames, 5);
  // One frame that sees the key up is enough to arm the next pulse; without it the held key would
  // add nothing.
  rig.keys[34] = 0;
  rig.frame();
  rig.keys[34] = 1;
  set_frames = 0;
  for (int f = 0; f < 60; ++f) set_frames += (rig.frame() & kCoin) != 0;
  EXPECT_EQ(set_frames, 5);
}

// The frame before the suppression gives 1 and the suppressed frames give 4, which makes up the
// usual pulse of 5.
TEST(Input, PulseUnderWayCompletesWhileSuppressed) {
  Rig rig;
  rig.pads.resize(1);
  rig.keys[34] = 1;
  EXPECT_TRUE(rig.frame() & kCoin);
  rig.pads[0].buttons[4] = rig.pads[0].buttons[6] = true;  // Back + Start held
  int set_frames = 0;
  for (int f = 0; f < 10; ++f) set_frames += (rig.frame() & kCoin) != 0;
  EXPECT_EQ(set_frames, 4);
}

// 30 percent of 32767 is 9830.1, cut to 9830, and a stick has to go beyond that. An axis code is
// the base plus twice the axis index, plus 1 for the positive direction.
TEST(Input, DeadzoneThresholdIsStrict) {
  Rig rig;
  rig.pads.resize(1);
  rig.bindings.inputs[1].code = kAxisCodeBase + 2 * 0 + 1;  // left stick right
  rig.pads[0].axes[0] = 9830;
  EXPECT_FALSE(rig.frame() & kP1A);
  rig.pads[0].axes[0] = 9831;
  EXPECT_TRUE(rig.frame() & kP1A);
  rig.bindings.inputs[1].code = kAxisCodeBase + 2 * 0;
  rig.pads[0].axes[0] = -9831;
  EXPECT_TRUE(rig.frame() & kP1A);
  EXPECT_EQ(axis_threshold(30), 9830);
}

TEST(Input, AutomaticPlayerControllers) {
  Rig rig;
  rig.settings.player_controller = {-1, -1, 2, 3};
  rig.pads.resize(2);
  rig.pads[0].buttons[0] = true;
  EXPECT_EQ(rig.frame() & (kP1A | kP2A), kP1A);
  rig.pads[0].buttons[0] = false;
  rig.pads[1].buttons[0] = true;
  EXPECT_EQ(rig.frame() & (kP1A | kP2A), kP2A);
  // Index 5 is out of range with two pads, so player 1 gets nothing from pad 0, while pad 1's
  // button is still down from the step before.
  rig.settings.player_controller = {5, 1, 2, 3};
  rig.pads[0].buttons[0] = true;
  EXPECT_EQ(rig.frame() & (kP1A | kP2A), kP2A);  // player 1's controller is not open
}

TEST(Input, StickAnswersDpadOnlyForPlayerInputs) {
  Rig rig;
  rig.pads.resize(1);
  rig.pads[0].axes[1] = -20000;
  EXPECT_TRUE(rig.frame() & kP1Up);
  rig.bindings.inputs[5].code = 11;  // the service coin (player 0) on D-pad up
  InputSnapshot s = rig.snapshot();
  EXPECT_FALSE(binding_pressed(rig.bindings.inputs[5], 0, s, rig.settings));
  rig.pads[0].buttons[11] = true;
  s = rig.snapshot();
  EXPECT_TRUE(binding_pressed(rig.bindings.inputs[5], 0, s, rig.settings));
  EXPECT_TRUE(rig.frame() & kService);
}

// A key pressed during the block prolongs it: releasing 29 is not enough while 82 is down. The
// frame that sees both up still returns 0 and lifts the block for the next one.
TEST(Input, BlockedUntilEveryBoundInputIsReleased) {
  Rig rig;
  rig.keys[29] = 1;
  EXPECT_TRUE(rig.frame() & kP1A);
  clear_input_runtime(rig.runtime);
  rig.runtime.blocked_until_released = true;
  rig.keys[82] = 1;
  EXPECT_EQ(rig.frame(), 0u);
  rig.keys[29] = 0;
  EXPECT_EQ(rig.frame(), 0u);
  rig.keys[82] = 0;
  EXPECT_EQ(rig.frame(), 0u);
  EXPECT_FALSE(rig.runtime.blocked_until_released);
  rig.keys[29] = 1;
  EXPECT_TRUE(rig.frame() & kP1A);
}

// The clear comes three frames into a pulse of five; neither the remaining two frames nor a fresh
// pulse may follow while the key stays down.
TEST(Input, KeysHeldAcrossAClearAreNoNewPulse) {
  Rig rig;
  rig.keys[34] = 1;
  for (int f = 0; f < 3; ++f) rig.frame();
  clear_input_runtime(rig.runtime);
  EXPECT_EQ(rig.frame() & kCoin, 0u);
}

// Buttons are added and not released, so later checks run with the earlier ones held. The snapshot
// sees changes made to pads after it was built.
TEST(Input, MenuCombinations) {
  std::vector<ControllerState> pads(2);
  InputSnapshot s{nullptr, 0, pads};
  pads[1].buttons[4] = true;
  EXPECT_FALSE(menu_combo_held(s, 0));
  pads[1].buttons[6] = true;
  EXPECT_TRUE(menu_combo_held(s, 0));
  pads[0].buttons[5] = true;
  EXPECT_TRUE(menu_combo_held(s, 1));
  pads[0].buttons[8] = true;
  EXPECT_TRUE(menu_combo_held(s, 2));
  EXPECT_FALSE(menu_combo_held(s, 3));
  pads[0].buttons[7] = true;
  EXPECT_TRUE(menu_combo_held(s, 3));
}

TEST(Input, Capture) {
  EXPECT_EQ(capture_key(41, 0, true).kind, CaptureResult::kStore);
  EXPECT_EQ(capture_key(41, 1, true).value, 41);
  EXPECT_EQ(capture_key(41, 2, true).kind, CaptureResult::kCancel);
  EXPECT_EQ(capture_key(41, 0, false).kind, CaptureResult::kCancel);
  EXPECT_EQ(capture_key(29, 2, false).kind, CaptureResult::kIgnore);
  EXPECT_EQ(capture_key(29, 1, false).value, 29);
  EXPECT_EQ(capture_button(3, 2).value, 3);
  EXPECT_EQ(capture_button(3, 0).kind, CaptureResult::kIgnore);
  EXPECT_EQ(capture_axis(1, 24000, 2).kind, CaptureResult::kIgnore);
  // Axis 1 in the positive direction gives 100 + 2 * 1 + 1 = 103; a deflection of exactly 24000 is
  // still ignored.
  EXPECT_EQ(capture_axis(1, 24001, 2).value, 103);
  EXPECT_EQ(capture_axis(1, -24001, 2).value, 102);
}

TEST(Input, CodeNames) {
  EXPECT_EQ(key_name(-1), "-");
  EXPECT_EQ(key_name(41), "Escape");
  EXPECT_EQ(key_name(0), "?");
  EXPECT_EQ(controller_code_name(-1), "-");
  EXPECT_EQ(controller_code_name(0), "A");
  EXPECT_EQ(controller_code_name(20), "Touchpad");
  EXPECT_EQ(controller_code_name(21), "Button 21");
  EXPECT_EQ(controller_code_name(101), "leftx+");
  EXPECT_EQ(controller_code_name(102), "lefty-");
}

}  // namespace

}  // namespace vx4k
