// The layout the board, the processor core, the generated code and the blitter share for program
// ROM and main RAM: arrays of 64-bit host words, each the big-endian reading of an aligned 8-byte
// group, so guest byte a sits at host byte a ^ 7 and an aligned item of n bytes at a ^ (8 - n).
// Aligned 16- and 32-bit items then need no byte swapping on a little-endian host.
#pragma once

#include <cstdint>
#include <cstring>

namespace vx4k {

// The host byte offset of the aligned item of `size` bytes at guest offset `offset`.
constexpr uint32_t image_offset(uint32_t offset, uint32_t size) { return offset ^ (8 - size); }

template <typename T>
inline T image_load(const uint64_t* image, uint32_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(image) + image_offset(offset, sizeof(T)), sizeof(T));
  return value;
}

template <typename T>
inline void image_store(uint64_t* image, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(image) + image_offset(offset, sizeof(T)), &value, sizeof(T));
}

// The SH-3's physical address space is 29 bits: the top three bits select P0..P4 and the same
// memory answers under every one of them.
constexpr uint32_t kPhysicalAddressMask = 0x1FFFFFFF;
constexpr uint32_t physical_address(uint32_t address) { return address & kPhysicalAddressMask; }

}  // namespace vx4k
