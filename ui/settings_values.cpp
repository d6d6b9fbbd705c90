/*
 * Turns settings values into menu text and moves them by steps. Numeric values either stop at
 * their limits or wrap round a cycle, and the wrapping helper also drives the audio device and DIP
 * choices. DIP settings are bit fields inside 16-bit words: the current choice is read through the
 * setting's mask, and a step or a restore rewrites those bits. Gadgets use one running index, the
 * fixed ones first and the adapter's after them.
 */
#include "ui/settings_values.h"

#include <algorithm>
#include <cstdio>

namespace vx4k {

namespace {

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  // snprintf cuts longer results to 159 characters and a terminator, so a long controller name is
  // shortened rather than overrunning the buffer.
  char text[160];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace

// The limit applies after the step, so a value can leave its grid: with a high limit of 512, 500
// plus one step of 16 is held at 512, and a step back gives 496.
int step_clamped(int value, int delta, int step, int low, int high) {
  return std::clamp(value + delta * step, low, high);
}

int step_wrapped(int value, int delta, int count) {
  if (count <= 0) return 0;
  // The remainder takes the sign of the dividend: from 0, one step back in a cycle of 5 gives -1,
  // which the next line turns into 4.
  int moved = (value + delta) % count;
  return moved < 0 ? moved + count : moved;
}

const char* on_off_text(bool on) { return on ? "On" : "Off"; }

std::string window_scale_text(int scale) { return formatted("%dx", scale); }

std::string percent_text(int percent) { return formatted("%d%%", percent); }

std::string gamma_text(int gamma_percent) { return formatted("%.2f", gamma_percent / 100.0); }

std::string rotation_text(int rotation, int original_rotation) {
  int degrees = (rotation & 3) * 90;
  return (rotation & 3) == (original_rotation & 3) ? formatted("%d (original)", degrees) : formatted("%d", degrees);
}

bool aspect_is_four_by_three(double aspect) { return aspect >= 1.32 && aspect <= 1.34; }

void restore_display_settings(Settings& settings, const Settings& defaults) {
  settings.fullscreen = defaults.fullscreen;
  settings.window_scale = defaults.window_scale;
  settings.scale_mode = defaults.scale_mode;
  settings.aspect_mode = defaults.aspect_mode;
  settings.filter = defaults.filter;
  settings.vsync = defaults.vsync;
  settings.pacing = defaults.pacing;
  settings.scanlines = defaults.scanlines;
  settings.mask = defaults.mask;
  settings.mask_strength = defaults.mask_strength;
  settings.brightness = defaults.brightness;
  settings.gamma = defaults.gamma;
  settings.border = defaults.border;
  settings.rotation = defaults.rotation;
}

// An empty name and a name that is not in the list both give -1, the system default.
int audio_device_index(const std::string& name, const std::vector<std::string>& devices) {
  if (name.empty()) return -1;
  auto found = std::find(devices.begin(), devices.end(), name);
  return found == devices.end() ? -1 : static_cast<int>(found - devices.begin());
}

// With three devices, one step back from -1 wraps position 0 to 3 and yields 2, the last device;
// one step on from 2 returns to -1.
int step_audio_device(int device, int delta, int device_count) {
  // The default sits before the first device in the cycle, so shift it to position 0.
  return step_wrapped(device + 1, delta, device_count + 1) - 1;
}

std::string latency_text(int latency_ms) { return formatted("%d ms", latency_ms); }

std::string output_format_text(double sample_rate, int obtained_rate) {
  return formatted("%d Hz -> %d Hz", static_cast<int>(sample_rate + 0.5), obtained_rate);
}

std::string diagnostics_text(int underruns, int drops) { return formatted("%d underruns, %d drops", underruns, drops); }

std::string binding_value_text(const std::string& key, const std::string& alt_key, const std::string& code) {
  return key + " / " + alt_key + "   |   " + code;
}

int player_row_count(int players) { return players <= 0 ? 2 : std::min(players, 4); }

std::string player_controller_text(int setting, const std::vector<std::string>& connected) {
  if (setting < 0) return "Automatic";
  if (static_cast<size_t>(setting) < connected.size()) {
    return formatted("%d: %s", setting + 1, connected[static_cast<size_t>(setting)].c_str());
  }
  return formatted("Controller %d (not connected)", setting + 1);
}

int dip_choice_index(const DipSetting& setting, uint16_t word) {
  int shown = 0;
  int count = std::min(setting.choice_count, kDipChoiceSlots);
  for (int i = 0; i < count; ++i) {
    if (setting.choices[i].value == (word & setting.mask)) shown = i;
  }
  return shown;
}

const char* dip_value_label(const DipSetting& setting, uint16_t word) {
  if (setting.choice_count <= 0) return "";
  return setting.choices[dip_choice_index(setting, word)].label;
}

// Clears the setting's bits and inserts the next choice's value. With mask 0x0003, choices 0 to 3
// and word 0x00F5, choice 1 is current, and one step on gives 0x00F6. The value is not masked
// here, so it must lie within the mask.
uint16_t dip_step_word(const DipSetting& setting, uint16_t word, int delta) {
  int count = std::min(setting.choice_count, kDipChoiceSlots);
  if (count <= 0) return word;
  int next = step_wrapped(dip_choice_index(setting, word), delta, count);
  return static_cast<uint16_t>((word & ~setting.mask) | setting.choices[next].value);
}

void restore_dip_defaults(const Adapter& adapter, std::array<uint16_t, 4>& words) {
  for (int i = 0; i < adapter.dip_setting_count && adapter.dip_settings; ++i) {
    const DipSetting& s = adapter.dip_settings[i];
    // A bank outside the words is skipped. Several settings may share a bank, as each one replaces
    // just its own masked bits.
    if (s.bank < 0 || s.bank >= static_cast<int>(words.size())) continue;
    uint16_t& w = words[static_cast<size_t>(s.bank)];
    w = static_cast<uint16_t>((w & ~s.mask) | (s.default_value & s.mask));
  }
}

const std::array<const char*, kFixedGadgetCount> kFixedGadgetLabels{"FPS", "Frame Time", "Input Display"};
const std::array<const char*, 6> kGadgetPositionNames{"Top left",     "Top right",  "Bottom left",
                                                      "Bottom right", "Top centre", "Bottom centre"};
const std::array<const char*, 3> kGadgetSizeNames{"Small", "Medium", "Large"};

int gadget_count(const Adapter& adapter) {
  return kFixedGadgetCount + std::clamp(adapter.info_gadget_count, 0, kMaxInfoGadgets);
}

// Expects an index from 0 to gadget_count - 1.
const char* gadget_label(const Adapter& adapter, int index) {
  if (index < kFixedGadgetCount) return kFixedGadgetLabels[static_cast<size_t>(index)];
  const char* label = adapter.info_gadgets[index - kFixedGadgetCount].label;
  return label ? label : "";
}

// Uses the same index order as gadget_label and returns a reference into the settings, so writing
// through it changes the stored configuration.
GadgetConfig& gadget_config(Settings& settings, int index) {
  if (index < kFixedGadgetCount) return settings.gadgets[static_cast<size_t>(index)];
  return settings.info_gadgets[static_cast<size_t>(index - kFixedGadgetCount)];
}

const char* gadget_position_name(int position) {
  return kGadgetPositionNames[static_cast<size_t>(std::clamp(position, 0, 5))];
}

const char* gadget_size_name(int size) { return kGadgetSizeNames[static_cast<size_t>(std::clamp(size, 0, 2))]; }

std::string gadget_value_text(const GadgetConfig& gadget) {
  bool on = gadget.enabled != 0;
  return formatted("%s%s%s", on_off_text(on), on ? "  -  " : "", on ? gadget_position_name(gadget.position) : "");
}

std::string offset_text(int offset) { return formatted("%+d", offset); }

std::string megabytes_text(int megabytes) { return formatted("%d MB", megabytes); }

std::string rewind_history_value(size_t entries, uint64_t bytes, double fps) {
  // 900 entries at 60 frames per second stand for 3600 frames, or 60.0 s; a rate of zero or less
  // gives 0 instead of a division by zero.
  double seconds = fps > 0 ? static_cast<double>(entries) * 4 / fps : 0;
  return formatted("%.1f s, %.1f MB", seconds, static_cast<double>(bytes) / 1048576.0);
}

}  // namespace vx4k
