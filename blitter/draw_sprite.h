#pragma once
// The draw command: a rectangle of video RAM copied to another place in video RAM with optional
// flipping, transparency, tinting and blending. Every combination of options that matters inside
// the pixel loop has its own routine, chosen once per draw.

#include <algorithm>
#include <array>
#include <cstdint>

#include "blitter/video_ram.h"

namespace vx4k {

/// Everything a routine needs, decoded from a draw command.
struct DrawJob {
  uint32_t* vram;
  const ColourTables* tables;
  ClipRect clip;
  int src_x, src_y;   ///< 0-8191, 0-4095
  int dst_x, dst_y;   ///< signed 16-bit
  int width, height;  ///< 1-8192, 1-4096
  bool flip_y;
  int s_alpha, d_alpha;        ///< 0-31, read by the blending routines only
  int tint_r, tint_g, tint_b;  ///< 0-63, read by the tinting routines only
};

/// The part of a draw left after clipping: destination rows [first_row, rows_end) and `count`
/// columns from first_col, all relative to the destination's top-left corner.
struct DrawSpan {
  int first_row, rows_end, first_col, count;
};

/// Clips against the draw's clip and, beyond that, against video RAM itself: a window clip may
/// reach past the edges, and the pixels it would let through there are dropped.
inline bool clip_span(const DrawJob& j, DrawSpan& s) {
  // A source rectangle that would cross column 8191 draws nothing.
  if (((j.src_x + j.width - 1) & 0x1FFF) < j.src_x) return false;
  const int min_x = std::max(j.clip.min_x, kFullClip.min_x);
  const int max_x = std::min(j.clip.max_x, kFullClip.max_x);
  const int min_y = std::max(j.clip.min_y, kFullClip.min_y);
  const int max_y = std::min(j.clip.max_y, kFullClip.max_y);
  if (min_x > max_x || min_y > max_y) return false;
  s.rows_end = max_y < j.dst_y + j.height ? max_y + 1 - j.dst_y : j.height;
  s.first_row = j.dst_y < min_y ? min_y - j.dst_y : 0;
  if (s.first_row >= s.rows_end) return false;
  s.first_col = j.dst_x < min_x ? min_x - j.dst_x : 0;
  const int cols_end = max_x < j.dst_x + j.width ? max_x - j.dst_x + 1 : j.width;
  s.count = cols_end - s.first_col;
  return s.count > 0;
}

using DrawRoutine = void (*)(const DrawJob&);

/// The routines of one (tinted, flip_x, trans) combination: the non-blending copy and the blends
/// indexed by dst_mode * 8 + src_mode.
struct DrawGroup {
  DrawRoutine copy;
  std::array<DrawRoutine, 64> blend;
};

const DrawGroup& draw_group(bool tinted, bool flip_x, bool trans);

/// Decodes the ten command words and draws under `clip`. Pixels that would land outside video RAM
/// (possible when a window clip reaches past its edges) are clipped away, never wrapped.
void draw_sprite(const uint16_t (&words)[10], const ClipRect& clip, uint32_t* vram, const ColourTables& tables);

/// The decoded command, exposed for the list executor's callers and for tests.
struct DrawCommand {
  DrawJob job;
  int dst_mode, src_mode;
  bool trans, blend, flip_x, tinted, plain;
};

/// `vram` and `tables` are only stored in the job; they may be null when only the geometry counts.
DrawCommand decode_draw(const uint16_t (&words)[10], const ClipRect& clip, uint32_t* vram, const ColourTables* tables);

}  // namespace vx4k
