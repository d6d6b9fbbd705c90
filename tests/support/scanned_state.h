#pragma once
// The sparse parts of a full state the slow way, by reading every tile of video RAM and every
// page of auxiliary RAM: what the program's saves, which know where memory was written, must
// reproduce byte for byte.

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "base/state_io.h"
#include "blitter/ep1c12.h"

namespace vx4k::test {

/// Bitmap of the tiles holding a non-zero pixel, uncompressed and compressed length, then the
/// tiles compressed at level 1.
inline std::vector<uint8_t> scanned_video_section(const uint32_t* vram) {
  std::vector<uint8_t> bitmap(kTileCount / 8), raw;
  for (size_t n = 0; n < kTileCount; ++n) {
    const size_t x = 32 * (n % kTileColumns), y = 32 * (n / kTileColumns);
    bool zero = true;
    for (size_t r = 0; r < 32 && zero; ++r) {
      const uint32_t* row = vram + (y + r) * kVramWidth + x;
      for (int i = 0; i < 32; ++i) zero = zero && row[i] == 0;
    }
    if (zero) continue;
    bitmap[n / 8] |= uint8_t(1u << (n % 8));
    for (size_t r = 0; r < 32; ++r) {
      const auto* row = reinterpret_cast<const uint8_t*>(vram + (y + r) * kVramWidth + x);
      raw.insert(raw.end(), row, row + 128);
    }
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 1) != Z_OK) packed_size = 0;
  StateWriter w;
  w.bytes(bitmap.data(), bitmap.size());
  w.u64(uint64_t(raw.size()));
  w.u64(uint64_t(packed_size));
  w.bytes(packed.data(), packed_size);
  return w.take();
}

/// Count of the 64 KiB pages holding a non-zero word, then each one's number and bytes.
inline std::vector<uint8_t> scanned_aux_section(const std::vector<uint64_t>& aux) {
  constexpr size_t kPageWords = 8192;
  StateWriter pages;
  uint32_t count = 0;
  for (uint32_t page = 0; page < aux.size() / kPageWords; ++page) {
    const uint64_t* words = aux.data() + page * kPageWords;
    bool zero = true;
    for (size_t i = 0; i < kPageWords && zero; ++i) zero = words[i] == 0;
    if (zero) continue;
    ++count;
    pages.u32(page);
    pages.bytes(words, kPageWords * 8);
  }
  StateWriter w;
  w.u32(count);
  w.bytes(pages.data().data(), pages.size());
  return w.take();
}

}  // namespace vx4k::test
