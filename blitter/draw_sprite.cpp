#include "blitter/draw_sprite.h"

namespace vx4k {

namespace draw_detail {
// Instantiated once per group in the generated sources.
template <bool Tinted, bool FlipX, bool Trans>
const DrawGroup& draw_group_of();
}  // namespace draw_detail

namespace {

/// The routine's fields straight from the command words.
DrawJob job_of(const uint16_t (&w)[10], const ClipRect& clip, uint32_t* vram, const ColourTables* tables) {
  return DrawJob{.vram = vram,
                 .tables = tables,
                 .clip = clip,
                 .src_x = w[2] & 0x1FFF,
                 .src_y = w[3] & 0xFFF,
                 .dst_x = int16_t(w[4]),
                 .dst_y = int16_t(w[5]),
                 .width = (w[6] & 0x1FFF) + 1,
                 .height = (w[7] & 0xFFF) + 1,
                 .flip_y = bool((w[0] >> 10) & 1),
                 .s_alpha = (w[1] >> 11) & 31,
                 .d_alpha = (w[1] >> 3) & 31,
                 .tint_r = (w[8] >> 2) & 63,
                 .tint_g = (w[9] >> 10) & 63,
                 .tint_b = (w[9] >> 2) & 63};
}

/// Tints of 32 in all three channels leave the colours as they are.
bool untinted(const uint16_t (&w)[10]) { return (w[8] & 0x00FC) == 32 << 2 && (w[9] & 0xFCFC) == (32 << 10 | 32 << 2); }

/// Full source (src_mode 0, s_alpha 31) plus nothing of the destination (dst_mode 4, d_alpha 31):
/// the blend would return the source unchanged.
bool plain_blend(const uint16_t (&w)[10]) { return (w[0] & 0x77) == 0x04 && (w[1] & 0xF8F8) == 0xF8F8; }

/// The eight groups with (tinted, flip_x, trans) as bits 2, 1 and 0 of the index. The groups are
/// constants of the generated sources; only their addresses are gathered here, before main, so
/// that a draw looks one up without a call or a first-use check.
const std::array<const DrawGroup*, 8> kGroups = {
    &draw_detail::draw_group_of<false, false, false>(), &draw_detail::draw_group_of<false, false, true>(),
    &draw_detail::draw_group_of<false, true, false>(),  &draw_detail::draw_group_of<false, true, true>(),
    &draw_detail::draw_group_of<true, false, false>(),  &draw_detail::draw_group_of<true, false, true>(),
    &draw_detail::draw_group_of<true, true, false>(),   &draw_detail::draw_group_of<true, true, true>()};

}  // namespace

const DrawGroup& draw_group(bool tinted, bool flip_x, bool trans) {
  return *kGroups[size_t(tinted) * 4 + size_t(flip_x) * 2 + size_t(trans)];
}

DrawCommand decode_draw(const uint16_t (&w)[10], const ClipRect& clip, uint32_t* vram, const ColourTables* tables) {
  const DrawJob job = job_of(w, clip, vram, tables);
  const int dst_mode = w[0] & 7, src_mode = (w[0] >> 4) & 7;
  return DrawCommand{.job = job,
                     .dst_mode = dst_mode,
                     .src_mode = src_mode,
                     .trans = bool((w[0] >> 8) & 1),
                     .blend = bool((w[0] >> 9) & 1),
                     .flip_x = bool((w[0] >> 11) & 1),
                     .tinted = !untinted(w),
                     .plain = plain_blend(w)};
}

void draw_sprite(const uint16_t (&w)[10], const ClipRect& clip, uint32_t* vram, const ColourTables& tables) {
  // Only the routine's job is built, and the selection tests the command words themselves. For a
  // small sprite the decoding is a fair share of the draw: each instruction and each store spent
  // here is one the processor cannot spend running ahead into the rows, whose loads and stores
  // miss when sprites are scattered. Tests on the job's fields would read them back over the stores
  // just made, the three tints as one wide load that the store queue cannot forward.
  const DrawJob job = job_of(w, clip, vram, &tables);
  const DrawGroup& group = draw_group(!untinted(w), (w[0] >> 11) & 1, (w[0] >> 8) & 1);
  const bool blend = (w[0] & 0x200) && !plain_blend(w);
  (blend ? group.blend[size_t((w[0] & 7) * 8 + ((w[0] >> 4) & 7))] : group.copy)(job);
}

}  // namespace vx4k
