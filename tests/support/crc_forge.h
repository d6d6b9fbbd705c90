#pragma once
#include <cstddef>
#include <cstdint>

namespace vx4k {

// Rewrites data[patch_at .. patch_at+4) so that the zlib CRC-32 of the whole buffer becomes `target`.
void force_crc32(uint8_t* data, size_t size, size_t patch_at, uint32_t target);

}  // namespace vx4k
