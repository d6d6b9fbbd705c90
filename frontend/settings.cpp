#include "frontend/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vx4k {

const std::array<const char*, kFixedGadgetCount> kFixedGadgetKeys{"fps", "frame_time", "input_display"};

namespace {

constexpr int kInfoGadgetPositions[kMaxInfoGadgets] = {2, 0, 4, 5, 2, 0, 4, 5};

bool multi_version(const SettingsContext& c) { return c.app != nullptr; }

int version_count(const SettingsContext& c) { return c.app ? c.app->adapter_count : 1; }

const char* version_id(const SettingsContext& c, int i) { return c.app ? c.app->adapters[i].id : c.adapter->id; }

std::string rom_key(const SettingsContext& c, int i) {
  return multi_version(c) ? std::string("rom_") + version_id(c, i) : std::string("rom");
}

// Reads an integer key over the current value, then clamps it into [low, high].
void read_clamped(const IniFile& ini, const char* section, const char* key, int& value, int low, int high) {
  long long v = ini.get_int(section, key, value);
  value = static_cast<int>(std::clamp<long long>(v, low, high));
}

// Flags and the controller choices are taken as written; any non-zero flag is on.
void read_plain(const IniFile& ini, const char* section, const char* key, int& value) {
  long long v = ini.get_int(section, key, value);
  value = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void read_flag(const IniFile& ini, const char* section, const char* key, int& value) {
  value = ini.get_int(section, key, value) != 0 ? 1 : 0;
}

std::string binding_text(const Binding& b) {
  char text[48];
  std::snprintf(text, sizeof text, "%d,%d,%d", b.key, b.alt_key, b.code);
  return text;
}

std::string gadget_text(const GadgetConfig& g) {
  char text[80];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", g.enabled, g.position, g.size, g.offset_x, g.offset_y);
  return text;
}

}  // namespace

std::array<uint16_t, 4> default_dip_words(const Adapter& adapter) {
  std::array<uint16_t, 4> words{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  for (int i = 0; i < adapter.dip_setting_count && adapter.dip_settings; ++i) {
    const DipSetting& s = adapter.dip_settings[i];
    if (s.bank < 0 || s.bank > 3) continue;
    uint16_t& w = words[s.bank];
    w = static_cast<uint16_t>((s.default_value & s.mask) | (w & ~s.mask));
  }
  return words;
}

std::string gameplay_section(const SettingsContext& context) {
  return multi_version(context) ? std::string("gameplay.") + context.adapter->id : std::string("gameplay");
}

namespace {

// Comma-separated decimal integers from the start of the text, each pinned to the int range;
// stops at the first field that is not a number. Returns how many were read.
int parse_int_list(const std::string& text, int* values, int capacity, size_t& end) {
  const char* p = text.c_str();
  int count = 0;
  while (count < capacity) {
    char* after = nullptr;
    long long v = std::strtoll(p, &after, 10);
    if (after == p) break;
    values[count++] = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    p = after;
    if (count < capacity && *p == ',') {
      ++p;
    } else {
      break;
    }
  }
  end = static_cast<size_t>(p - text.c_str());
  return count;
}

}  // namespace

bool parse_binding(const std::string& text, Binding& out) {
  int values[3];
  size_t end = 0;
  if (parse_int_list(text, values, 3, end) != 3) return false;
  if (text.find_first_not_of(" \t", end) != std::string::npos) return false;
  out = {values[0], values[1], values[2]};
  return true;
}

void parse_gadget(const std::string& text, GadgetConfig& gadget) {
  int values[5];
  size_t end = 0;
  int parsed = parse_int_list(text, values, 5, end);
  int* fields[5] = {&gadget.enabled, &gadget.position, &gadget.size, &gadget.offset_x, &gadget.offset_y};
  for (int i = 0; i < parsed; ++i) *fields[i] = values[i];
}

Settings default_settings(const SettingsContext& context) {
  Settings s;
  s.fullscreen = context.fullscreen_machine ? 1 : 0;
  s.rotation = context.adapter->rotation & 3;
  s.accent = multi_version(context) ? 6 : 0;
  s.bindings = default_bindings(*context.adapter);
  s.dip_words = default_dip_words(*context.adapter);
  s.gadgets[kGadgetFps].position = 1;
  s.gadgets[kGadgetFrameTime].position = 0;
  s.gadgets[kGadgetInputDisplay].position = 3;
  for (int i = 0; i < kMaxInfoGadgets; ++i) s.info_gadgets[i].position = kInfoGadgetPositions[i];
  return s;
}

void apply_ini(Settings& s, VersionRecords& versions, const IniFile& ini, const SettingsContext& context) {
  const Adapter& adapter = *context.adapter;
  for (int i = 0; i < version_count(context); ++i) {
    if (const std::string* path = ini.get("paths", rom_key(context, i))) versions.rom_paths[i] = *path;
  }
  if (multi_version(context)) {
    for (int i = 0; i < version_count(context); ++i) {
      std::string key = std::string("last_played_") + version_id(context, i);
      versions.last_played[i] = ini.get_int("ui", key, versions.last_played[i]);
    }
  }
  if (const std::string* dir = ini.get("paths", "browse_dir")) s.browse_dir = *dir;

  read_flag(ini, "display", "fullscreen", s.fullscreen);
  read_clamped(ini, "display", "window_scale", s.window_scale, 1, 8);
  read_clamped(ini, "display", "scale_mode", s.scale_mode, 0, 1);
  read_clamped(ini, "display", "aspect_mode", s.aspect_mode, 0, 1);
  read_clamped(ini, "display", "filter", s.filter, 0, 1);
  read_flag(ini, "display", "vsync", s.vsync);
  read_flag(ini, "display", "pacing", s.pacing);
  read_clamped(ini, "display", "scanlines", s.scanlines, 0, 100);
  read_clamped(ini, "display", "mask", s.mask, 0, 3);
  read_clamped(ini, "display", "mask_strength", s.mask_strength, 0, 100);
  read_clamped(ini, "display", "brightness", s.brightness, 50, 150);
  read_clamped(ini, "display", "gamma", s.gamma, 50, 200);
  read_clamped(ini, "display", "border", s.border, 0, 2);
  read_clamped(ini, "display", "rotation", s.rotation, 0, 3);

  read_clamped(ini, "audio", "volume", s.volume, 0, 100);
  read_flag(ini, "audio", "mute", s.mute);
  read_clamped(ini, "audio", "latency_ms", s.latency_ms, 16, 250);
  if (const std::string* device = ini.get("audio", "device")) s.audio_device = device->substr(0, 255);

  read_clamped(ini, "ui", "accent", s.accent, 0, 6);
  read_flag(ini, "ui", "autosave_exit", s.autosave_exit);
  read_flag(ini, "ui", "autosave_menu", s.autosave_menu);
  read_flag(ini, "ui", "pause_on_focus_loss", s.pause_on_focus_loss);
  read_flag(ini, "ui", "rewind", s.rewind);
  read_clamped(ini, "ui", "rewind_mb", s.rewind_mb, 16, 512);
  read_plain(ini, "ui", "slot", s.slot);
  if (s.slot < 1 || s.slot > 10) s.slot = 1;

  read_clamped(ini, "input", "deadzone", s.input.deadzone, 5, 90);
  read_clamped(ini, "input", "menu_combo", s.input.menu_combo, 0, 3);
  for (int p = 0; p < 4; ++p) {
    std::string key = "p" + std::to_string(p + 1) + "_controller";
    read_plain(ini, "input", key.c_str(), s.input.player_controller[p]);
  }
  for (int i = 0; i < std::min(adapter.input_count, kMaxAdapterInputs); ++i) {
    if (const std::string* v = ini.get("input", adapter.inputs[i].key)) parse_binding(*v, s.bindings.inputs[i]);
  }
  for (int i = 0; i < kHotkeyCount; ++i) {
    if (const std::string* v = ini.get("hotkeys", kHotkeys[i].key)) parse_binding(*v, s.bindings.hotkeys[i]);
  }

  std::string gameplay = gameplay_section(context);
  for (int k = 1; k <= std::min(adapter.dip_bank_count, 4); ++k) {
    std::string key = "dsw" + std::to_string(k);
    s.dip_words[k - 1] = static_cast<uint16_t>(ini.get_int(gameplay, key, s.dip_words[k - 1]));
  }

  for (int g = 0; g < kFixedGadgetCount; ++g) {
    if (const std::string* v = ini.get("gadgets", kFixedGadgetKeys[g])) parse_gadget(*v, s.gadgets[g]);
  }
  for (int g = 0; g < std::min(adapter.info_gadget_count, kMaxInfoGadgets); ++g) {
    if (const std::string* v = ini.get("gadgets", adapter.info_gadgets[g].key)) parse_gadget(*v, s.info_gadgets[g]);
  }
}

void store_ini(const Settings& s, const VersionRecords& versions, IniFile& ini, const SettingsContext& context) {
  const Adapter& adapter = *context.adapter;
  for (int i = 0; i < version_count(context); ++i) ini.set("paths", rom_key(context, i), versions.rom_paths[i]);
  if (multi_version(context)) {
    ini.set("ui", "version", version_id(context, versions.selected));
    for (int i = 0; i < version_count(context); ++i) {
      ini.set("ui", std::string("last_played_") + version_id(context, i), std::to_string(versions.last_played[i]));
    }
  }
  ini.set("paths", "browse_dir", s.browse_dir);

  const std::pair<const char*, int> display[] = {
      {"fullscreen", s.fullscreen}, {"window_scale", s.window_scale}, {"scale_mode", s.scale_mode},
      {"aspect_mode", s.aspect_mode}, {"filter", s.filter},           {"vsync", s.vsync},
      {"pacing", s.pacing},         {"scanlines", s.scanlines},       {"mask", s.mask},
      {"mask_strength", s.mask_strength}, {"brightness", s.brightness}, {"gamma", s.gamma},
      {"border", s.border},         {"rotation", s.rotation}};
  for (const auto& [key, value] : display) ini.set_int("display", key, value);

  ini.set_int("audio", "volume", s.volume);
  ini.set_int("audio", "mute", s.mute);
  ini.set_int("audio", "latency_ms", s.latency_ms);
  ini.set("audio", "device", s.audio_device);

  const std::pair<const char*, int> ui[] = {
      {"accent", s.accent}, {"autosave_exit", s.autosave_exit}, {"autosave_menu", s.autosave_menu},
      {"pause_on_focus_loss", s.pause_on_focus_loss}, {"rewind", s.rewind}, {"rewind_mb", s.rewind_mb},
      {"slot", s.slot}};
  for (const auto& [key, value] : ui) ini.set_int("ui", key, value);

  ini.set_int("input", "deadzone", s.input.deadzone);
  ini.set_int("input", "menu_combo", s.input.menu_combo);
  for (int p = 0; p < 4; ++p) {
    ini.set_int("input", "p" + std::to_string(p + 1) + "_controller", s.input.player_controller[p]);
  }
  for (int i = 0; i < std::min(adapter.input_count, kMaxAdapterInputs); ++i) {
    ini.set("input", adapter.inputs[i].key, binding_text(s.bindings.inputs[i]));
  }
  for (int i = 0; i < kHotkeyCount; ++i) ini.set("hotkeys", kHotkeys[i].key, binding_text(s.bindings.hotkeys[i]));

  std::string gameplay = gameplay_section(context);
  for (int k = 1; k <= std::min(adapter.dip_bank_count, 4); ++k) {
    char word[8];
    std::snprintf(word, sizeof word, "0x%04X", s.dip_words[k - 1]);
    ini.set(gameplay, "dsw" + std::to_string(k), word);
  }

  for (int g = 0; g < kFixedGadgetCount; ++g) ini.set("gadgets", kFixedGadgetKeys[g], gadget_text(s.gadgets[g]));
  for (int g = 0; g < std::min(adapter.info_gadget_count, kMaxInfoGadgets); ++g) {
    ini.set("gadgets", adapter.info_gadgets[g].key, gadget_text(s.info_gadgets[g]));
  }
}

}  // namespace vx4k
