#pragma once
// Video RAM geometry, pixel format, clip rectangles and the colour tables of the EP1C12 blitter.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx4k {

inline constexpr int kVramWidth = 8192;
inline constexpr int kVramHeight = 4096;
inline constexpr size_t kVramPixels = size_t{kVramWidth} * kVramHeight;

/// A pixel is 0x00RRGGBB with a 5-bit value in the top bits of each channel byte, plus this flag.
/// Draws that honour transparency skip source pixels without it.
inline constexpr uint32_t kOpaque = 1u << 29;

constexpr int red_of(uint32_t p) { return (p >> 19) & 31; }
constexpr int green_of(uint32_t p) { return (p >> 11) & 31; }
constexpr int blue_of(uint32_t p) { return (p >> 3) & 31; }
constexpr uint32_t make_pixel(int r, int g, int b) {
  return (uint32_t(r) << 19) | (uint32_t(g) << 11) | (uint32_t(b) << 3);
}

/// A list's 16-bit pixel (opaque flag in bit 15, then 5:5:5 red, green, blue) as a video RAM pixel.
constexpr uint32_t upload_pixel(uint16_t w) {
  return (uint32_t(w & 0x8000) << 14) | make_pixel((w >> 10) & 31, (w >> 5) & 31, w & 31);
}

/// Inclusive bounds. They are plain signed values: a window clip may reach past video RAM.
struct ClipRect {
  int32_t min_x, max_x, min_y, max_y;
  friend bool operator==(const ClipRect&, const ClipRect&) = default;
};

inline constexpr ClipRect kFullClip{0, kVramWidth - 1, 0, kVramHeight - 1};

/// The 320 x 240 screen at clip origin (cx, cy) with a 32-pixel margin on each side. The sums wrap
/// like the 32-bit hardware adders do.
constexpr ClipRect window_clip(uint32_t cx, uint32_t cy) {
  return {int32_t(cx - 32u), int32_t(cx + 351u), int32_t(cy - 32u), int32_t(cy + 271u)};
}

/// Lookup tables for every product and sum of 5- and 6-bit channel values the draws need.
struct ColourTables {
  std::array<uint8_t, 32 * 64> mul_table;  ///< [a][b] = min(31, a*b/31)
  std::array<uint8_t, 32 * 64> inv_table;  ///< [a][b] = min(31, b*(31-a)/31): b scaled by (1 - a)
  std::array<uint8_t, 32 * 32> add_table;  ///< [a][b] = min(31, a+b)

  static ColourTables build();
};

}  // namespace vx4k
