#include "base/emu_time.h"

#include <cmath>

namespace vx4k {

EmuTime EmuTime::from_hz(double hz) {
  if (!(hz > 0)) return never();
  if (hz > 1) {
    // Whole frequencies divide exactly, so clocks give the same period as cycle counts do.
    if (hz == std::floor(hz) && hz < 9.0e18) {
      return {0, kAttosPerSecond / static_cast<int64_t>(hz)};
    }
    return {0, static_cast<int64_t>(1e18 / hz)};
  }
  const double period = 1.0 / hz;
  const double whole = std::floor(period);
  if (whole >= kNeverSeconds) return never();
  return {static_cast<int32_t>(whole), static_cast<int64_t>((period - whole) * 1e18)};
}

}  // namespace vx4k
