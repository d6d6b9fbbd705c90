/*
 * Runs each title's check on one source and loads it only if the check passes; a failed check
 * moves on to the next title, and a broken expectation aborts.
 */
#include "romset_checks.h"

#include "board/romset.h"
#include "board/titles.h"
#include "fuzz_check.h"

namespace vx4k::fuzz {

void check_and_load_every_title(const std::string& path) {
  for (int title = 0; title < kTitleCount; ++title) {
    // A marker text shows whether check_set wrote to it: a failure must replace it, a pass must
    // leave it alone.
    std::string error = "untouched";
    const TitleDef* other = nullptr;
    std::vector<UnverifiedFile> unverified;
    if (!check_set(title, path, error, &other, &unverified)) {
      FUZZ_CHECK(!error.empty() && error != "untouched");
      continue;
    }
    FUZZ_CHECK(error == "untouched");
    RomSet set;
    std::string load_error;
    if (load_set(title, path, set, load_error)) {
      FUZZ_CHECK(set.title_index == title);
      FUZZ_CHECK(set.program_words.size() == kProgramRegionSize / 8);
      FUZZ_CHECK(set.nand_image.size() == kNandRegionSize && set.sound_rom.size() == kSoundRegionSize);
    } else {
      // After a passed check, a load may fail only over reading or opening a file.
      FUZZ_CHECK(load_error.starts_with("cannot read ") || load_error.starts_with("cannot open "));
      FUZZ_CHECK(set.program_words.empty() && set.nand_image.empty() && set.sound_rom.empty());
      FUZZ_CHECK(set.fingerprint == 0);
    }
  }
}

}  // namespace vx4k::fuzz
