// The values of the settings pages: how each setting reads as text and how a left, right or select
// moves it. Free of SDL and of the menu machinery, so the pages only wire these to rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/adapter.h"
#include "frontend/settings.h"

namespace vx4k {

// `value` moved by `delta` steps of `step`, kept within [low, high].
int step_clamped(int value, int delta, int step, int low, int high);
// `value` moved by `delta` through 0 .. count - 1, wrapping at both ends.
int step_wrapped(int value, int delta, int count);

const char* on_off_text(bool on);

// Display.
std::string window_scale_text(int scale);
std::string percent_text(int percent);
// The gamma setting (percent) as the exponent it stands for: 95 reads "0.95".
std::string gamma_text(int gamma_percent);
// Quarter turns as degrees; the adapter's own rotation is marked "(original)".
std::string rotation_text(int rotation, int original_rotation);
// A 4:3 monitor is named as such; other titles keep the shape of their own screen.
bool aspect_is_four_by_three(double aspect);
// The display keys (fullscreen to rotation) taken from `defaults`; every other setting is kept.
void restore_display_settings(Settings& settings, const Settings& defaults);

// Audio. The output device is -1 for the system default, else its position in SDL's list.
int audio_device_index(const std::string& name, const std::vector<std::string>& devices);
int step_audio_device(int device, int delta, int device_count);
std::string latency_text(int latency_ms);
std::string output_format_text(double sample_rate, int obtained_rate);
std::string diagnostics_text(int underruns, int drops);

// Controls.
std::string binding_value_text(const std::string& key, const std::string& alt_key, const std::string& code);
// Rows of the Player Controllers page: one per player up to four, two when the adapter names none.
int player_row_count(int players);
// -1 "Automatic", a connected controller as "%d: %s", else "Controller %d (not connected)".
std::string player_controller_text(int setting, const std::vector<std::string>& connected);

// Gameplay. The choice shown for a bank word: the last whose value equals word AND mask, the
// first when none does.
int dip_choice_index(const DipSetting& setting, uint16_t word);
const char* dip_value_label(const DipSetting& setting, uint16_t word);
// The word with the setting moved `delta` choices on, cyclically.
uint16_t dip_step_word(const DipSetting& setting, uint16_t word, int delta);
// Every setting's default bits put back into the words; bits no setting covers are kept.
void restore_dip_defaults(const Adapter& adapter, std::array<uint16_t, 4>& words);

// Gadgets: the three built-in ones, then the adapter's game-information gadgets.
extern const std::array<const char*, kFixedGadgetCount> kFixedGadgetLabels;
extern const std::array<const char*, 6> kGadgetPositionNames;
extern const std::array<const char*, 3> kGadgetSizeNames;
constexpr int kGadgetOffsetStep = 8;
constexpr int kGadgetOffsetXLimit = 400;
constexpr int kGadgetOffsetYLimit = 300;
int gadget_count(const Adapter& adapter);
const char* gadget_label(const Adapter& adapter, int index);
GadgetConfig& gadget_config(Settings& settings, int index);
// A stored position outside the six names reads as the nearest one.
const char* gadget_position_name(int position);
const char* gadget_size_name(int size);
// "On  -  <position>" or "Off".
std::string gadget_value_text(const GadgetConfig& gadget);
std::string offset_text(int offset);

// Extras.
constexpr int kRewindLimitStepMb = 16;
constexpr int kRewindLimitLeastMb = 16;
constexpr int kRewindLimitMostMb = 512;
std::string megabytes_text(int megabytes);
// The history's length in seconds (one entry every fourth frame) and its size in MiB.
std::string rewind_history_value(size_t entries, uint64_t bytes, double fps);

}  // namespace vx4k
