#include "blitter/draw_sprite.h"

namespace vx4k {

namespace draw_detail {
// Instantiated once per group in the generated sources.
template <bool Tinted, bool FlipX, bool Trans>
const DrawGroup& draw_group_of();
}  // namespace draw_detail

namespace {

template <bool Tinted>
const DrawGroup& group_for(bool flip_x, bool trans) {
  using draw_detail::draw_group_of;
  if (flip_x) return trans ? draw_group_of<Tinted, true, true>() : draw_group_of<Tinted, true, false>();
  return trans ? draw_group_of<Tinted, false, true>() : draw_group_of<Tinted, false, false>();
}

}  // namespace

const DrawGroup& draw_group(bool tinted, bool flip_x, bool trans) {
  return tinted ? group_for<true>(flip_x, trans) : group_for<false>(flip_x, trans);
}

DrawCommand decode_draw(const uint16_t (&w)[10], const ClipRect& clip, uint32_t* vram, const ColourTables* tables) {
  // The fields the selection tests are worked out in locals. Tested after being stored, the three
  // tints were read back as one wide word spanning two stores, which the processor cannot forward
  // from its store queue; that wait cost a small sprite more than the rest of its decoding.
  const int dst_mode = w[0] & 7, src_mode = (w[0] >> 4) & 7;
  const int s_alpha = (w[1] >> 11) & 31, d_alpha = (w[1] >> 3) & 31;
  const int tint_r = (w[8] >> 2) & 63, tint_g = (w[9] >> 10) & 63, tint_b = (w[9] >> 2) & 63;
  DrawCommand c{};
  c.dst_mode = dst_mode;
  c.src_mode = src_mode;
  c.trans = (w[0] >> 8) & 1;
  c.blend = (w[0] >> 9) & 1;
  c.flip_x = (w[0] >> 11) & 1;
  DrawJob& j = c.job;
  j.vram = vram;
  j.tables = tables;
  j.clip = clip;
  j.flip_y = (w[0] >> 10) & 1;
  j.s_alpha = s_alpha;
  j.d_alpha = d_alpha;
  j.src_x = w[2] & 0x1FFF;
  j.src_y = w[3] & 0xFFF;
  j.dst_x = int16_t(w[4]);
  j.dst_y = int16_t(w[5]);
  j.width = (w[6] & 0x1FFF) + 1;
  j.height = (w[7] & 0xFFF) + 1;
  j.tint_r = tint_r;
  j.tint_g = tint_g;
  j.tint_b = tint_b;
  c.tinted = !(tint_r == 32 && tint_g == 32 && tint_b == 32);
  // Full source plus nothing of the destination: the blend would return the source unchanged.
  c.plain = src_mode == 0 && s_alpha == 31 && dst_mode == 4 && d_alpha == 31;
  return c;
}

void draw_sprite(const uint16_t (&words)[10], const ClipRect& clip, uint32_t* vram, const ColourTables& tables) {
  const DrawCommand c = decode_draw(words, clip, vram, &tables);
  const DrawGroup& group = draw_group(c.tinted, c.flip_x, c.trans);
  if (c.plain || !c.blend)
    group.copy(c.job);
  else
    group.blend[size_t(c.dst_mode * 8 + c.src_mode)](c.job);
}

}  // namespace vx4k
