// CRC-32 as zip archives, PNG chunks and the state containers use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vx4k {

// Continues `crc` (0 to start) over `size` bytes at `data`.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);
inline uint32_t crc32_of(const void* data, size_t size) { return crc32_update(0, data, size); }

}  // namespace vx4k
