/*
 * Turns the keys of settings.ini into Settings and VersionRecords and back, driven by one table.
 * Each row of kKeyRows gives a key or family of keys, its form and, for single keys, its limits
 * and the field it fills. bind_keys expands the rows for the current adapter and versions into
 * concrete keys with pointers, which read_key and write_key handle by form. Reading goes over
 * values that are already there, so default_settings comes first and apply_ini after it.
 * keep_stored_values takes values meant for one run back out, so that they do not end up as
 * settings.
 */
#include "frontend/settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>
#include <vector>

namespace vx4k {

// Entry g names the key of Settings::gadgets[g], so the order must follow the gadget indices.
const std::array<const char*, kFixedGadgetCount> kFixedGadgetKeys{"fps", "frame_time", "input_display"};

namespace {

// Starting position of each info gadget. Positions 1 and 3 do not occur, since default_settings
// gives them to the FPS and input display gadgets.
constexpr int kInfoGadgetPositions[kMaxInfoGadgets] = {2, 0, 4, 5, 2, 0, 4, 5};
// A constant instance, so that the rows below take their input defaults from InputSettings itself
// and the two cannot drift apart.
constexpr InputSettings kInputDefaults{};

// How a key's text becomes its value and back.
enum class Form {
  kClamped,  // integer pinned into [low, high]
  kFlag,     // integer; any non-zero value is on
  kPlain,    // integer taken as written
  kSlot,     // integer; outside [low, high] it becomes low
  kText,     // text, cut to `high` bytes when high is above 0
  kVersion,  // the selected version's id; only written, since it is read before the settings
  kCount,    // 64-bit integer taken as written
  kDipWord,  // 16-bit word, written as "0x%04X"
  kBinding,  // "%d,%d,%d", taken only as exactly three integers
  kGadget,   // "%d,%d,%d,%d,%d", the fields before the first that is not a number are taken
};

// The keys a row stands for: its own, or one per version, adapter input, hotkey, DIP bank or gadget.
enum class Keys { kOne, kRomPaths, kVersion, kLastPlayed, kInputBindings, kHotkeyBindings, kDipWords, kGadgets };

// A kOne row sets exactly one of `number` and `text`, and bind_keys goes by which one is there.
// Family rows set neither; their fields are chosen in bind_keys. The accessors are function
// pointers, to which lambdas without captures convert, so the table can be constexpr and serve any
// Settings object.
struct KeyRow {
  const char* section;
  const char* key;  // for a family, the stem of its keys
  Keys keys;
  Form form;
  int low = 0, high = 0;
  int fallback = 0;  // the default that needs neither the adapter nor the versions
  int (*context_default)(const SettingsContext&) = nullptr;  // the default when it needs them
  int& (*number)(Settings&) = nullptr;
  std::string& (*text)(Settings&) = nullptr;
};

constexpr KeyRow clamped(const char* section, const char* key, int low, int high, int fallback,
                         int& (*field)(Settings&), int (*context_default)(const SettingsContext&) = nullptr) {
  return {section, key, Keys::kOne, Form::kClamped, low, high, fallback, context_default, field, nullptr};
}

constexpr KeyRow flag(const char* section, const char* key, int fallback, int& (*field)(Settings&),
                      int (*context_default)(const SettingsContext&) = nullptr) {
  return {section, key, Keys::kOne, Form::kFlag, 0, 1, fallback, context_default, field, nullptr};
}

// The limits are left at 0 because kPlain never looks at them.
constexpr KeyRow plain(const char* section, const char* key, int fallback, int& (*field)(Settings&)) {
  return {section, key, Keys::kOne, Form::kPlain, 0, 0, fallback, nullptr, field, nullptr};
}

// Unlike clamped(), a value outside the range falls back to `low` on either side: with 1 to 10, an
// 11 becomes 1 and not 10.
constexpr KeyRow within(const char* section, const char* key, int low, int high, int fallback,
                        int& (*field)(Settings&)) {
  return {section, key, Keys::kOne, Form::kSlot, low, high, fallback, nullptr, field, nullptr};
}

// `longest` is in bytes, and 0 means no limit. There is no default to give, since the Settings
// constructor sets only numbers.
constexpr KeyRow text(const char* section, const char* key, int longest, std::string& (*field)(Settings&)) {
  return {section, key, Keys::kOne, Form::kText, 0, longest, 0, nullptr, nullptr, field};
}

constexpr KeyRow family(const char* section, const char* stem, Keys keys, Form form) {
  return {section, stem, keys, form};
}

// Without an app there is a single version, context.adapter, and version_count and version_id then
// answer from it, whatever the index.
bool multi_version(const SettingsContext& c) { return c.app != nullptr; }

int version_count(const SettingsContext& c) { return c.app ? c.app->adapter_count : 1; }

const char* version_id(const SettingsContext& c, int i) { return c.app ? c.app->adapters[i].id : c.adapter->id; }

// Every key of settings.ini, in the order new files get. The display, audio, ui and input values
// are one key each; the families expand into one key per version, input, hotkey, bank or gadget.
constexpr KeyRow kKeyRows[] = {
    family("paths", "rom", Keys::kRomPaths, Form::kText),
    family("ui", "version", Keys::kVersion, Form::kVersion),
    family("ui", "last_played", Keys::kLastPlayed, Form::kCount),
    text("paths", "browse_dir", 0, [](Settings& s) -> std::string& { return s.browse_dir; }),
    flag("display", "fullscreen", 0, [](Settings& s) -> int& { return s.fullscreen; },
         [](const SettingsContext& c) { return c.fullscreen_machine ? 1 : 0; }),
    clamped("display", "window_scale", 1, 8, 3, [](Settings& s) -> int& { return s.window_scale; }),
    clamped("display", "scale_mode", 0, 1, 0, [](Settings& s) -> int& { return s.scale_mode; }),
    clamped("display", "aspect_mode", 0, 1, 0, [](Settings& s) -> int& { return s.aspect_mode; }),
    clamped("display", "filter", 0, 1, 0, [](Settings& s) -> int& { return s.filter; }),
    flag("display", "vsync", 1, [](Settings& s) -> int& { return s.vsync; }),
    flag("display", "pacing", 0, [](Settings& s) -> int& { return s.pacing; }),
    clamped("display", "scanlines", 0, 100, 0, [](Settings& s) -> int& { return s.scanlines; }),
    clamped("display", "mask", 0, 3, 0, [](Settings& s) -> int& { return s.mask; }),
    clamped("display", "mask_strength", 0, 100, 30, [](Settings& s) -> int& { return s.mask_strength; }),
    clamped("display", "brightness", 50, 150, 100, [](Settings& s) -> int& { return s.brightness; }),
    clamped("display", "gamma", 50, 200, 100, [](Settings& s) -> int& { return s.gamma; }),
    clamped("display", "border", 0, 2, 1, [](Settings& s) -> int& { return s.border; }),
    clamped("display", "rotation", 0, 3, 3, [](Settings& s) -> int& { return s.rotation; },
            [](const SettingsContext& c) { return c.adapter->rotation & 3; }),
    clamped("audio", "volume", 0, 100, 80, [](Settings& s) -> int& { return s.volume; }),
    flag("audio", "mute", 0, [](Settings& s) -> int& { return s.mute; }),
    clamped("audio", "latency_ms", 16, 250, 64, [](Settings& s) -> int& { return s.latency_ms; }),
    text("audio", "device", 255, [](Settings& s) -> std::string& { return s.audio_device; }),
    clamped("ui", "accent", 0, 6, 0, [](Settings& s) -> int& { return s.accent; },
            [](const SettingsContext& c) { return multi_version(c) ? 6 : 0; }),
    flag("ui", "autosave_exit", 1, [](Settings& s) -> int& { return s.autosave_exit; }),
    flag("ui", "autosave_menu", 1, [](Settings& s) -> int& { return s.autosave_menu; }),
    flag("ui", "pause_on_focus_loss", 1, [](Settings& s) -> int& { return s.pause_on_focus_loss; }),
    flag("ui", "rewind", 0, [](Settings& s) -> int& { return s.rewind; }),
    clamped("ui", "rewind_mb", 16, 512, 64, [](Settings& s) -> int& { return s.rewind_mb; }),
    within("ui", "slot", 1, 10, 1, [](Settings& s) -> int& { return s.slot; }),
    clamped("input", "deadzone", 5, 90, kInputDefaults.deadzone, [](Settings& s) -> int& { return s.input.deadzone; }),
    clamped("input", "menu_combo", 0, 3, kInputDefaults.menu_combo,
            [](Settings& s) -> int& { return s.input.menu_combo; }),
    plain("input", "p1_controller", kInputDefaults.player_controller[0],
          [](Settings& s) -> int& { return s.input.player_controller[0]; }),
    plain("input", "p2_controller", kInputDefaults.player_controller[1],
          [](Settings& s) -> int& { return s.input.player_controller[1]; }),
    plain("input", "p3_controller", kInputDefaults.player_controller[2],
          [](Settings& s) -> int& { return s.input.player_controller[2]; }),
    plain("input", "p4_controller", kInputDefaults.player_controller[3],
          [](Settings& s) -> int& { return s.input.player_controller[3]; }),
    family("input", nullptr, Keys::kInputBindings, Form::kBinding),
    family("hotkeys", nullptr, Keys::kHotkeyBindings, Form::kBinding),
    family("gameplay", "dsw", Keys::kDipWords, Form::kDipWord),
    family("gadgets", nullptr, Keys::kGadgets, Form::kGadget),
};

using FieldRef = std::variant<int*, long long*, uint16_t*, std::string*, Binding*, GadgetConfig*>;

// One concrete key of the file, bound to the value it holds.
struct BoundKey {
  std::string section;
  std::string key;
  // Points into kKeyRows, which has static storage, so it stays good after bind_keys returns.
  const KeyRow* row;
  // Points into the structures given to bind_keys, so the list must not outlive them. The pointer
  // type must fit the row's form, as std::get throws on any other.
  FieldRef field;
};

// Lists the keys that exist in this context, in table order. DIP words, inputs and info gadgets
// come from the current adapter alone, so those of another version are not bound, while ROM paths
// and play times are bound for all versions.
std::vector<BoundKey> bind_keys(Settings& s, VersionRecords& versions, const SettingsContext& context) {
  const Adapter& adapter = *context.adapter;
  std::vector<BoundKey> keys;
  for (const KeyRow& row : kKeyRows) {
    // `row` is a reference to the table entry, so &row is the entry's own address and not that of
    // a loop copy.
    auto add = [&](std::string section, std::string key, FieldRef field) {
      keys.push_back({std::move(section), std::move(key), &row, field});
    };
    switch (row.keys) {
      case Keys::kOne:
        if (row.number) {
          add(row.section, row.key, &row.number(s));
        } else {
          add(row.section, row.key, &row.text(s));
        }
        break;
      case Keys::kRomPaths:
        for (int i = 0; i < version_count(context); ++i) {
          // An id of "abc" gives the key rom_abc; a single version uses plain rom.
          std::string key = multi_version(context) ? std::string(row.key) + "_" + version_id(context, i) : row.key;
          add(row.section, key, &versions.rom_paths[i]);
        }
        break;
      case Keys::kVersion:
        if (multi_version(context)) add(row.section, row.key, &versions.selected);
        break;
      case Keys::kLastPlayed:
        // The test in the loop condition means a single version gets no last_played key at all.
        for (int i = 0; multi_version(context) && i < version_count(context); ++i) {
          add(row.section, std::string(row.key) + "_" + version_id(context, i), &versions.last_played[i]);
        }
        break;
      case Keys::kInputBindings:
        // An adapter that lists more than kMaxAdapterInputs has the surplus left out, so those
        // inputs are neither read nor stored.
        for (int i = 0; i < std::min(adapter.input_count, kMaxAdapterInputs); ++i) {
          add(row.section, adapter.inputs[i].key, &s.bindings.inputs[i]);
        }
        break;
      case Keys::kHotkeyBindings:
        for (int i = 0; i < kHotkeyCount; ++i) add(row.section, kHotkeys[i].key, &s.bindings.hotkeys[i]);
        break;
      case Keys::kDipWords:
        // Keys count from 1 and the array from 0, so dsw1 is dip_words[0]. There are four words,
        // hence the cap.
        for (int k = 1; k <= std::min(adapter.dip_bank_count, 4); ++k) {
          add(gameplay_section(context), row.key + std::to_string(k), &s.dip_words[k - 1]);
        }
        break;
      case Keys::kGadgets:
        for (int g = 0; g < kFixedGadgetCount; ++g) add(row.section, kFixedGadgetKeys[g], &s.gadgets[g]);
        for (int g = 0; g < std::min(adapter.info_gadget_count, kMaxInfoGadgets); ++g) {
          add(row.section, adapter.info_gadgets[g].key, &s.info_gadgets[g]);
        }
        break;
    }
  }
  return keys;
}

// The key's integer over the current value, pinned into [low, high].
int read_int(const IniFile& ini, const BoundKey& k, int value, long long low, long long high) {
  // The clamp works on long long and the narrowing comes after it, so 5000000000 ends at `high`
  // where a direct cast would lose its upper bits.
  return static_cast<int>(std::clamp<long long>(ini.get_int(k.section, k.key, value), low, high));
}

// The current value goes to get_int as the fallback, and the text forms act only when the key is
// present, so a missing key leaves what was there. For kClamped that current value is pinned as
// well.
void read_key(const IniFile& ini, const BoundKey& k) {
  const KeyRow& row = *k.row;
  const std::string* value = ini.get(k.section, k.key);
  switch (row.form) {
    case Form::kClamped: {
      int& v = *std::get<int*>(k.field);
      v = read_int(ini, k, v, row.low, row.high);
      break;
    }
    case Form::kFlag: {
      int& v = *std::get<int*>(k.field);
      v = ini.get_int(k.section, k.key, v) != 0 ? 1 : 0;
      break;
    }
    case Form::kPlain:
    case Form::kSlot: {
      int& v = *std::get<int*>(k.field);
      // Pinned to the int range before the slot test, so a huge number still counts as outside the
      // slots and is not cast into one by chance.
      v = read_int(ini, k, v, INT32_MIN, INT32_MAX);
      if (row.form == Form::kSlot && (v < row.low || v > row.high)) v = row.low;
      break;
    }
    case Form::kText:
      if (value) *std::get<std::string*>(k.field) = row.high > 0 ? value->substr(0, row.high) : *value;
      break;
    case Form::kVersion: break;
    case Form::kCount: {
      long long& v = *std::get<long long*>(k.field);
      v = ini.get_int(k.section, k.key, v);
      break;
    }
    case Form::kDipWord: {
      uint16_t& v = *std::get<uint16_t*>(k.field);
      // Keeps the low 16 bits: 65537 would become 1.
      v = static_cast<uint16_t>(ini.get_int(k.section, k.key, v));
      break;
    }
    case Form::kBinding:
      // The result can be dropped because a malformed text leaves the binding unchanged, which
      // here means its default or earlier value.
      if (value) parse_binding(*value, *std::get<Binding*>(k.field));
      break;
    case Form::kGadget:
      if (value) parse_gadget(*value, *std::get<GadgetConfig*>(k.field));
      break;
  }
}

std::string binding_text(const Binding& b) {
  // Three integers of at most 11 characters, two commas and the terminator need 36 bytes.
  char text[48];
  std::snprintf(text, sizeof text, "%d,%d,%d", b.key, b.alt_key, b.code);
  return text;
}

std::string gadget_text(const GadgetConfig& g) {
  // Five integers of at most 11 characters, four commas and the terminator need 60 bytes. The
  // field order must match the one in parse_gadget.
  char text[80];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", g.enabled, g.position, g.size, g.offset_x, g.offset_y);
  return text;
}

// The counterpart of read_key; both must agree on the pointer type that each form stands for.
void write_key(IniFile& ini, const BoundKey& k, const SettingsContext& context) {
  switch (k.row->form) {
    case Form::kClamped:
    case Form::kFlag:
    case Form::kPlain:
    case Form::kSlot: ini.set_int(k.section, k.key, *std::get<int*>(k.field)); break;
    case Form::kText: ini.set(k.section, k.key, *std::get<std::string*>(k.field)); break;
    // `selected` is an index in memory but goes into the file as that version's id.
    case Form::kVersion: ini.set(k.section, k.key, version_id(context, *std::get<int*>(k.field))); break;
    case Form::kCount: ini.set_int(k.section, k.key, *std::get<long long*>(k.field)); break;
    case Form::kDipWord: {
      // "0x" and four digits with the terminator take 7 bytes; a 16-bit word never needs more
      // digits.
      char word[8];
      std::snprintf(word, sizeof word, "0x%04X", *std::get<uint16_t*>(k.field));
      ini.set(k.section, k.key, word);
      break;
    }
    case Form::kBinding: ini.set(k.section, k.key, binding_text(*std::get<Binding*>(k.field))); break;
    case Form::kGadget: ini.set(k.section, k.key, gadget_text(*std::get<GadgetConfig*>(k.field))); break;
  }
}

// Comma-separated decimal integers from the start of the text, each pinned to the int range;
// stops at the first field that is not a number. Returns how many were read.
int parse_int_list(const std::string& text, int* values, int capacity, size_t& end) {
  // `end` receives the offset of the first byte not consumed. For "5,6,x" with room for three, 5
  // and 6 are stored, strtoll finds nothing at the x, and the result is 2 with `end` at 4, past
  // the second comma. Blanks before a number are skipped by strtoll.
  const char* p = text.c_str();
  int count = 0;
  while (count < capacity) {
    char* after = nullptr;
    long long v = std::strtoll(p, &after, 10);
    if (after == p) break;
    // strtoll stops at the long long limits on overflow and the clamp narrows that to int, so
    // 99999999999 is stored as 2147483647.
    values[count++] = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    p = after;
    // A comma is consumed only while another value is wanted. After the last one it stays at
    // `end`, which is how parse_binding notices a fourth field.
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

// Gives each number in the table its plain fallback, so a Settings holds usable values before any
// context exists. Rows with a context default are set again by default_settings.
Settings::Settings() {
  for (const KeyRow& row : kKeyRows) {
    if (row.number) row.number(*this) = row.fallback;
  }
}

// Starts from all ones and lets each DIP setting replace the bits under its mask. A mask of 0x000C
// with a default of 0x0008 turns 0xFFFF into 0xFFFB. Bits that no setting covers stay 1, as does
// everything when the adapter has no settings list.
std::array<uint16_t, 4> default_dip_words(const Adapter& adapter) {
  std::array<uint16_t, 4> words{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  for (int i = 0; i < adapter.dip_setting_count && adapter.dip_settings; ++i) {
    const DipSetting& s = adapter.dip_settings[i];
    // There are just four words, so a setting for any other bank has nowhere to go.
    if (s.bank < 0 || s.bank > 3) continue;
    uint16_t& w = words[s.bank];
    // Default bits outside the mask are dropped, so settings with separate masks can share a bank
    // in any order.
    w = static_cast<uint16_t>((s.default_value & s.mask) | (w & ~s.mask));
  }
  return words;
}

// The id goes into the section name and not into the key, so the versions can all use dsw1 to dsw4
// without overwriting each other.
std::string gameplay_section(const SettingsContext& context) {
  return multi_version(context) ? std::string("gameplay.") + context.adapter->id : std::string("gameplay");
}

// All or nothing: `out` is written only after three integers with at most blanks or tabs behind
// them. "4,5,6 " is taken, while "4,5" and "4,5,6,7" return false and leave it alone.
bool parse_binding(const std::string& text, Binding& out) {
  int values[3];
  size_t end = 0;
  if (parse_int_list(text, values, 3, end) != 3) return false;
  if (text.find_first_not_of(" \t", end) != std::string::npos) return false;
  out = {values[0], values[1], values[2]};
  return true;
}

// Partial text is accepted: "1,2" sets `enabled` and `position` and leaves the size and offsets as
// they were. Anything after the fifth number is ignored.
void parse_gadget(const std::string& text, GadgetConfig& gadget) {
  int values[5];
  size_t end = 0;
  int parsed = parse_int_list(text, values, 5, end);
  int* fields[5] = {&gadget.enabled, &gadget.position, &gadget.size, &gadget.offset_x, &gadget.offset_y};
  for (int i = 0; i < parsed; ++i) *fields[i] = values[i];
}

// Builds up in layers: the constructor's fallbacks, then the defaults that depend on the adapter
// or app, then bindings, DIP words and gadget positions, for which the table holds no default.
Settings default_settings(const SettingsContext& context) {
  Settings s;
  for (const KeyRow& row : kKeyRows) {
    if (row.number && row.context_default) row.number(s) = row.context_default(context);
  }
  s.bindings = default_bindings(*context.adapter);
  s.dip_words = default_dip_words(*context.adapter);
  s.gadgets[kGadgetFps].position = 1;
  s.gadgets[kGadgetFrameTime].position = 0;
  s.gadgets[kGadgetInputDisplay].position = 3;
  for (int i = 0; i < kMaxInfoGadgets; ++i) s.info_gadgets[i].position = kInfoGadgetPositions[i];
  return s;
}

// Writes in place and resets nothing, so `settings` must already hold defaults. It also fills the
// ROM paths and play times in `versions`, but never `selected`.
void apply_ini(Settings& settings, VersionRecords& versions, const IniFile& ini, const SettingsContext& context) {
  for (const BoundKey& key : bind_keys(settings, versions, context)) read_key(ini, key);
}

void store_ini(const Settings& settings, const VersionRecords& versions, IniFile& ini, const SettingsContext& context) {
  // The keys bind to writable fields for reading; writing binds them to copies.
  Settings written = settings;
  VersionRecords written_versions = versions;
  for (const BoundKey& key : bind_keys(written, written_versions, context)) write_key(ini, key, context);
}

// While a field still equals the value given for this run, the stored one takes its place; once it
// differs, it was changed during the run, so the override is dropped and the new value stands.
// With 3 stored and 5 for the run, a window scale of 5 becomes 3, while 4 stays 4. A second call
// on the same structures would find 3 instead of 5 and drop the override.
void keep_stored_values(RunOverrides& overrides, Settings& settings, VersionRecords& versions) {
  auto keep = [](RunOverrides::Number& number, int& field) {
    if (number.active && field != number.run) number.active = false;
    if (number.active) field = number.stored;
  };
  keep(overrides.fullscreen, settings.fullscreen);
  keep(overrides.window_scale, settings.window_scale);
  keep(overrides.rotation, settings.rotation);
  keep(overrides.version, versions.selected);
  // The override belongs to the version it was given for, which need not be the selected one now.
  // The reference is taken before rom_active is tested, so rom_version must be a valid index even
  // without an override.
  std::string& rom = versions.rom_paths[overrides.rom_version];
  if (overrides.rom_active && rom != overrides.rom_run) overrides.rom_active = false;
  if (overrides.rom_active) rom = overrides.rom_stored;
}

}  // namespace vx4k
