#pragma once
// The one template behind every drawing routine. Options that would otherwise be tested per pixel
// (tint, horizontal mirroring, transparency, the two blend factors) are template parameters, so
// each instance's pixel loop tests at most the opaque flag.
//
// Included only by the generated per-group sources, which instantiate `draw_group_of` for one
// (tinted, flip_x, trans) combination each, so the 520 routines compile in parallel pieces.

#include <algorithm>
#include <cstring>
#include <utility>

#include "blitter/draw_sprite.h"

namespace vx4k::draw_detail {

inline constexpr int kNoBlend = -1;

/// Blend factor 7 computes exactly what factor 3 does; those table entries share one routine.
constexpr int shared_mode(int mode) { return mode == 7 ? 3 : mode; }

/// The part of a draw left after clipping: destination rows [first_row, rows_end) and `count`
/// columns from first_col, all relative to the destination's top-left corner.
struct Span {
  int first_row, rows_end, first_col, count;
};

/// Clips against the draw's clip and, beyond that, against video RAM itself: a window clip may
/// reach past the edges, and the pixels it would let through there are dropped.
inline bool clip_span(const DrawJob& j, Span& s) {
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

/// The colour work for one pixel. `P` is the source pixel, `Q` the destination pixel.
template <bool Tinted, bool Trans, int SrcMode, int DstMode>
class PixelStep {
 public:
  static constexpr bool kBlend = SrcMode != kNoBlend;

  explicit PixelStep(const DrawJob& j) : t_(*j.tables) {
    if constexpr (Tinted) {
      for (int s = 0; s < 32; ++s) {
        tint_[0][s] = t_.mul_table[s * 64 + j.tint_r];
        tint_[1][s] = t_.mul_table[s * 64 + j.tint_g];
        tint_[2][s] = t_.mul_table[s * 64 + j.tint_b];
        tinted_pixel_[0][s] = make_pixel(tint_[0][s], 0, 0);
        tinted_pixel_[1][s] = make_pixel(0, tint_[1][s], 0);
        tinted_pixel_[2][s] = make_pixel(0, 0, tint_[2][s]);
      }
    }
    if constexpr (kBlend) {
      s_row_ = (SrcMode == 4 ? t_.inv_table.data() : t_.mul_table.data()) + j.s_alpha * 64;
      d_row_ = (DstMode == 4 ? t_.inv_table.data() : t_.mul_table.data()) + j.d_alpha * 64;
    }
  }

  uint32_t operator()(uint32_t p, uint32_t q) const {
    const uint32_t flag = Trans ? kOpaque : (p & kOpaque);
    if constexpr (!kBlend && !Tinted) {
      return p;
    } else if constexpr (!kBlend) {
      return tinted_pixel_[0][red_of(p)] | tinted_pixel_[1][green_of(p)] | tinted_pixel_[2][blue_of(p)] | flag;
    } else {
      return make_pixel(channel(0, red_of(p), red_of(q)), channel(1, green_of(p), green_of(q)),
                        channel(2, blue_of(p), blue_of(q))) |
             flag;
    }
  }

 private:
  int channel(int c, int s, int d) const {
    if constexpr (Tinted) s = tint_[c][s];
    return t_.add_table[term<SrcMode>(s_row_, s, s, d) * 32 + term<DstMode>(d_row_, d, s, d)];
  }

  /// A blend term of `v` (the source value for the source term, the destination value for
  /// the destination term): scaled by the alpha value, by S or D, by their inverses, or kept.
  template <int Mode>
  int term(const uint8_t* alpha_row, int v, int s, int d) const {
    if constexpr (Mode == 0 || Mode == 4)
      return alpha_row[v];
    else if constexpr (Mode == 1)
      return t_.mul_table[s * 64 + v];
    else if constexpr (Mode == 2)
      return t_.mul_table[d * 64 + v];
    else if constexpr (Mode == 3)
      return v;
    else if constexpr (Mode == 5)
      return t_.inv_table[s * 64 + v];
    else
      return t_.inv_table[d * 64 + v];
  }

  const ColourTables& t_;
  uint8_t tint_[3][32]{};
  uint32_t tinted_pixel_[3][32]{};
  const uint8_t* s_row_ = nullptr;
  const uint8_t* d_row_ = nullptr;
};

/// Copies `n` pixels with the result of reading and writing them one by one from the left: when
/// the destination starts inside the source run, the pixels already written are read again, so
/// the first (dst - src) pixels repeat.
inline void copy_in_order(const uint32_t* src, uint32_t* dst, int n) {
  if (dst > src && dst < src + n) {
    const int step = int(dst - src);
    for (int k = 0; k < n; k += step) std::memcpy(dst + k, src + k, size_t(std::min(step, n - k)) * sizeof(uint32_t));
  } else {
    std::memmove(dst, src, size_t(n) * sizeof(uint32_t));
  }
}

/// One destination row, left to right, each source pixel read just before its destination pixel
/// is written; the compiler keeps that order where the two overlap. A copy skips transparent
/// pixels by selecting the old destination value, which vectorises and costs less than a
/// mispredicted branch; a blend is dearer than the branch, so it branches over them.
template <bool FlipX, bool Trans, class Step>
inline void draw_row(const uint32_t* src, uint32_t* dst, int n, const Step& step) {
  constexpr int dir = FlipX ? -1 : 1;
  for (int i = 0; i < n; ++i) {
    const uint32_t p = src[dir * i];
    if constexpr (Trans && Step::kBlend) {
      if (!(p & kOpaque)) continue;
    }
    const uint32_t q = dst[i];
    const uint32_t r = step(p, q);
    dst[i] = (Step::kBlend || !Trans || (p & kOpaque)) ? r : q;
  }
}

template <bool Tinted, bool FlipX, bool Trans, int SrcMode, int DstMode>
void draw_routine(const DrawJob& j) {
  Span s;
  if (!clip_span(j, s)) return;
  const PixelStep<Tinted, Trans, SrcMode, DstMode> step(j);
  constexpr bool plain_copy = !Tinted && SrcMode == kNoBlend;
  for (int r = s.first_row; r < s.rows_end; ++r) {
    const int sy = (j.flip_y ? j.src_y + j.height - 1 - r : j.src_y + r) & (kVramHeight - 1);
    const int sx = FlipX ? j.src_x + j.width - 1 - s.first_col : j.src_x + s.first_col;
    const uint32_t* src = j.vram + size_t(sy) * kVramWidth + size_t(sx);
    uint32_t* dst = j.vram + size_t(j.dst_y + r) * kVramWidth + size_t(j.dst_x + s.first_col);
    if constexpr (plain_copy && !Trans && !FlipX) {
      copy_in_order(src, dst, s.count);
    } else {
      draw_row<FlipX, Trans>(src, dst, s.count, step);
    }
  }
}

template <bool Tinted, bool FlipX, bool Trans, size_t... Index>
constexpr DrawGroup make_group(std::index_sequence<Index...>) {
  return {&draw_routine<Tinted, FlipX, Trans, kNoBlend, kNoBlend>,
          {&draw_routine<Tinted, FlipX, Trans, shared_mode(Index % 8), shared_mode(Index / 8)>...}};
}

template <bool Tinted, bool FlipX, bool Trans>
const DrawGroup& draw_group_of() {
  static constexpr DrawGroup group = make_group<Tinted, FlipX, Trans>(std::make_index_sequence<64>());
  return group;
}

}  // namespace vx4k::draw_detail
