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

bool is_tinted(int tint_r, int tint_g, int tint_b) { return !(tint_r == 32 && tint_g == 32 && tint_b == 32); }

/// Full source plus nothing of the destination: the blend would return the source unchanged.
bool is_plain(int dst_mode, int src_mode, int s_alpha, int d_alpha) {
  return src_mode == 0 && s_alpha == 31 && dst_mode == 4 && d_alpha == 31;
}

}  // namespace

const DrawGroup& draw_group(bool tinted, bool flip_x, bool trans) {
  using draw_detail::draw_group_of;
  static const std::array<const DrawGroup*, 8> groups = {
      &draw_group_of<false, false, false>(), &draw_group_of<false, false, true>(),
      &draw_group_of<false, true, false>(),  &draw_group_of<false, true, true>(),
      &draw_group_of<true, false, false>(),  &draw_group_of<true, false, true>(),
      &draw_group_of<true, true, false>(),   &draw_group_of<true, true, true>()};
  return *groups[size_t(tinted) * 4 + size_t(flip_x) * 2 + size_t(trans)];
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
                     .tinted = is_tinted(job.tint_r, job.tint_g, job.tint_b),
                     .plain = is_plain(dst_mode, src_mode, job.s_alpha, job.d_alpha)};
}

void draw_sprite(const uint16_t (&w)[10], const ClipRect& clip, uint32_t* vram, const ColourTables& tables) {
  // Only the routine's job is built, and the selection tests values still in registers. For a
  // small sprite the decoding is a fair share of the draw: each instruction spent here is one the
  // processor cannot spend running ahead into the rows, whose loads miss when sprites are scattered.
  // Read back from the job instead, the three tints came as one wide load over separate stores,
  // which the store queue cannot forward.
  const DrawJob job = job_of(w, clip, vram, &tables);
  const int dst_mode = w[0] & 7, src_mode = (w[0] >> 4) & 7;
  const int s_alpha = (w[1] >> 11) & 31, d_alpha = (w[1] >> 3) & 31;
  const int tint_r = (w[8] >> 2) & 63, tint_g = (w[9] >> 10) & 63, tint_b = (w[9] >> 2) & 63;
  const bool blend = ((w[0] >> 9) & 1) && !is_plain(dst_mode, src_mode, s_alpha, d_alpha);
  const DrawGroup& group = draw_group(is_tinted(tint_r, tint_g, tint_b), (w[0] >> 11) & 1, (w[0] >> 8) & 1);
  (blend ? group.blend[size_t(dst_mode * 8 + src_mode)] : group.copy)(job);
}

}  // namespace vx4k
