#include "base/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace vx4k {

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
  // zlib takes 32-bit lengths: larger spans go in pieces.
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (size > 0) {
    const size_t piece = std::min<size_t>(size, 1u << 30);
    value = ::crc32(value, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace vx4k
