#include "crc_forge.h"

#include <zlib.h>

#include <array>

namespace vx4k {

// The reflected CRC-32 register can be run backwards: the top byte of each table entry is unique,
// so the table index of a step can be read off the register after it.

namespace {

struct Tables {
  std::array<uint32_t, 256> forward{};
  std::array<uint8_t, 256> index_of_top_byte{};
};

const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.forward[i] = c;
      t.index_of_top_byte[c >> 24] = static_cast<uint8_t>(i);
    }
    return t;
  }();
  return t;
}

uint32_t step_back(uint32_t after, uint8_t byte) {
  const Tables& t = tables();
  uint8_t index = t.index_of_top_byte[after >> 24];
  return ((after ^ t.forward[index]) << 8) | static_cast<uint8_t>(index ^ byte);
}

}  // namespace

void force_crc32(uint8_t* data, size_t size, size_t patch_at, uint32_t target) {
  // Register before the patch, running forwards with zlib.
  uint32_t before = ~static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(patch_at)));
  // Register wanted after the patch, running backwards from the final value.
  uint32_t wanted = ~target;
  for (size_t i = size; i > patch_at + 4; --i) wanted = step_back(wanted, data[i - 1]);
  // Four zero-byte steps backwards undo the mixing; what is left must be the patch XOR the register before it.
  for (int k = 0; k < 4; ++k) wanted = step_back(wanted, 0);
  uint32_t patch = wanted ^ before;
  for (int k = 0; k < 4; ++k) data[patch_at + k] = static_cast<uint8_t>(patch >> (8 * k));
}

}  // namespace vx4k
