#pragma once
// How long the real blitter stays busy with a command list, in nanoseconds. The game polls the
// busy flag, so these figures pace it; they are exact integer formulas, not estimates to tune.

#include <cstdint>

#include "blitter/video_ram.h"

namespace vx4k::busy_model {

/// 32-pixel blocks touched by `length` pixels starting at block offset `offset` (0-31), counted
/// 32 pixels at a time: every full run starting off a block boundary touches two blocks.
constexpr uint32_t seg(uint32_t offset, uint32_t length) {
  const uint32_t full = length / 32, rest = length % 32;
  return full * (offset > 0 ? 2 : 1) + (rest > 0 ? 1 + (rest + offset > 32 ? 1 : 0) : 0);
}

/// Words that an upload of `width` x `height` pixels moves over the bus, turned into time.
constexpr uint64_t upload_ns(uint32_t width, uint32_t height) {
  const uint32_t v = 2 * width * height + 16;
  return 4 * (uint64_t(v & 0x1FFFFFFC) + (v >> 2));
}

/// Commands that cost no drawing still fill a 64-byte burst; each full burst costs 700 ns.
constexpr uint64_t charge_burst(uint16_t& burst_bytes, uint16_t bytes) {
  burst_bytes = uint16_t(burst_bytes + bytes);
  if (burst_bytes <= 63) return 0;
  burst_bytes = uint16_t(burst_bytes - 64);
  return 700;
}

/// The cost of one draw under `clip`, or the burst charge when the draw is off the clip. The
/// hardware works on 16-bit positions, so negative destinations count as far off to the right.
constexpr uint64_t draw_ns(const uint16_t (&w)[10], const ClipRect& clip, uint16_t& burst_bytes) {
  const uint32_t dst_x = w[4], dst_y = w[5];
  const uint32_t x_end = (dst_x + (w[6] & 0x1FFFu)) & 0xFFFF;
  const uint32_t y_end = (dst_y + (w[7] & 0xFFFu)) & 0xFFFF;
  if (int32_t(dst_x) > clip.max_x || int32_t(x_end) < clip.min_x || int32_t(dst_y) > clip.max_y ||
      int32_t(y_end) < clip.min_y)
    return charge_burst(burst_bytes, 20);
  burst_bytes = 0;
  auto max16 = [](uint32_t a, int32_t b) { return a > uint16_t(b) ? uint16_t(a) : uint16_t(b); };
  auto min16 = [](uint32_t a, int32_t b) { return a < uint16_t(b) ? uint16_t(a) : uint16_t(b); };
  const uint16_t x0 = max16(dst_x, clip.min_x), y0 = max16(dst_y, clip.min_y);
  const uint16_t x1 = min16(x_end, clip.max_x), y1 = min16(y_end, clip.max_y);
  const uint16_t width = uint16_t(x1 - x0 + 1), height = uint16_t(y1 - y0 + 1);
  // The width widened to whole groups of four pixels.
  const uint16_t aligned_width = uint16_t(x1 - (x0 & ~3u) + (~x1 & 3u) + 1);
  const uint16_t src_blocks = uint16_t(seg(w[2] & 31u, width) * seg(w[3] & 31u, height));
  const uint16_t dst_blocks = uint16_t(seg(x0 & 31u, width) * seg(y0 & 31u, height));
  return 13 * (12 + 31 * uint64_t(dst_blocks) + 6 * uint64_t(src_blocks) + uint64_t(aligned_width) * height / 2 +
               uint64_t(width) * height / 4);
}

/// The list's total: its accumulated time plus a refresh surcharge of 2160 ns per 63.6 us.
constexpr uint64_t list_duration(uint64_t n) { return n + 2160 * (n / 63600); }

}  // namespace vx4k::busy_model
