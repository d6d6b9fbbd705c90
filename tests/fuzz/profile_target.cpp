// The profile parser on arbitrary text: a refused profile names its reason (a syntax error with
// its line, or a validation message), and an accepted one holds only values the schema allows,
// each text within its field.
#include <string>
#include <string_view>

#include "frontend/profile.h"
#include "fuzz_check.h"

using namespace vx4k;

namespace {

bool tri_state(int value) { return value == -1 || value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Profile profile;
  if (!parse_profile(text, profile)) {
    FUZZ_CHECK(!profile.error.empty() && profile.error.size() < 256);
    FUZZ_CHECK(profile.error.starts_with("line ") || profile.error == "players must be 1-8" ||
               profile.error == "display.aspect is out of range");
    return 0;
  }
  FUZZ_CHECK(profile.error.empty());
  FUZZ_CHECK(profile.players <= 8);
  FUZZ_CHECK(profile.aspect >= 0 && profile.aspect <= 4);
  FUZZ_CHECK(profile.id.size() < 32 && profile.title.size() < 96 && profile.subtitle.size() < 128);
  FUZZ_CHECK(profile.manufacturer.size() < 96 && profile.year.size() < 16 && profile.rom_hint.size() < 64);
  FUZZ_CHECK(profile.accent.size() < 16);
  FUZZ_CHECK(tri_state(profile.integer_scale));
  for (int feature : profile.features) FUZZ_CHECK(tri_state(feature));
  return 0;
}
