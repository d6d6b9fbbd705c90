/*
 * Checks the plain functions behind the settings pages, which step a value, turn it into a row's
 * text or restore defaults. No menu fixture is involved: values go in and the result is compared.
 * Audio devices and controllers are chosen by index, with -1 for the default or automatic choice.
 * The DIP functions work on whole 16-bit words and may change only the bits inside a setting's
 * mask.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/input.h"
#include "ui/settings_values.h"

namespace vx4k {
namespace {

TEST(SettingSteps, ClampedStepsStopAtTheBoundsAndWrappedStepsGoRound) {
  struct Case {
    // delta is the direction and step the size of one move; low and high both belong to the range.
    int value, delta, step, low, high, expected;
  };
  // A move that would pass a bound lands on it instead of being refused: 95 + 10 = 105 becomes
  // 100, and 504 + 16 = 520 becomes 512.
  const Case clamped[] = {
      {3, 1, 1, 1, 8, 4},
      {8, 1, 1, 1, 8, 8},
      {1, -1, 1, 1, 8, 1},
      {95, 1, 10, 0, 100, 100},
      {30, -1, 5, 5, 90, 25},
      {16, -1, 16, 16, 512, 16},
      {-400, -1, 8, -400, 400, -400},
      {504, 1, 16, 16, 512, 512},
  };
  for (const Case& c : clamped) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(step_clamped(c.value, c.delta, c.step, c.low, c.high), c.expected);
  }
  // The last argument is the number of values, so with 4 the range is 0 to 3.
  EXPECT_EQ(step_wrapped(0, -1, 4), 3);
  EXPECT_EQ(step_wrapped(3, 1, 4), 0);
  EXPECT_EQ(step_wrapped(6, 1, 7), 0);
  EXPECT_EQ(step_wrapped(2, -1, 3), 1);
}

TEST(SettingSteps, OutputDeviceCyclesThroughTheDefaultAndEveryDevice) {
  // -1 is the system default, which sits between the last device and the first.
  EXPECT_EQ(step_audio_device(-1, 1, 3), 0);
  EXPECT_EQ(step_audio_device(2, 1, 3), -1);
  EXPECT_EQ(step_audio_device(-1, -1, 3), 2);
  EXPECT_EQ(step_audio_device(0, -1, 3), -1);
  // With a single device the cycle has two stops, the default and device 0.
  EXPECT_EQ(step_audio_device(-1, 1, 1), 0);

  const std::vector<std::string> devices{"Speakers", "Headphones"};
  EXPECT_EQ(audio_device_index("", devices), -1);
  EXPECT_EQ(audio_device_index("Headphones", devices), 1);
  // A stored device that is not in the list falls back to the default's index.
  EXPECT_EQ(audio_device_index("Unplugged", devices), -1);
}

TEST(DisplayValues, TextsOfTheDisplayRows) {
  // Rotation counts quarter turns, so 3 is 270 degrees. The second argument is the title's own
  // rotation, and the suffix appears only when the two are equal.
  EXPECT_EQ(rotation_text(3, 3), "270 (original)");
  EXPECT_EQ(rotation_text(0, 3), "0");
  EXPECT_EQ(rotation_text(1, 1), "90 (original)");
  EXPECT_EQ(rotation_text(2, 0), "180");
  // Gamma is kept in hundredths, and both decimals are shown even when the last is zero.
  EXPECT_EQ(gamma_text(95), "0.95");
  EXPECT_EQ(gamma_text(200), "2.00");
  EXPECT_EQ(gamma_text(50), "0.50");
  EXPECT_EQ(window_scale_text(3), "3x");
  EXPECT_EQ(percent_text(30), "30%");
}

TEST(DisplayValues, FourByThreeIsNamedOnlyBetweenTheBounds) {
  struct Case {
    double aspect;
    bool four_three;
  };
  // Both bounds count as inside: 1.32 and 1.34 pass, 1.319 and 1.341 do not. The upright 3:4
  // shape, 0.75, is not named either.
  const Case cases[] = {{4.0 / 3.0, true}, {1.32, true},        {1.34, true}, {1.319, false},
                        {1.341, false},    {16.0 / 9.0, false}, {0.75, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    EXPECT_EQ(aspect_is_four_by_three(c.aspect), c.four_three);
  }
}

TEST(DisplayValues, RestoringTheDisplayKeysLeavesEveryOtherSettingAlone) {
  Settings defaults;
  // Rotation 3 differs from the 0 set below, so the check at the end shows that the value is taken
  // from the defaults passed in.
  defaults.rotation = 3;
  Settings s;
  s.fullscreen = 1;
  // From here to the rotation, each display key starts at a value other than the one expected
  // afterwards, so a key left out of the restore would fail its check.
  s.window_scale = 6;
  s.scale_mode = 1;
  s.aspect_mode = 1;
  s.filter = 1;
  s.vsync = 0;
  s.pacing = 1;
  s.scanlines = 40;
  s.mask = 2;
  s.mask_strength = 70;
  s.brightness = 120;
  s.gamma = 85;
  s.border = 2;
  s.rotation = 0;
  s.accent = 4;
  s.volume = 20;
  s.latency_ms = 100;
  s.rewind = 1;
  s.input.deadzone = 50;
  s.gadgets[kGadgetFps].enabled = 1;

  restore_display_settings(s, defaults);
  EXPECT_EQ(s.fullscreen, defaults.fullscreen);
  EXPECT_EQ(s.window_scale, 3);
  EXPECT_EQ(s.scale_mode, 0);
  EXPECT_EQ(s.aspect_mode, 0);
  EXPECT_EQ(s.filter, 0);
  EXPECT_EQ(s.vsync, 1);
  EXPECT_EQ(s.pacing, 0);
  EXPECT_EQ(s.scanlines, 0);
  EXPECT_EQ(s.mask, 0);
  EXPECT_EQ(s.mask_strength, 30);
  EXPECT_EQ(s.brightness, 100);
  EXPECT_EQ(s.gamma, 100);
  EXPECT_EQ(s.border, 1);
  EXPECT_EQ(s.rotation, 3);
  // The accent follows the display keys in the file but is not one of them.
  EXPECT_EQ(s.accent, 4);
  EXPECT_EQ(s.volume, 20);
  EXPECT_EQ(s.latency_ms, 100);
  EXPECT_EQ(s.rewind, 1);
  EXPECT_EQ(s.input.deadzone, 50);
  EXPECT_EQ(s.gadgets[kGadgetFps].enabled, 1);
}

TEST(AudioValues, FormatAndCounters) {
  EXPECT_EQ(output_format_text(16000.0, 48000), "16000 Hz -> 48000 Hz");
  // The source rate is rounded, not cut off: 15999.6 would otherwise read 15999.
  EXPECT_EQ(output_format_text(15999.6, 44100), "16000 Hz -> 44100 Hz");
  EXPECT_EQ(diagnostics_text(0, 3), "0 underruns, 3 drops");
  EXPECT_EQ(latency_text(64), "64 ms");
}

TEST(ControlValues, BindingRowNamesKeyAlternateAndControllerCode) {
  constexpr int kUpArrow = 82, kDpadUp = 11;
  // A key code of -1 means that no key is bound, and it is shown as a dash.
  EXPECT_EQ(binding_value_text(key_name(kUpArrow), key_name(-1), controller_code_name(kDpadUp)), "Up / -   |   D-Up");
}

TEST(ControlValues, PlayerControllerRows) {
  // Zero gives two rows instead of none, and six is cut to four.
  EXPECT_EQ(player_row_count(0), 2);
  EXPECT_EQ(player_row_count(1), 1);
  EXPECT_EQ(player_row_count(3), 3);
  EXPECT_EQ(player_row_count(6), 4);

  const std::vector<std::string> connected{"Pad One", "Pad Two"};
  EXPECT_EQ(player_controller_text(-1, connected), "Automatic");
  // The index counts from 0 but the text from 1. An index beyond the list is still shown with its
  // number, so a choice whose controller is unplugged stays visible.
  EXPECT_EQ(player_controller_text(0, connected), "1: Pad One");
  EXPECT_EQ(player_controller_text(1, connected), "2: Pad Two");
  EXPECT_EQ(player_controller_text(2, connected), "Controller 3 (not connected)");
  EXPECT_EQ(player_controller_text(0, {}), "Controller 1 (not connected)");
}

// The mask 0x000C covers two bits, and the four choices name all four of their values. The tests
// copy this setting and shorten or alter its choices to reach the edge cases.
DipSetting coinage() {
  DipSetting s{};
  s.key = "coinage";
  s.label = "Coinage";
  s.bank = 0;
  s.mask = 0x000C;
  s.default_value = 0x000C;
  s.choice_count = 4;
  s.choices[0] = {"1 Coin 1 Credit", 0x000C};
  s.choices[1] = {"1 Coin 2 Credits", 0x0008};
  s.choices[2] = {"2 Coins 1 Credit", 0x0004};
  s.choices[3] = {"Free Play", 0x0000};
  return s;
}

TEST(DipValues, TheShownChoiceIsTheLastWhoseValueMatchesTheMaskedWord) {
  DipSetting s = coinage();
  EXPECT_STREQ(dip_value_label(s, 0xFFFF), "1 Coin 1 Credit");
  // 0xFFF7 & 0x000C = 0x0004, which is the third choice.
  EXPECT_STREQ(dip_value_label(s, 0xFFF7), "2 Coins 1 Credit");
  EXPECT_STREQ(dip_value_label(s, 0x0000), "Free Play");

  // A value no choice names shows the first; two choices of one value show the later.
  DipSetting partial = s;
  partial.choice_count = 2;
  // 0xFFF3 & 0x000C = 0, the value of "Free Play", which is no longer among the two choices left.
  EXPECT_STREQ(dip_value_label(partial, 0xFFF3), "1 Coin 1 Credit");
  DipSetting twice = s;
  twice.choices[3] = {"Free Play (alt)", 0x0004};
  EXPECT_STREQ(dip_value_label(twice, 0xFFF7), "Free Play (alt)");
}

TEST(DipValues, SteppingCyclesThroughTheChoicesAndKeepsTheOtherBits) {
  DipSetting s = coinage();
  // The masked bits are cleared and the new value put in: 0x12FF becomes 0x12F3, then with 0x0008
  // it is 0x12FB. The upper bits 0x12F0 stay as they were.
  EXPECT_EQ(dip_step_word(s, 0x12FF, 1), 0x12FB);   // first -> second
  EXPECT_EQ(dip_step_word(s, 0x12FF, -1), 0x12F3);  // first -> last, wrapping
  EXPECT_EQ(dip_step_word(s, 0x12F3, 1), 0x12FF);   // last -> first, wrapping
  // From a value no choice names the cycle starts at the first choice.
  DipSetting partial = s;
  partial.choice_count = 2;
  // The masked value 0 counts as the first choice, so one step forward gives the second, 0x0008:
  // 0xFFF3 becomes 0xFFFB.
  EXPECT_EQ(dip_step_word(partial, 0xFFF3, 1), 0xFFFB);
  DipSetting none = s;
  // Without choices there is nothing to cycle through, and the word must come back unchanged.
  none.choice_count = 0;
  EXPECT_EQ(dip_step_word(none, 0xABCD, 1), 0xABCD);
}

TEST(DipValues, RestoringDefaultsPutsBackOnlyTheSettingsBits) {
  DipSetting settings[2] = {coinage(), coinage()};
  // The second setting lies in another bank, so the test shows that each default goes into the
  // word of its own bank.
  settings[1].bank = 1;
  settings[1].mask = 0x0300;
  settings[1].default_value = 0x0100;
  Adapter adapter{};
  adapter.dip_settings = settings;
  adapter.dip_setting_count = 2;
  std::array<uint16_t, 4> words{0x0000, 0xFFFF, 0x1234, 0xFFFF};
  restore_dip_defaults(adapter, words);
  EXPECT_EQ(words[0], 0x000C);
  // Clearing 0x0300 from 0xFFFF leaves 0xFCFF, and the default 0x0100 makes it 0xFDFF. Banks 2 and
  // 3 have no setting and keep their words.
  EXPECT_EQ(words[1], 0xFDFF);
  EXPECT_EQ(words[2], 0x1234);
  EXPECT_EQ(words[3], 0xFFFF);
}

TEST(GadgetValues, RowTextsAndTheGadgetList) {
  GadgetConfig gadget;
  EXPECT_EQ(gadget_value_text(gadget), "Off");
  gadget.enabled = 1;
  gadget.position = 3;
  EXPECT_EQ(gadget_value_text(gadget), "On  -  Bottom right");
  gadget.position = 5;
  EXPECT_EQ(gadget_value_text(gadget), "On  -  Bottom centre");
  // An index outside the table still gives a name.
  EXPECT_STREQ(gadget_position_name(-1), "Top left");
  EXPECT_STREQ(gadget_size_name(2), "Large");
  // The sign is always written, even for zero.
  EXPECT_EQ(offset_text(0), "+0");
  EXPECT_EQ(offset_text(-8), "-8");
  EXPECT_EQ(offset_text(16), "+16");

  const InfoGadget info[2] = {{"o2_stage", "Stage", nullptr}, {"o2_lives", "Lives", nullptr}};
  Adapter adapter{};
  adapter.info_gadgets = info;
  adapter.info_gadget_count = 2;
  // The three built-in gadgets come first and the adapter's own follow, so index 4 is the
  // adapter's entry 4 - 3 = 1, "Lives".
  EXPECT_EQ(gadget_count(adapter), 5);
  EXPECT_STREQ(gadget_label(adapter, 2), "Input Display");
  EXPECT_STREQ(gadget_label(adapter, 4), "Lives");
  Settings s;
  // Addresses are compared because the function must hand out the stored entry itself; a change
  // made through a copy would be lost.
  EXPECT_EQ(&gadget_config(s, 1), &s.gadgets[kGadgetFrameTime]);
  EXPECT_EQ(&gadget_config(s, 4), &s.info_gadgets[1]);
  // The array still has two entries, so the count must come from this number alone, cut to the
  // maximum.
  adapter.info_gadget_count = 12;
  EXPECT_EQ(gadget_count(adapter), 3 + kMaxInfoGadgets);
}

TEST(ExtrasValues, RewindHistoryInSecondsAndMegabytes) {
  // One entry every fourth frame: 150 entries at 60 frames a second are ten seconds.
  EXPECT_EQ(rewind_history_value(150, 3 * 1048576 + 524288, 60.0), "10.0 s, 3.5 MB");
  // One entry stands for 4 / 60.024 = 0.067 s, which rounds to 0.1; 100 bytes round to 0.0 MB.
  EXPECT_EQ(rewind_history_value(1, 100, 60.024), "0.1 s, 0.0 MB");
  // A frame rate of zero must give 0.0 s and not a division by zero.
  EXPECT_EQ(rewind_history_value(10, 0, 0), "0.0 s, 0.0 MB");
  EXPECT_EQ(megabytes_text(64), "64 MB");
}

}  // namespace
}  // namespace vx4k
