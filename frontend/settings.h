#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "base/adapter.h"
#include "frontend/ini_file.h"
#include "frontend/input.h"

namespace vx4k {

// Every user choice of the frontend, as plain values; the IniFile keeps the text form.

struct GadgetConfig {
  int enabled = 0;
  int position = 0;  // 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 top centre, 5 bottom centre
  int size = 1;
  int offset_x = 0;
  int offset_y = 0;
};

enum FixedGadget { kGadgetFps, kGadgetFrameTime, kGadgetInputDisplay, kFixedGadgetCount };

// The numbers of the settings file start at the defaults its key table gives them without the
// adapter and the versions; default_settings adds the rest.
struct Settings {
  Settings();

  std::string browse_dir;
  int fullscreen;
  int window_scale;
  int scale_mode;
  int aspect_mode;
  int filter;
  int vsync;
  int pacing;
  int scanlines;
  int mask;
  int mask_strength;
  int brightness;
  int gamma;
  int border;
  int rotation;
  int volume;
  int mute;
  int latency_ms;
  std::string audio_device;
  int accent;
  int autosave_exit;
  int autosave_menu;
  int pause_on_focus_loss;
  int rewind;
  int rewind_mb;
  int slot;
  InputSettings input;
  Bindings bindings;
  std::array<uint16_t, 4> dip_words{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::array<GadgetConfig, kFixedGadgetCount> gadgets{};
  std::array<GadgetConfig, kMaxInfoGadgets> info_gadgets{};
};

// What the settings depend on besides the file: the selected adapter (after its profile), the
// versions of a multi-version host, and whether the machine asks for fullscreen by default.
struct SettingsContext {
  const Adapter* adapter = nullptr;
  const FrontendApp* app = nullptr;  // null with a single adapter
  bool fullscreen_machine = false;
};

// Per-version values that live in the settings file but belong to the host's version table.
struct VersionRecords {
  std::array<std::string, kMaxAdapters> rom_paths;
  std::array<long long, kMaxAdapters> last_played{};
  int selected = 0;
};

// What the command line set for this run only, over the values the settings file had. A change
// the user makes in the menus during the run ends the override, and is saved as usual.
struct RunOverrides {
  struct Number {
    bool active = false;
    int run = 0;     // the command line's value
    int stored = 0;  // the file's
  };
  Number fullscreen, window_scale, rotation, version;
  bool rom_active = false;
  int rom_version = 0;
  std::string rom_run, rom_stored;

  // Sets `field` to `value` for this run, remembering the value it had.
  static void apply(Number& number, int& field, int value) {
    number = {true, value, field};
    field = value;
  }
};

// The values to write to the file: each override still in effect gives back the stored value; one
// whose value the user changed since is ended.
void keep_stored_values(RunOverrides& overrides, Settings& settings, VersionRecords& versions);

Settings default_settings(const SettingsContext& context);
// Reads every key over the defaults and clamps.
void apply_ini(Settings& settings, VersionRecords& versions, const IniFile& ini, const SettingsContext& context);
// Writes every key into the file object, in the order new files get.
void store_ini(const Settings& settings, const VersionRecords& versions, IniFile& ini, const SettingsContext& context);

// DIP words at power-on: all bits set, each setting's default bits put in.
std::array<uint16_t, 4> default_dip_words(const Adapter& adapter);
// Section of the DIP words: "gameplay", or "gameplay.<id>" with several versions.
std::string gameplay_section(const SettingsContext& context);
// "a,b,c" as exactly three integers.
bool parse_binding(const std::string& text, Binding& out);
// Up to five integers; the fields before the first mismatch are taken.
void parse_gadget(const std::string& text, GadgetConfig& gadget);

extern const std::array<const char*, kFixedGadgetCount> kFixedGadgetKeys;

}  // namespace vx4k
