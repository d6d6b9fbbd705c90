#pragma once
// What every ROM source must give, whatever its contents: a check that fails says why, a load
// that fails leaves no set behind, and a load that succeeds fills every region.
#include <string>

namespace vx4k::fuzz {

// Checks and, when the check passes, loads the source at `path` for each title.
void check_and_load_every_title(const std::string& path);

}  // namespace vx4k::fuzz
