#pragma once
// The draw command: a rectangle of video RAM copied to another place in video RAM with optional
// flipping, transparency, tinting and blending. Every combination of options that matters inside
// the pixel loop has its own routine, chosen once per draw.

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

DrawCommand decode_draw(const uint16_t (&words)[10], const ClipRect& clip, uint32_t* vram, const ColourTables& tables);

}  // namespace vx4k
