// ROM-set sources from arbitrary zip bytes: the archive is written where a user's set would be,
// then checked and, where the check passes, loaded for every title.
#include "fuzz_check.h"
#include "romset_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path archive = vx4k::fuzz::scratch_folder() / "set.zip";
  vx4k::fuzz::write_bytes(archive, data, size);
  vx4k::fuzz::check_and_load_every_title(archive.string());
  return 0;
}
