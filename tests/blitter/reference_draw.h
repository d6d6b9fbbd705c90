#pragma once
// A slow drawer written straight from the drawing rules, one pixel at a time with plain
// arithmetic instead of lookup tables, against which the specialised routines are compared. It
// has its own reading of the pixel format, not the blitter's, so that a channel the blitter puts
// in the wrong place, or a red and blue swapped, shows up as a difference.

#include <algorithm>
#include <cstdint>

#include "blitter/video_ram.h"

namespace vx4k::test {

// Red in bits 19-23, green in 11-15, blue in 3-7; bit 29 is the opaque flag.
constexpr uint32_t kRefOpaque = 0x20000000;
constexpr int ref_red(uint32_t p) { return int(p >> 19) & 31; }
constexpr int ref_green(uint32_t p) { return int(p >> 11) & 31; }
constexpr int ref_blue(uint32_t p) { return int(p >> 3) & 31; }
constexpr uint32_t ref_pack(int r, int g, int b) {
    return uint32_t(r) << 19 | uint32_t(g) << 11 | uint32_t(b) << 3;
}

struct ReferenceDraw {
    int src_x, src_y, dst_x, dst_y, width, height;
    bool flip_x, flip_y, trans, blend, tinted;
    int src_mode, dst_mode, s_alpha, d_alpha;
    int tint[3];
    ClipRect clip;
};

inline int ref_mul(int a, int b) { return std::min(31, a * b / 31); }
inline int ref_inv(int a, int b) { return std::min(31, b * (31 - a) / 31); }

/// One blend term of value v: the source term takes v = S, the destination term v = D.
inline int ref_term(int mode, int alpha, int v, int s, int d) {
    switch (mode) {
        case 0: return ref_mul(alpha, v);
        case 1: return ref_mul(s, v);
        case 2: return ref_mul(d, v);
        case 4: return ref_inv(alpha, v);
        case 5: return ref_inv(s, v);
        case 6: return ref_inv(d, v);
        default: return v;
    }
}

inline int ref_channel(const ReferenceDraw& r, int s, int d) {
    return std::min(31, ref_term(r.src_mode, r.s_alpha, s, s, d) + ref_term(r.dst_mode, r.d_alpha, d, s, d));
}

/// The pixel written for source P over destination Q; returns false when P is skipped.
inline bool ref_pixel(const ReferenceDraw& d, uint32_t p, uint32_t q, uint32_t& out) {
    if (d.trans && !(p & kRefOpaque)) return false;
    int s[3] = {ref_red(p), ref_green(p), ref_blue(p)};
    const int dv[3] = {ref_red(q), ref_green(q), ref_blue(q)};
    if (d.tinted)
        for (int c = 0; c < 3; ++c) s[c] = ref_mul(s[c], d.tint[c]);
    if (!d.blend && !d.tinted) {
        out = p;
        return true;
    }
    int r[3];
    for (int c = 0; c < 3; ++c) r[c] = d.blend ? ref_channel(d, s[c], dv[c]) : s[c];
    out = ref_pack(r[0], r[1], r[2]) | (d.trans ? kRefOpaque : (p & kRefOpaque));
    return true;
}

/// Draws into a full-size video RAM; destination pixels outside video RAM are dropped.
inline void reference_draw(const ReferenceDraw& d, uint32_t* vram) {
    if (d.src_x + d.width - 1 > kVramWidth - 1) return;
    for (int r = 0; r < d.height; ++r) {
        const int y = d.dst_y + r;
        if (y < d.clip.min_y || y > d.clip.max_y || y < 0 || y >= kVramHeight) continue;
        const int sy = (d.flip_y ? d.src_y + d.height - 1 - r : d.src_y + r) % kVramHeight;
        for (int c = 0; c < d.width; ++c) {
            const int x = d.dst_x + c;
            if (x < d.clip.min_x || x > d.clip.max_x || x < 0 || x >= kVramWidth) continue;
            const int sx = d.flip_x ? d.src_x + d.width - 1 - c : d.src_x + c;
            uint32_t& q = vram[size_t(y) * kVramWidth + size_t(x)];
            uint32_t out;
            if (ref_pixel(d, vram[size_t(sy) * kVramWidth + size_t(sx)], q, out)) q = out;
        }
    }
}

}  // namespace vx4k::test
