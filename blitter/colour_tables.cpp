/*
 * Precomputes products and sums of colour levels, clamped to 31, in rows of a.
 */
#include "blitter/video_ram.h"

#include <algorithm>

namespace vx4k {

ColourTables ColourTables::build() {
  ColourTables t{};
  for (int a = 0; a < 32; ++a) {
    for (int b = 0; b < 64; ++b) {
      // A b of 31 keeps a; larger ones brighten: 20 * 40 / 31 gives 25.
      t.mul_table[a * 64 + b] = uint8_t(std::min(31, a * b / 31));
      t.inv_table[a * 64 + b] = uint8_t(std::min(31, b * (31 - a) / 31));
    }
    for (int b = 0; b < 32; ++b) t.add_table[a * 32 + b] = uint8_t(std::min(31, a + b));
  }
  return t;
}

}  // namespace vx4k
