#pragma once
// The one template behind every drawing routine. Options that would otherwise be tested per pixel
// (tint, horizontal mirroring, transparency, the two blend factors) are template parameters, so
// each instance's pixel loop tests at most the opaque flag.
//
// Included only by the generated per-group sources, which instantiate `draw_group_of` for one
// (tinted, flip_x, trans) combination each, so the 520 routines compile in parallel pieces.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "blitter/draw_sprite.h"

namespace vx4k::draw_detail {

inline constexpr int kNoBlend = -1;

/// Blend factor 7 computes exactly what factor 3 does; those table entries share one routine.
constexpr int shared_mode(int mode) { return mode == 7 ? 3 : mode; }

/// Eight pixels' worth of channel values at a time, in the 128-bit registers every x86-64 host
/// has. Red and blue of four pixels share one vector (16-bit lanes: blue, red, blue, red, ...),
/// and the greens of all eight pixels fill another, so no lane is wasted.
namespace lanes {

using u32x4 = uint32_t __attribute__((vector_size(16)));
using u16x8 = uint16_t __attribute__((vector_size(16)));
using i16x8 = int16_t __attribute__((vector_size(16)));

inline u32x4 load(const uint32_t* p) {
  u32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(uint32_t* p, u32x4 v) { std::memcpy(p, &v, sizeof v); }
inline u32x4 reversed(u32x4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

inline u16x8 splat(int v) { return u16x8{} + uint16_t(v); }
inline u16x8 red_blue(u32x4 p) { return u16x8((p >> 3) & 0x001F001Fu); }
inline u16x8 greens(u32x4 lo, u32x4 hi) { return u16x8(((lo >> 11) & 0x1Fu) | ((hi << 5) & 0x1F0000u)); }
inline u32x4 from_red_blue(u16x8 rb) { return u32x4(rb) << 3; }
inline u32x4 low_greens(u16x8 g) { return (u32x4(g) << 11) & 0xF800u; }
inline u32x4 high_greens(u16x8 g) { return (u32x4(g) >> 5) & 0xF800u; }

inline u16x8 min31(u16x8 v) {
  const i16x8 s = i16x8(v), limit = i16x8{} + 31;
  return u16x8(s > limit ? limit : s);
}

/// floor(x / 31) for x = a * b is ((x * 33 + 32) >> 10) exactly while x < 992, and at least 31
/// up to x = 1984, all in 16 bits; `factor33` is b * 33. So min(31, result) matches the
/// multiply table for every a < 32, b < 64.
inline u16x8 scale(u16x8 a, u16x8 factor33) { return u16x8(a * factor33 + 32) >> 10; }
inline u16x8 mul(u16x8 a, u16x8 b) { return scale(a * b, splat(33)); }

}  // namespace lanes

/// The colour work for one pixel, and for eight pixels at once where the draw has colour work.
/// `P` is the source pixel, `Q` the destination pixel.
template <bool Tinted, bool Trans, int SrcMode, int DstMode>
class PixelStep {
 public:
  static constexpr bool kBlend = SrcMode != kNoBlend;
  /// Plain copies move whole pixels; everything else has channel work worth doing in lanes.
  static constexpr bool kLanes = kBlend || Tinted;

  explicit PixelStep(const DrawJob& j) : t_(*j.tables) {
    if constexpr (Tinted) {
      // Rows of the multiply table: a tint is the table's second operand.
      tint_[0] = j.tint_r;
      tint_[1] = j.tint_g;
      tint_[2] = j.tint_b;
      const uint32_t rb = uint32_t(j.tint_b * 33) | uint32_t(j.tint_r * 33) << 16;
      tint_rb33_ = lanes::u16x8(lanes::u32x4{} + rb);
      tint_g33_ = lanes::splat(j.tint_g * 33);
    }
    if constexpr (kBlend) {
      s_row_ = (SrcMode == 4 ? t_.inv_table.data() : t_.mul_table.data()) + j.s_alpha * 64;
      d_row_ = (DstMode == 4 ? t_.inv_table.data() : t_.mul_table.data()) + j.d_alpha * 64;
      s_alpha33_ = lanes::splat((SrcMode == 4 ? 31 - j.s_alpha : j.s_alpha) * 33);
      d_alpha33_ = lanes::splat((DstMode == 4 ? 31 - j.d_alpha : j.d_alpha) * 33);
    }
  }

  uint32_t operator()(uint32_t p, uint32_t q) const {
    const uint32_t flag = Trans ? kOpaque : (p & kOpaque);
    if constexpr (!kBlend && !Tinted) {
      return p;
    } else if constexpr (!kBlend) {
      return make_pixel(tinted(0, red_of(p)), tinted(1, green_of(p)), tinted(2, blue_of(p))) | flag;
    } else {
      return make_pixel(channel(0, red_of(p), red_of(q)), channel(1, green_of(p), green_of(q)),
                        channel(2, blue_of(p), blue_of(q))) |
             flag;
    }
  }

  /// Pixels p0 (four) then p1 (four) over q0, q1; the results replace q0 and q1. A transparent
  /// source pixel under `Trans` leaves its destination value as it was.
  void operator()(lanes::u32x4 p0, lanes::u32x4 p1, lanes::u32x4& q0, lanes::u32x4& q1) const {
    using namespace lanes;
    const u16x8 rb0 = lanes_of(red_blue(p0), red_blue(q0), tint_rb33_);
    const u16x8 rb1 = lanes_of(red_blue(p1), red_blue(q1), tint_rb33_);
    const u16x8 g = lanes_of(greens(p0, p1), greens(q0, q1), tint_g33_);
    q0 = finish(p0, q0, from_red_blue(rb0) | low_greens(g));
    q1 = finish(p1, q1, from_red_blue(rb1) | high_greens(g));
  }

 private:
  int tinted(int c, int s) const { return t_.mul_table[s * 64 + tint_[c]]; }

  int channel(int c, int s, int d) const {
    if constexpr (Tinted) s = tinted(c, s);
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

  /// The same channel work on lanes of source values `s` and destination values `d`.
  lanes::u16x8 lanes_of(lanes::u16x8 s, lanes::u16x8 d, lanes::u16x8 tint33) const {
    using namespace lanes;
    if constexpr (Tinted) s = min31(scale(s, tint33));
    if constexpr (!kBlend) {
      return s;
    } else {
      return min31(lane_term<SrcMode>(s_alpha33_, s, s, d) + lane_term<DstMode>(d_alpha33_, d, s, d));
    }
  }

  template <int Mode>
  static lanes::u16x8 lane_term(lanes::u16x8 alpha33, lanes::u16x8 v, lanes::u16x8 s, lanes::u16x8 d) {
    using namespace lanes;
    if constexpr (Mode == 0 || Mode == 4)
      return scale(v, alpha33);
    else if constexpr (Mode == 1)
      return mul(s, v);
    else if constexpr (Mode == 2)
      return mul(d, v);
    else if constexpr (Mode == 3)
      return v;
    else if constexpr (Mode == 5)
      return mul(splat(31) - s, v);
    else
      return mul(splat(31) - d, v);
  }

  /// The opaque flag, and under `Trans` the old destination for transparent sources.
  static lanes::u32x4 finish(lanes::u32x4 p, lanes::u32x4 q, lanes::u32x4 r) {
    if constexpr (Trans) {
      const lanes::u32x4 opaque = lanes::u32x4((p & kOpaque) != 0);
      return ((r | kOpaque) & opaque) | (q & ~opaque);
    } else {
      return r | (p & kOpaque);
    }
  }

  const ColourTables& t_;
  int tint_[3]{};
  const uint8_t* s_row_ = nullptr;
  const uint8_t* d_row_ = nullptr;
  lanes::u16x8 tint_rb33_{}, tint_g33_{}, s_alpha33_{}, d_alpha33_{};
};

/// Copies `n` pixels with the result of reading and writing them one by one from the left: when
/// the destination starts inside the source run, the pixels already written are read again, so
/// the first (dst - src) pixels repeat.
inline void copy_in_order(const uint32_t* src, uint32_t* dst, int n) {
  if (n <= 16 && (dst + n <= src || src + n <= dst)) {
    // Short rows are common (small sprites); a call into the library costs more than them.
    int i = 0;
    for (; i + 4 <= n; i += 4) lanes::store(dst + i, lanes::load(src + i));
    for (; i < n; ++i) dst[i] = src[i];
  } else if (dst > src && dst < src + n) {
    const int step = int(dst - src);
    for (int k = 0; k < n; k += step) std::memcpy(dst + k, src + k, size_t(std::min(step, n - k)) * sizeof(uint32_t));
  } else {
    std::memmove(dst, src, size_t(n) * sizeof(uint32_t));
  }
}

/// Copies 4 to 8 pixels (`UpToEight`) or 8 to 16 pixels that share none with the destination, in
/// two or four 16-byte moves; where `n` is not a multiple of four the last move overlaps the one
/// before it.
template <bool UpToEight>
inline void copy_apart(const uint32_t* src, uint32_t* dst, int n) {
  using lanes::load, lanes::store;
  if constexpr (UpToEight) {
    const lanes::u32x4 head = load(src), tail = load(src + n - 4);
    store(dst, head);
    store(dst + n - 4, tail);
  } else {
    const lanes::u32x4 a = load(src), b = load(src + 4), c = load(src + n - 8), d = load(src + n - 4);
    store(dst, a);
    store(dst + 4, b);
    store(dst + n - 8, c);
    store(dst + n - 4, d);
  }
}

/// Whether the `n` source pixels read from `src` (leftwards under `FlipX`) share any pixel with
/// the `n` destination pixels from `dst`.
template <bool FlipX>
inline bool runs_overlap(const uint32_t* src, const uint32_t* dst, int n) {
  const uintptr_t s = reinterpret_cast<uintptr_t>(FlipX ? src - (n - 1) : src);
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t bytes = uintptr_t(n) * sizeof(uint32_t);
  return s < d + bytes && d < s + bytes;
}

/// One destination row, left to right, each source pixel read just before its destination pixel
/// is written. Where source and destination runs share no pixel that order cannot show, and
/// draws with colour work take eight pixels at a time; a shared run keeps the one-by-one loop.
/// A copy skips transparent pixels by selecting the old destination value, which vectorises and
/// costs less than a mispredicted branch; a blend is dearer than the branch, so it branches.
template <bool FlipX, bool Trans, class Step>
inline void draw_row(const uint32_t* src, uint32_t* dst, int n, const Step& step) {
  constexpr int dir = FlipX ? -1 : 1;
  int i = 0;
  if constexpr (Step::kLanes) {
    if (n >= 8 && !runs_overlap<FlipX>(src, dst, n)) {
      for (; i + 8 <= n; i += 8) {
        lanes::u32x4 p0, p1;
        if constexpr (FlipX) {
          p0 = lanes::reversed(lanes::load(src - i - 3));
          p1 = lanes::reversed(lanes::load(src - i - 7));
        } else {
          p0 = lanes::load(src + i);
          p1 = lanes::load(src + i + 4);
        }
        lanes::u32x4 q0 = lanes::load(dst + i), q1 = lanes::load(dst + i + 4);
        step(p0, p1, q0, q1);
        lanes::store(dst + i, q0);
        lanes::store(dst + i + 4, q1);
      }
    }
  }
  for (; i < n; ++i) {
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
  DrawSpan s;
  if (!clip_span(j, s)) return;
  const PixelStep<Tinted, Trans, SrcMode, DstMode> step(j);
  constexpr bool plain_copy = !Tinted && SrcMode == kNoBlend;
  // Everything the row loop needs is taken out of the job first. Pixel stores may alias the job's
  // fields as far as the compiler knows, so it would read them again for every row; the processor
  // then tends to hold those reads, and with them the next row's pixel loads, behind the previous
  // row's stores, which costs a cache miss per row when sprites are small and scattered.
  uint32_t* const vram = j.vram;
  const int count = s.count;
  const int src_col = FlipX ? j.src_x + j.width - 1 - s.first_col : j.src_x + s.first_col;
  const int dst_col = j.dst_x + s.first_col;
  const int src_row_step = j.flip_y ? -1 : 1;
  const int first_src_row = j.flip_y ? j.src_y + j.height - 1 - s.first_row : j.src_y + s.first_row;
  uint32_t* const first_dst = vram + size_t(j.dst_y + s.first_row) * kVramWidth + size_t(dst_col);
  const auto each_row = [=](auto row) {
    int src_row = first_src_row;
    uint32_t* dst = first_dst;
    for (int r = s.first_row; r < s.rows_end; ++r, src_row += src_row_step, dst += kVramWidth)
      row(vram + size_t(src_row & (kVramHeight - 1)) * kVramWidth + size_t(src_col), dst);
  };
  if constexpr (plain_copy && !Trans && !FlipX) {
    // Every row reads and writes the same columns, so with those columns apart no row can read a
    // pixel the draw has written, and the shape of the row copy is chosen once for all rows. Short
    // rows then cost a few moves each, which matters most when sprites are small and scattered.
    const bool apart = src_col + count <= dst_col || dst_col + count <= src_col;
    if (apart && count >= 4 && count <= 8) {
      each_row([count](const uint32_t* src, uint32_t* dst) { copy_apart<true>(src, dst, count); });
    } else if (apart && count > 8 && count <= 16) {
      each_row([count](const uint32_t* src, uint32_t* dst) { copy_apart<false>(src, dst, count); });
    } else if (apart) {
      each_row(
          [count](const uint32_t* src, uint32_t* dst) { std::memcpy(dst, src, size_t(count) * sizeof(uint32_t)); });
    } else {
      each_row([count](const uint32_t* src, uint32_t* dst) { copy_in_order(src, dst, count); });
    }
  } else {
    each_row([count, &step](const uint32_t* src, uint32_t* dst) { draw_row<FlipX, Trans>(src, dst, count, step); });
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
