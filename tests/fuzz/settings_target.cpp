// The settings file parser on arbitrary text, read as the host reads settings.ini for the three
// titles: every value lands in its range, and writing what was read and reading it back changes
// nothing (the file settles after one save, unknown keys included).
#include <string>
#include <string_view>

#include "entry/adapters.h"
#include "frontend/ini_file.h"
#include "frontend/settings.h"
#include "fuzz_check.h"

using namespace vx4k;

namespace {

bool within(int value, int low, int high) { return value >= low && value <= high; }

void check_ranges(const Settings& s) {
  FUZZ_CHECK(within(s.window_scale, 1, 8));
  FUZZ_CHECK(within(s.scale_mode, 0, 1));
  FUZZ_CHECK(within(s.aspect_mode, 0, 1));
  FUZZ_CHECK(within(s.filter, 0, 1));
  FUZZ_CHECK(within(s.scanlines, 0, 100));
  FUZZ_CHECK(within(s.mask, 0, 3));
  FUZZ_CHECK(within(s.mask_strength, 0, 100));
  FUZZ_CHECK(within(s.brightness, 50, 150));
  FUZZ_CHECK(within(s.gamma, 50, 200));
  FUZZ_CHECK(within(s.border, 0, 2));
  FUZZ_CHECK(within(s.rotation, 0, 3));
  FUZZ_CHECK(within(s.volume, 0, 100));
  FUZZ_CHECK(within(s.latency_ms, 16, 250));
  FUZZ_CHECK(within(s.accent, 0, 6));
  FUZZ_CHECK(within(s.rewind_mb, 16, 512));
  FUZZ_CHECK(within(s.slot, 1, 10));
  FUZZ_CHECK(within(s.input.deadzone, 5, 90));
  FUZZ_CHECK(within(s.input.menu_combo, 0, 3));
}

// Reads `text` over the defaults and writes the result back into the same file object.
std::string read_and_write(std::string_view text, const SettingsContext& context) {
  IniFile ini;
  ini.parse(text);
  Settings settings = default_settings(context);
  VersionRecords versions;
  apply_ini(settings, versions, ini, context);
  check_ranges(settings);
  store_ini(settings, versions, ini, context);
  return ini.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FrontendApp app{"orvale2", "Orvale II", "", title_adapters(), 3, "Version", "Choose"};
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const SettingsContext& context :
       {SettingsContext{&title_adapters()[1], nullptr, false}, SettingsContext{&title_adapters()[0], &app, false}}) {
    const std::string once = read_and_write(text, context);
    FUZZ_CHECK(read_and_write(once, context) == once);
  }
  return 0;
}
