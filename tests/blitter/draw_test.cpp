/*
 * Compares the specialised sprite drawing routines with a slow reference drawer, and with results
 * worked out by hand. The randomised tests keep three video RAMs: pristine holds the starting
 * picture, and before each draw its corner blocks are copied into got and want, so both drawers
 * start alike. The routine then draws into got and the reference into want, and the corner blocks
 * are compared. The later tests put a few source pixels into zeroed video RAM, pass a ten-word
 * command to draw_sprite and check literal pixel values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>

#include "blitter/draw_sprite.h"
#include "reference_draw.h"

namespace vx4k {
namespace {

using test::ReferenceDraw;

// Memory from calloc must go back through free; the default deleter of unique_ptr would call
// delete on it.
struct FreeDeleter {
    void operator()(uint32_t* p) const { std::free(p); }
};
using VramBuffer = std::unique_ptr<uint32_t, FreeDeleter>;

// Tests count on the zeroes from calloc: a pixel nobody wrote reads 0, which
// expect_outside_bands_zero and the checks for undrawn pixels depend on.
VramBuffer make_vram() {
    return VramBuffer(static_cast<uint32_t*>(std::calloc(kVramPixels, sizeof(uint32_t))));
}

// Random draws stay near the four corners of video RAM, where the edge cases live (source rows
// wrapping, sources crossing the last column, destinations and window clips reaching past the
// edges), so only these blocks are ever written.
constexpr int kBandW = 176, kBandH = 128;

/// Calls f(index of the first pixel) for each row piece of the four corner blocks.
template <class F>
void for_each_band_row(F&& f) {
    // Pieces come in rising index order, the left block before the right one on each row, so the
    // first difference bands_equal meets is also the lowest index. The callback gets only the
    // start and must cover kBandW pixels itself.
    for (int y : {0, kVramHeight - kBandH})
        for (int r = 0; r < kBandH; ++r)
            for (int x : {0, kVramWidth - kBandW}) f(size_t(y + r) * kVramWidth + size_t(x));
}

// Restores 2 * 128 * 2 = 512 pieces of 176 pixels instead of all of video RAM, which keeps
// thousands of draws affordable. A stray pixel outside the blocks is not restored, so it is still
// there for the check at the end.
void copy_bands(uint32_t* to, const uint32_t* from) {
    for_each_band_row([&](size_t i) { std::memcpy(to + i, from + i, kBandW * sizeof(uint32_t)); });
}

// Every value comes from one seeded engine, so a run repeats its draws and a failure can be
// reproduced. Adding or removing a single call shifts all the values after it.
class Randomizer {
public:
    explicit Randomizer(uint32_t seed) : rng_(seed) {}
    // n must be at least 1. The remainder is taken unsigned, so the result lies in 0 to n - 1 and
    // is not negative.
    int below(int n) { return int(rng_() % uint32_t(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }

    uint32_t pixel() {
        // Channels biased to both ends so saturation and zero terms are exercised.
        const uint32_t v = rng_();
        // Seven fresh bits per channel: k below 25 (about 20%) gives 31, 25 to 37 (about 10%)
        // gives 0, and the rest keep their low five bits, so k = 40 gives 8.
        auto channel = [v](int shift) {
            const uint32_t k = (v >> shift) & 127;
            return k < 25 ? 31 : k < 38 ? 0 : int(k & 31);
        };
        // The channels use bits 0 to 20, so the opaque flag is drawn from the bits left above them
        // and is set in about 70% of pixels. Both kinds are needed to exercise the transparent
        // routines.
        return test::ref_pack(channel(0), channel(7), channel(14)) | ((v >> 21) % 10 < 7 ? test::kRefOpaque : 0);
    }

    int alpha() { return chance(20) ? 31 : chance(10) ? 0 : below(32); }

    // Bounds are inclusive. In the last case the maximum may be one or two below the minimum,
    // which makes an empty clip where nothing may be drawn. Negative window positions are passed
    // as wrapped unsigned values, -40 as 0xFFFFFFD8.
    ClipRect clip() {
        switch (below(4)) {
            case 0: return kFullClip;
            case 1: return window_clip(uint32_t(between(-40, 40)), uint32_t(between(-40, 40)));
            case 2: return window_clip(uint32_t(between(7830, 7900)), uint32_t(between(3815, 3870)));
            default: {
                const int x0 = between(-20, 120), y0 = between(-20, 90);
                return {x0, x0 + between(-2, 60), y0, y0 + between(-2, 40)};
            }
        }
    }

    // Leaves flip_x, trans, blend, tinted and both modes at zero for the caller to set. The ranges
    // must keep sources and destinations inside the corner blocks: the rightmost column from the
    // left side is 80 + 63 = 143, below 176, and the lowest row from the top is 60 + 39 = 99,
    // below 128. Wider ranges need larger blocks, or bands_equal would miss pixels.
    ReferenceDraw draw() {
        ReferenceDraw d{};
        d.width = chance(10) ? 1 : between(1, 64);
        d.height = chance(10) ? 1 : between(1, 40);
        // The mask turns a small negative start into one near the far edge: -10 becomes 8182,
        // where a width above 10 crosses the last column. In the same way row -4 becomes 4092 and
        // wraps after four rows.
        d.src_x = between(-64, 64) & 0x1FFF;
        d.src_y = between(-44, 44) & 0xFFF;
        d.dst_x = chance(75) ? between(-80, 80) : between(8192 - 90, 8191);
        d.dst_y = chance(75) ? between(-50, 60) : between(4096 - 60, 4095);
        if (chance(30)) {
            // Destination overlapping the source, often on the same rows.
            d.dst_x = int16_t(d.src_x + between(-8, 8));
            d.dst_y = int16_t(d.src_y + (chance(50) ? 0 : between(-3, 3)));
        }
        d.flip_y = chance(50);
        d.s_alpha = alpha();
        d.d_alpha = alpha();
        // A tint of 32 leaves a channel as it is, because v * 32 / 31 rounds down to v for 0 to
        // 30, and 31 is capped at 31.
        for (int& t : d.tint) t = chance(15) ? 32 : below(64);
        d.clip = clip();
        return d;
    }

    void fill_bands(uint32_t* vram) {
        for_each_band_row([&](size_t i) {
            for (size_t c = 0; c < kBandW; ++c) vram[i + c] = pixel();
        });
    }

private:
    std::mt19937 rng_;
};

// The job has no place for flip_x, trans, tinted or the modes: those are settled by which routine
// is picked, so the caller must pick the one that matches d. The initialiser follows the member
// order of DrawJob.
DrawJob job_for(const ReferenceDraw& d, uint32_t* vram, const ColourTables& tables) {
    return {vram, &tables, d.clip, d.src_x, d.src_y, d.dst_x, d.dst_y, d.width, d.height, d.flip_y,
            d.s_alpha, d.d_alpha, d.tint[0], d.tint[1], d.tint[2]};
}

::testing::AssertionResult bands_equal(const uint32_t* got, const uint32_t* want) {
    // SIZE_MAX stands for no difference yet. The callback cannot leave the loop of
    // for_each_band_row, so once an index is stored the remaining calls return at once.
    size_t first_bad = SIZE_MAX;
    for_each_band_row([&](size_t i) {
        if (first_bad != SIZE_MAX || std::memcmp(got + i, want + i, kBandW * sizeof(uint32_t)) == 0)
            return;
        // The scan needs no bound, since memcmp has just shown that this piece holds a difference.
        first_bad = i;
        while (got[first_bad] == want[first_bad]) ++first_bad;
    });
    if (first_bad == SIZE_MAX) return ::testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "pixel (%zu, %zu) is 0x%08X, reference 0x%08X",
                  first_bad % kVramWidth, first_bad / kVramWidth, unsigned(got[first_bad]),
                  unsigned(want[first_bad]));
    return ::testing::AssertionFailure() << text;
}

// Flips are printed as two digits, flip_x first, so "flip 10" is a horizontal flip alone.
std::string describe(const ReferenceDraw& d) {
    std::ostringstream s;
    s << "src (" << d.src_x << "," << d.src_y << ") dst (" << d.dst_x << "," << d.dst_y << ") "
      << d.width << "x" << d.height << " flip " << d.flip_x << d.flip_y << " trans " << d.trans
      << " blend " << d.blend << " tinted " << d.tinted << " modes s" << d.src_mode << " d"
      << d.dst_mode << " alpha " << d.s_alpha << "/" << d.d_alpha << " tint " << d.tint[0] << ","
      << d.tint[1] << "," << d.tint[2] << " clip " << d.clip.min_x << ".." << d.clip.max_x << ","
      << d.clip.min_y << ".." << d.clip.max_y;
    return s.str();
}

// Nothing outside the corner blocks may have been touched by any draw.
void expect_outside_bands_zero(const uint32_t* vram) {
    // Counts the stray pixels and expects once, so a runaway draw gives one failure rather than
    // one for every pixel.
    size_t nonzero = 0;
    for (int y = 0; y < kVramHeight; ++y) {
        const bool band_row = y < kBandH || y >= kVramHeight - kBandH;
        const uint32_t* row = vram + size_t(y) * kVramWidth;
        const int from = band_row ? kBandW : 0, to = band_row ? kVramWidth - kBandW : kVramWidth;
        for (int x = from; x < to; ++x) nonzero += row[x] != 0;
    }
    EXPECT_EQ(nonzero, 0u);
}

TEST(DrawRoutines, EveryRoutineMatchesTheReferenceDrawer) {
    const ColourTables tables = ColourTables::build();
    VramBuffer got = make_vram(), want = make_vram(), pristine = make_vram();
    Randomizer rnd(0x5EED1);
    // The copy routines have the most special-cased paths; they get more draws.
    constexpr int kDrawsPerBlend = 10, kDrawsPerCopy = 60;
    // Bit 2 of group is tinted, bit 1 flip_x and bit 0 trans, so group 5 is tinted and transparent
    // without a horizontal flip. Each group makes 60 + 64 * 10 = 700 draws, 5600 in all.
    for (int group = 0; group < 8; ++group) {
        const bool tinted = group & 4, flip_x = group & 2, trans = group & 1;
        const DrawGroup& routines = draw_group(tinted, flip_x, trans);
        // Entry -1 stands for the copy routine; 0 to 63 index the blend table.
        for (int entry = -1; entry < 64; ++entry) {
            const DrawRoutine routine = entry < 0 ? routines.copy : routines.blend[size_t(entry)];
            for (int n = 0; n < (entry < 0 ? kDrawsPerCopy : kDrawsPerBlend); ++n) {
                ReferenceDraw d = rnd.draw();
                // These fields must agree with the chosen routine, since the reference reads them
                // from d. The random tint and alphas stay in place even where the routine has no
                // use for them, so a routine that wrongly applied them would differ.
                d.tinted = tinted;
                d.flip_x = flip_x;
                d.trans = trans;
                d.blend = entry >= 0;
                // The blend table is indexed by dst_mode * 8 + src_mode, so entry 35 is
                // destination mode 4 with source mode 3.
                d.dst_mode = entry < 0 ? 0 : entry / 8;
                d.src_mode = entry < 0 ? 0 : entry % 8;
                // A new picture comes at entries -1, 15, 31, 47 and 63. The one at -1 matters
                // most: it fills pristine before the first draw of the test.
                if ((entry + 1) % 16 == 0 && n == 0) rnd.fill_bands(pristine.get());
                copy_bands(got.get(), pristine.get());
                copy_bands(want.get(), pristine.get());
                routine(job_for(d, got.get(), tables));
                test::reference_draw(d, want.get());
                ASSERT_TRUE(bands_equal(got.get(), want.get())) << describe(d);
            }
        }
    }
    // One check after all draws is enough, because copy_bands does not clean up outside the
    // blocks.
    expect_outside_bands_zero(got.get());
}

// The opaque forward copy chooses how to copy its rows once per draw, from the number of columns
// and how far apart the source and destination columns are. Every choice must give the
// pixel-by-pixel result: short widths on both sides of each move size, columns that are apart,
// touching or sharing one pixel, on the same rows, on overlapping rows and mirrored vertically.
TEST(DrawRoutines, OpaqueCopyAtEveryShortWidthAndColumnDistance) {
    const ColourTables tables = ColourTables::build();
    VramBuffer got = make_vram(), want = make_vram(), pristine = make_vram();
    Randomizer rnd(0xC0B1);
    rnd.fill_bands(pristine.get());
    const DrawRoutine copy = draw_group(false, false, false).copy;
    for (int width : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 33}) {
        // For width 8 the distances -9, -8 and -7 are apart, touching and sharing one column. For
        // width 1, -width + 1 and width - 1 are both 0, which puts source and destination in the
        // same column.
        for (int shift : {-width - 1, -width, -width + 1, -1, 1, width - 1, width, width + 1}) {
            // With 7 rows, a shift of 3 moves rows 20 to 26 onto 23 to 29, so four rows are both
            // read and written.
            for (int row_shift : {0, 3}) {
                for (bool flip_y : {false, true}) {
                    // Unclipped, and with the two left columns clipped away.
                    for (int clipped : {0, 2}) {
                        ReferenceDraw d{};
                        d.src_x = 60;
                        d.src_y = 20;
                        d.dst_x = 60 + shift;
                        d.dst_y = 20 + row_shift;
                        d.width = width;
                        d.height = 7;
                        d.flip_y = flip_y;
                        d.tint[0] = d.tint[1] = d.tint[2] = 32;
                        d.clip = kFullClip;
                        // Clipping two columns also skips two source columns and shortens the run,
                        // so width 5 copies 3 pixels, and width 1 must write nothing.
                        d.clip.min_x = d.dst_x + clipped;
                        copy_bands(got.get(), pristine.get());
                        copy_bands(want.get(), pristine.get());
                        copy(job_for(d, got.get(), tables));
                        test::reference_draw(d, want.get());
                        ASSERT_TRUE(bands_equal(got.get(), want.get())) << describe(d);
                    }
                }
            }
        }
    }
}

// draw_sprite's decoding and selection, including the plain blend that goes to the copy routine.
TEST(DrawSprite, DecodesAndSelectsLikeTheReference) {
    const ColourTables tables = ColourTables::build();
    VramBuffer got = make_vram(), want = make_vram(), pristine = make_vram();
    Randomizer rnd(0xD8A3);
    for (int n = 0; n < 600; ++n) {
        ReferenceDraw d = rnd.draw();
        d.flip_x = rnd.chance(50);
        d.trans = rnd.chance(50);
        d.blend = rnd.chance(70);
        d.src_mode = rnd.below(8);
        d.dst_mode = rnd.below(8);
        // Modes 0 and 4 with both alphas at 31 give S * 31 / 31 + D * 0 / 31 = S, the source
        // itself. Random values would seldom hit this combination.
        if (rnd.chance(30)) {
            d.blend = true;
            d.src_mode = 0, d.dst_mode = 4, d.s_alpha = 31, d.d_alpha = 31;
        }
        if (rnd.chance(40)) d.tint[0] = d.tint[1] = d.tint[2] = 32;
        // The command has no tint bit among the fields packed below, so whether a draw is tinted
        // follows from its tints: 32 in all three means untinted.
        d.tinted = !(d.tint[0] == 32 && d.tint[1] == 32 && d.tint[2] == 32);
        // Unused bits are set at random: they must not matter.
        const uint16_t junk = uint16_t(rnd.below(0x10000));
        // Width and height are stored less one, so 64 columns are written as 63. Destinations are
        // 16-bit two's complement, and -10 becomes 0xFFF6. The junk masks cover just the bits no
        // field uses; a new field must be taken out of them.
        const uint16_t words[10] = {
            uint16_t(0x1000 | (d.flip_x << 11) | (d.flip_y << 10) | (d.blend << 9) | (d.trans << 8) |
                     (d.src_mode << 4) | d.dst_mode | (junk & 0x0088)),
            uint16_t((d.s_alpha << 11) | (d.d_alpha << 3) | (junk & 0x0707)),
            uint16_t(d.src_x | (junk & 0xE000)),
            uint16_t(d.src_y | (junk & 0xF000)),
            uint16_t(d.dst_x),
            uint16_t(d.dst_y),
            uint16_t((d.width - 1) | (junk & 0xE000)),
            uint16_t((d.height - 1) | (junk & 0xF000)),
            uint16_t((d.tint[0] << 2) | (junk & 0xFF03)),
            uint16_t((d.tint[1] << 10) | (d.tint[2] << 2) | (junk & 0x0303)),
        };
        if (n % 50 == 0) rnd.fill_bands(pristine.get());
        copy_bands(got.get(), pristine.get());
        copy_bands(want.get(), pristine.get());
        draw_sprite(words, d.clip, got.get(), tables);
        test::reference_draw(d, want.get());
        ASSERT_TRUE(bands_equal(got.get(), want.get())) << describe(d);
    }
}

// Hand-computed results, independent of both the routines and the reference drawer. Pixels are
// written as numbers, 0x00RRGGBB with each 5-bit channel in the top of its byte and 0x20000000
// the opaque flag, so that a channel in the wrong place cannot agree with itself.
struct PixelCase {
    const char* name;
    // Words 0, 1, 8 and 9 of the command; the test itself supplies the other six.
    uint16_t word0, word1, tint_r, tint_gb;
    uint32_t src, dst, expected;
};

class DrawPixel : public ::testing::TestWithParam<PixelCase> {};

// Draws the single pixel at (0, 0) to (5, 1). The size words are 0, meaning 1 by 1, and source and
// destination are separate pixels, so c.dst is still intact when a blend reads it.
TEST_P(DrawPixel, GivesTheExpectedPixel) {
    const PixelCase& c = GetParam();
    const ColourTables tables = ColourTables::build();
    VramBuffer vram = make_vram();
    vram.get()[0] = c.src;
    vram.get()[kVramWidth + 5] = c.dst;
    const uint16_t words[10] = {c.word0, c.word1, 0, 0, 5, 1, 0, 0, c.tint_r, c.tint_gb};
    draw_sprite(words, kFullClip, vram.get(), tables);
    EXPECT_EQ(vram.get()[kVramWidth + 5], c.expected) << std::hex << vram.get()[kVramWidth + 5];
}

constexpr uint16_t kNoTintR = 32 << 2, kNoTintGB = (32 << 10) | (32 << 2);

// Each 5-bit value v shows as v << 3 in its byte. In half_alpha_blend_of_unlike_channels blue is 8
// over 20: 16 * 8 / 31 = 4 plus 15 * 20 / 31 = 9 makes 13, which is 0x68. In additive_saturates
// red is 20 + 20, capped at 31 or 0xF8, while blue is 20 + 1 = 21 or 0xA8. Case names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawPixel,
    ::testing::Values(
        PixelCase{"untinted_copy_is_bit_exact", 0x1000, 0, kNoTintR, kNoTintGB, 0x00182028,
                  0x20484848, 0x00182028},
        PixelCase{"tint_63_saturates", 0x1000, 0, 63 << 2, (63 << 10) | (63 << 2), 0x20808080,
                  0, 0x20F8F8F8},
        PixelCase{"tint_0_is_black", 0x1000, 0, 0, 0, 0x2080A0F8, 0, 0x20000000},
        PixelCase{"each_tint_scales_its_own_channel", 0x1000, 0, 63 << 2, 32 << 10, 0x20404850, 0, 0x20804800},
        PixelCase{"plain_blend_equals_copy", 0x1204, (31 << 11) | (31 << 3), kNoTintR, kNoTintGB,
                  0x00384048, 0x20F0F0F0, 0x00384048},
        PixelCase{"additive_saturates", 0x1233, 0, kNoTintR, kNoTintGB, 0x20A0A0A0,
                  0x20A0A008, 0x20F8F8A8},
        PixelCase{"inverse_self_source_term_is_zero", 0x1253, 0, kNoTintR, kNoTintGB,
                  0x20F8F8F8, 0x20202830, 0x20202830},
        PixelCase{"inverse_self_destination_term_is_zero", 0x1236, 0, kNoTintR, kNoTintGB,
                  0x20101820, 0x20F8F8F8, 0x20101820},
        PixelCase{"half_alpha_blend", 0x1204, (16 << 11) | (16 << 3), kNoTintR, kNoTintGB,
                  0x20F800F8, 0x2000F8F8, 0x208078F8},
        PixelCase{"half_alpha_blend_of_unlike_channels", 0x1204, (16 << 11) | (16 << 3), kNoTintR, kNoTintGB,
                  0x20F80040, 0x2000F8A0, 0x20807868},
        PixelCase{"transparent_source_skipped_while_blending", 0x1333, 0, kNoTintR, kNoTintGB,
                  0x00282828, 0x20081018, 0x20081018},
        PixelCase{"opaque_draw_carries_clear_flag", 0x1233, 0, kNoTintR, kNoTintGB,
                  0x00282828, 0x20081018, 0x00303840},
        PixelCase{"mode_7_is_mode_3", 0x1277, 0, kNoTintR, kNoTintGB, 0x20A00810,
                  0x20A01820, 0x20F82030}),
    [](const auto& info) { return std::string(info.param.name); });

struct Rect {
    int x0, x1, y0, y1;
};

// Rectangle-level cases: what reaches the destination and from where.
TEST(DrawFrame, SourceCrossingTheLastColumnDrawsNothing) {
    const ColourTables tables = ColourTables::build();
    VramBuffer vram = make_vram();
    // Columns 8000 to 8199 are asked for, eight beyond the last. All the existing source pixels
    // are nonzero, so a draw that merely dropped those eight would show up in the destination.
    for (int x = 8000; x < 8192; ++x) vram.get()[x] = 0x20080808;
    const uint16_t words[10] = {0x1000, 0, 8000, 0, 0, 10, 199, 0, kNoTintR, kNoTintGB};
    draw_sprite(words, kFullClip, vram.get(), tables);
    for (int x = 0; x < 200; ++x) ASSERT_EQ(vram.get()[10 * kVramWidth + x], 0u) << x;
}

TEST(DrawFrame, SourceRowsWrapToTheTop) {
    const ColourTables tables = ColourTables::build();
    VramBuffer vram = make_vram();
    // Each row's first pixel carries its row number, so the copied value tells which source row
    // was read.
    for (int y = 0; y < kVramHeight; ++y) vram.get()[size_t(y) * kVramWidth] = uint32_t(y) << 3;
    const uint16_t words[10] = {0x1000, 0, 0, 4090, 100, 100, 0, 9, kNoTintR, kNoTintGB};
    draw_sprite(words, kFullClip, vram.get(), tables);
    const int expected[10] = {4090, 4091, 4092, 4093, 4094, 4095, 0, 1, 2, 3};
    for (int r = 0; r < 10; ++r)
        EXPECT_EQ(vram.get()[size_t(100 + r) * kVramWidth + 100], uint32_t(expected[r]) << 3) << r;
}

TEST(DrawFrame, NegativeDestinationIsClippedAtTheLeftEdge) {
    const ColourTables tables = ColourTables::build();
    for (bool flip_x : {false, true}) {
        VramBuffer vram = make_vram();
        for (int x = 0; x < 20; ++x) vram.get()[size_t(50) * kVramWidth + 1000 + x] = uint32_t(x + 1);
        const uint16_t words[10] = {uint16_t(0x1000 | (flip_x << 11)), 0, 1000, 50, uint16_t(-10), 7, 19, 0,
                                    kNoTintR, kNoTintGB};
        draw_sprite(words, kFullClip, vram.get(), tables);
        // Ten of the twenty columns fall off the left edge. Unflipped, column 0 shows the eleventh
        // source pixel, value 11; flipped, it shows the tenth, value 10, and the values count down
        // from there. Column 10 lies just past the rectangle and must stay 0.
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(vram.get()[size_t(7) * kVramWidth + x], uint32_t(flip_x ? 10 - x : x + 11)) << x;
        EXPECT_EQ(vram.get()[size_t(7) * kVramWidth + 10], 0u);
    }
}

// A copy onto itself shifted right reads what it has just written, pixel after pixel.
TEST(DrawFrame, OverlappingCopyRepeatsTheFirstPixels) {
    const ColourTables tables = ColourTables::build();
    VramBuffer vram = make_vram();
    uint32_t* row = vram.get() + size_t(3) * kVramWidth;
    for (int x = 0; x < 12; ++x) row[100 + x] = uint32_t(x + 1);
    const uint16_t words[10] = {0x1000, 0, 100, 3, 103, 3, 8, 0, kNoTintR, kNoTintGB};
    draw_sprite(words, kFullClip, vram.get(), tables);
    // Columns 100 to 108 go to 103 to 111. Column 106 reads 103, which already holds the 1 copied
    // from column 100, so the first three values repeat; a copy that kept the source intact would
    // give 1 to 9 there.
    const uint32_t expected[12] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    for (int x = 0; x < 12; ++x) EXPECT_EQ(row[100 + x], expected[x]) << x;
}

// A window clip may reach past video RAM; a draw there must stay inside it.
TEST(DrawFrame, WindowClipPastTheEdgesNeverLeavesVideoRam) {
    const ColourTables tables = ColourTables::build();
    VramBuffer vram = make_vram();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) vram.get()[size_t(y) * kVramWidth + x] = 0x20081018;
    const struct {
        ClipRect clip;
        int16_t dst_x, dst_y;
    } cases[] = {
        {window_clip(0, 0), -32, -32},
        {window_clip(7900, 3900), 8170, 4080},
        {window_clip(0xFFFFFF00u, 0x7FFFFFF0u), 0x7FFF, -0x8000},
    };
    for (const auto& c : cases) {
        const uint16_t words[10] = {0x1000, 0, 0, 0, uint16_t(c.dst_x), uint16_t(c.dst_y), 63, 63,
                                    kNoTintR, kNoTintGB};
        draw_sprite(words, c.clip, vram.get(), tables);
    }
    EXPECT_EQ(vram.get()[size_t(4095) * kVramWidth + 8191], 0x20081018);
    EXPECT_EQ(vram.get()[size_t(4080) * kVramWidth + 8170], 0x20081018);
}

}  // namespace
}  // namespace vx4k
