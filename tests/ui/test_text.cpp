/*
 * Checks text measuring, UTF-8 decoding, glyph placement, line wrapping, shortening and inflation
 * of the font atlas against one shared set of font metrics. Most tests walk a table of cases and
 * name the current one with SCOPED_TRACE, so that a failure points to its row. Expected widths for
 * wrapping and shortening are measured with text_width itself, which keeps those cases valid when
 * glyph advances shift slightly. The glyph tests check the atlas layout cell by cell, and the
 * placement tests recompute the pen position on their own and compare it with the quads handed to
 * the callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/text.h"

namespace vx4k {
namespace {

// The function-local static is built on the first call and lives until the program ends, so the
// tests can hold references to its glyphs.
const FontMetrics& metrics() {
  static const FontMetrics m = FontMetrics::embedded();
  return m;
}

// The rows the interface was laid out with. The committed atlas is rendered from a later Inter
// release, so the advances (which set every text width) and cell sizes are held to a pixel; the
// atlas x positions follow from every earlier glyph's width and are only checked for their row.
struct QuotedRow {
  uint32_t code_point;
  int atlas_y, width;
  double advance;
};

TEST(GlyphMetrics, QuotedRowsStayWithinAPixel) {
  const QuotedRow rows[] = {
      {' ', 0, 15, 11.094},  {'A', 0, 36, 32.016},  {'W', 58, 49, 44.875},    {'a', 58, 29, 25.266},
      {'0', 0, 33, 29.031},  {'?', 0, 28, 23.906},  {0xE9, 290, 30, 26.016},
  };
  for (const QuotedRow& r : rows) {
    SCOPED_TRACE(r.code_point);
    const Glyph& g = metrics().glyph(r.code_point);
    EXPECT_EQ(g.atlas_y, r.atlas_y);
    // A width may differ by exactly one pixel, while the advance must differ by less than one. The
    // row is compared exactly: 0, 58 and 290 are rows 0, 1 and 5 of cells 58 pixels high.
    EXPECT_LE(std::abs(g.width - r.width), 1);
    EXPECT_EQ(g.height, 58);
    EXPECT_LT(std::abs(g.advance - r.advance), 1.0);
    EXPECT_EQ(g.x_offset, -2);
  }
}

TEST(GlyphMetrics, CellsFillSixRowsInCodePointOrderWithoutOverlap) {
  // The expected position of the next cell. Starting from the origin and adding each width proves
  // that cells touch without gaps or overlap.
  int x = 0, y = 0;
  for (uint32_t cp = 32; cp <= 255; ++cp) {
    // Codes 127 to 159 have no cell of their own, so 160 must follow directly after 126.
    if (cp > 126 && cp < 160) continue;
    SCOPED_TRACE(cp);
    const Glyph& g = metrics().glyph(cp);
    // A change of row is accepted only as a step of one cell height, and only if the glyph would
    // have passed the right edge of the old row. The cursor then restarts at the left, so the
    // atlas_x check below also covers the first cell of a row.
    if (g.atlas_y != y) {
      EXPECT_EQ(g.atlas_y, y + kGlyphCellHeight);
      EXPECT_GT(x + g.width, kFontAtlasWidth) << "wrapped although the cell fitted";
      x = 0;
      y = g.atlas_y;
    }
    EXPECT_EQ(g.atlas_x, x);
    EXPECT_LE(g.atlas_x + g.width, kFontAtlasWidth);
    EXPECT_GE(g.x_offset, -5);
    EXPECT_LE(g.x_offset, -2);
    EXPECT_GT(g.advance, 0);
    x += g.width;
  }
  // The last glyph must lie in the sixth row, at 5 * 58 = 290.
  EXPECT_EQ(y, 5 * kGlyphCellHeight);
}

TEST(GlyphMetrics, EmbeddedAtlasInflatesToTheCoverageImage) {
  const auto image = inflate_font_atlas(font_atlas_compressed());
  ASSERT_TRUE(image.has_value());
  // One byte a pixel: six rows of 58 make 348 lines, and 356352 / 348 gives 1024 bytes a line.
  EXPECT_EQ(image->size(), 356352u);
  // The question mark's cell holds ink; the space's holds none.
  const Glyph& q = metrics().glyph('?');
  const Glyph& space = metrics().glyph(' ');
  int ink_q = 0, ink_space = 0;
  for (int y = 0; y < kGlyphCellHeight; ++y) {
    for (int x = 0; x < q.width; ++x) ink_q += (*image)[(q.atlas_y + y) * kFontAtlasWidth + q.atlas_x + x] != 0;
    for (int x = 0; x < space.width; ++x) {
      ink_space += (*image)[(space.atlas_y + y) * kFontAtlasWidth + space.atlas_x + x] != 0;
    }
  }
  EXPECT_GT(ink_q, 100);
  EXPECT_EQ(ink_space, 0);
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::vector<uint32_t> code_points;
};

TEST(Utf8, DecodesCharactersAndBrokenSequences) {
  constexpr uint32_t bad = kInvalidCodePoint;
  const DecodeCase cases[] = {
      {"ascii", "Az", {'A', 'z'}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"lone continuation", "a\x80z", {'a', bad, 'z'}},
      {"lead at the end", "a\xC3", {'a', bad}},
      {"broken by ascii resumes there", "\xE2\x82z", {bad, 'z'}},
      {"broken by a new lead", "\xC3\xC3\xA9", {bad, 0xE9}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> got;
    // next_code_point moves pos forward itself, and the loop ends only because it does so on
    // broken input too. In "\xE2\x82z" the two bytes of the cut sequence give a single invalid
    // code point, and z is then decoded normally.
    size_t pos = 0;
    while (pos < c.text.size()) got.push_back(next_code_point(c.text, pos));
    EXPECT_EQ(got, c.code_points);
  }
}

struct WidthCase {
  std::string text;
  int size;
  int expected;
};

TEST(TextWidth, RoundsTheScaledAdvances) {
  const int question = metrics().text_width("?", 44);
  const WidthCase cases[] = {
      {"W", 44, 45},
      {"W", 22, 22},
      {"", 44, 0},
      {"\xE2\x82\xAC", 44, question},           // U+20AC: outside the atlas, one question mark
      {"ab\xC3", 44, metrics().text_width("ab?", 44)},  // a lead byte cut off by the end
      {"\x7F", 44, question},                   // between the two ranges
      {"\xC3\xA9", 44, static_cast<int>(metrics().glyph(0xE9).advance + 0.5)},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(metrics().text_width(c.text, c.size), c.expected);
  }
  // Several rows above take this value as their expectation, so it is pinned to a number here:
  // 23.906 rounds to 24.
  EXPECT_EQ(question, 24);
}

// The height is 58 * size / 44 rounded to nearest, so 22 gives exactly 29.
TEST(TextWidth, LineHeightScalesTheCell) {
  EXPECT_EQ(line_height(44), 58);
  EXPECT_EQ(line_height(22), 29);
  EXPECT_EQ(line_height(17), 22);  // 22.41
  EXPECT_EQ(line_height(24), 32);  // 31.64
}

// The first argument is the left edge, the middle or the right edge, depending on the alignment.
// Centring an odd width subtracts the truncated half: 100 - 41 / 2 = 100 - 20 = 80.
TEST(TextWidth, AlignmentPlacesTheStart) {
  EXPECT_EQ(aligned_start(100, 41, Align::left), 100);
  EXPECT_EQ(aligned_start(100, 41, Align::centre), 80);
  EXPECT_EQ(aligned_start(100, 41, Align::right), 59);
}

TEST(GlyphPlacement, CopiesScaledCellsAndSkipsSpaces) {
  std::vector<GlyphQuad> quads;
  place_glyphs(metrics(), "A W", 10, 20, 22, [&](const GlyphQuad& q) { quads.push_back(q); });
  // ASSERT rather than EXPECT, because the lines below index both quads. The space yields no quad
  // but still moves the pen.
  ASSERT_EQ(quads.size(), 2u);
  const Glyph& a = metrics().glyph('A');
  const Glyph& w = metrics().glyph('W');
  const double k = 0.5;
  EXPECT_EQ(quads[0].src_x, a.atlas_x);
  EXPECT_EQ(quads[0].src_w, a.width);
  EXPECT_EQ(quads[0].x, static_cast<int>(10 + a.x_offset * k + 0.5));
  EXPECT_EQ(quads[0].y, 20);
  EXPECT_EQ(quads[0].w, static_cast<int>(a.width * k + 0.99));
  EXPECT_EQ(quads[0].h, 29);
  // The pen stays unrounded between glyphs. With the quoted advances it is 10 + (32.016 + 11.094)
  // * 0.5 = 31.555, and rounding happens once the offset of the W has been added.
  const double pen = 10 + (a.advance + metrics().glyph(' ').advance) * k;
  EXPECT_EQ(quads[1].src_x, w.atlas_x);
  EXPECT_EQ(quads[1].x, static_cast<int>(pen + w.x_offset * k + 0.5));

  // Left of the origin the position still rounds down: -2 + 0.5 goes to -2, not -1.
  quads.clear();
  place_glyphs(metrics(), "A", 0, 0, 44, [&](const GlyphQuad& q) { quads.push_back(q); });
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].x, -2);
}

// Shrunk help text ran words together ("needsits"): each glyph's copy was widened on its own, up to a
// pixel to the right, into the space after it. Both edges of a copy stay where the scaled cell's edges
// are, so the space between words keeps its scaled width at every size.
TEST(GlyphPlacement, ShrunkGlyphsKeepTheirScaledEdges) {
  const std::string_view text = "needs its own";
  for (int size = 5; size <= 44; ++size) {
    SCOPED_TRACE(size);
    const double k = size / 44.0;
    std::vector<GlyphQuad> quads;
    place_glyphs(metrics(), text, 0, 0, size, [&](const GlyphQuad& q) { quads.push_back(q); });
    // Follows the exact pen position in parallel with the quads. Rounding errors must not add up
    // along the text, so the last glyph is held to the same half pixel as the first.
    double pen = 0;
    size_t next = 0;
    for (char c : text) {
      const Glyph& g = metrics().glyph(static_cast<uint8_t>(c));
      if (c != ' ') {
        // Spaces have no quad, so next counts drawn glyphs only; the assertion stops the test
        // before a missing quad is read.
        ASSERT_LT(next, quads.size());
        const GlyphQuad& q = quads[next++];
        EXPECT_LE(std::abs(q.x - (pen + g.x_offset * k)), 0.5) << c;
        EXPECT_LE(std::abs(q.x + q.w - (pen + (g.x_offset + g.width) * k)), 0.5) << c;
      }
      pen += g.advance * k;
    }
    // The copy of the "s" before a space ends no later than the scaled cell does, so the "i" after
    // it starts the space's width away from the "s"'s ink, to the pixel.
    const GlyphQuad& s = quads[4];
    // Quads 0 to 4 are the letters of "needs", so with the space left out quad 5 is the "i" of
    // "its".
    const GlyphQuad& i = quads[5];
    // Distance from the right edge of the scaled "s" cell to the left edge of the "i" cell. Each
    // edge may be off by half a pixel, which together allows the one pixel subtracted below.
    const double gap = (metrics().glyph(' ').advance + metrics().glyph('s').advance -
                        (metrics().glyph('s').x_offset + metrics().glyph('s').width) + metrics().glyph('i').x_offset) *
                       k;
    EXPECT_GE(i.x - (s.x + s.w), std::floor(gap) - 1);
  }
}

struct WrapCase {
  const char* name;
  std::string text;
  int max_width;
  std::vector<std::string> lines;
};

// A blank at a break is dropped, but a slash or backslash moves to the start of the next line.
// Without a usable break the line is cut at the last character that fits, as in "a/bcdef", where
// the slash comes too early and the result is "a/bc" and "def".
TEST(Wrapping, BreaksAtFeedsBlanksAndSeparators) {
  const int size = 20;
  const auto w = [&](const char* s) { return metrics().text_width(s, size); };
  const WrapCase cases[] = {
      {"fits", "Press Enter", 1000, {"Press Enter"}},
      {"line feeds", "one\ntwo\n\nthree", 1000, {"one", "two", "", "three"}},
      {"trailing feed adds no line", "one\n", 1000, {"one"}},
      {"blanks", "alpha beta gamma", w("alpha beta"), {"alpha beta", "gamma"}},
      {"leading blanks skipped", "   alpha", 1000, {"alpha"}},
      {"windows path keeps the backslash", "C:\\Users\\player\\Documents\\Arcade\\o2.zip",
       w("C:\\Users\\player\\Documents\\Arc"), {"C:\\Users\\player\\Documents", "\\Arcade\\o2.zip"}},
      {"slash", "/home/player/roms/orvale2.zip", w("/home/player/roms"), {"/home/player/roms", "/orvale2.zip"}},
      {"no break loses characters", "abcdefgh", w("abcd"), {"abcd", "efgh"}},
      {"a break at the second character is not used", "a/bcdef", w("a/bc"), {"a/bc", "def"}},
      {"one character always stays", "WW", 1, {"W", "W"}},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> got = wrap_lines(metrics(), c.text, c.max_width, size);
    // The views are copied into strings so that the vectors have the same type and can be
    // compared.
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines);
  }
}

// The width limit of 1 << 20 pixels is far beyond 300 narrow letters, so the byte limit alone
// causes the break: 255 + 45 = 300.
TEST(Wrapping, LooksAtMostAt255BytesOfALine) {
  const std::string text(300, 'i');
  const std::vector<std::string_view> got = wrap_lines(metrics(), text, 1 << 20, 20);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 255u);
  EXPECT_EQ(got[1].size(), 45u);
}

struct ShortenCase {
  const char* name;
  std::string text;
  int width;
  std::string expected;
};

// The first cut swaps three characters for the dots and later cuts drop one more each: "Orvale II"
// becomes "Orvale...", "Orval...", "Orva...", then "Orv...". The result may exceed the width,
// since text of four bytes is left whole and one character is kept before the dots. An accented
// letter of two bytes goes as a unit.
TEST(Shortening, AtTheEnd) {
  const int size = 20;
  const auto w = [&](const char* s) { return metrics().text_width(s, size); };
  const ShortenCase cases[] = {
      {"fits", "Orvale II", w("Orvale II"), "Orvale II"},
      {"four bytes stay", "WWWW", 5, "WWWW"},
      {"first step replaces three", "Orvale II Deluxe", w("Orvale II Del..."), "Orvale II Del..."},
      {"further steps drop one more", "Orvale II", w("Orv..."), "Orv..."},
      {"one character stays", "Orvale II", 1, "O..."},
      {"whole characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", w("\xC3\xA9\xC3\xA9..."),
       "\xC3\xA9\xC3\xA9..."},
  };
  for (const ShortenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shorten_end(metrics(), c.text, c.width, size), c.expected);
  }
}

// Characters are dropped from the front until the dots and the rest fit. Unlike shortening at the
// end, no character has to stay, so a width of 1 leaves just the dots.
TEST(Shortening, AtTheStart) {
  const int size = 20;
  const auto w = [&](const char* s) { return metrics().text_width(s, size); };
  const ShortenCase cases[] = {
      {"fits", "/roms/orvale2.zip", 1000, "/roms/orvale2.zip"},
      {"keeps the end", "/home/player/roms/orvale2.zip", w(".../orvale2.zip"), ".../orvale2.zip"},
      {"nothing fits", "/roms", 1, "..."},
  };
  for (const ShortenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shorten_start(metrics(), c.text, c.width, size), c.expected);
  }
}

TEST(Shortening, LabelsShrinkBeforeTheyAreShortened) {
  const std::string label = "Rewind Buffer Size";
  // Fits at the largest size: unchanged.
  EXPECT_EQ(fit_text(metrics(), label, metrics().text_width(label, 24), 24, 17, Shorten::at_end).size, 24);
  // Fits only a few pixels down.
  const FittedText shrunk = fit_text(metrics(), label, metrics().text_width(label, 20), 24, 17, Shorten::at_end);
  // The largest size that fits must win, so the search may not jump straight from 24 to the
  // minimum of 17.
  EXPECT_EQ(shrunk.size, 20);
  EXPECT_EQ(shrunk.text, label);
  // Too wide even at the smallest size: shortened at that size.
  const int tight = metrics().text_width("Rewind...", 17);
  const FittedText cut = fit_text(metrics(), label, tight, 24, 17, Shorten::at_end);
  EXPECT_EQ(cut.size, 17);
  EXPECT_EQ(cut.text, "Rewind...");
}

// One mode gives two outcomes: help with a path loses its beginning, including the words before
// the path, so that the file name survives, while help without a path is cut at the end. Both
// widths are measured at 15, the smallest size allowed, which forces shortening after shrinking.
TEST(Shortening, FooterHelpWithAPathKeepsItsEnd) {
  const std::string help = "Loads the set from /home/player/arcade/roms/orvale2.zip";
  const int width = metrics().text_width(".../orvale2.zip", 15);
  const FittedText path = fit_text(metrics(), help, width, 19, 15, Shorten::paths_at_start);
  EXPECT_EQ(path.size, 15);
  EXPECT_EQ(path.text, ".../orvale2.zip");
  const std::string plain = "Analog sticks act as the D-pad beyond this deflection.";
  const FittedText no_path =
      fit_text(metrics(), plain, metrics().text_width("Analog...", 15), 19, 15, Shorten::paths_at_start);
  EXPECT_EQ(no_path.text, "Analog...");
}

TEST(AtlasInflation, RefusesBrokenOrWrongSizedStreams) {
  // Copies the first 1000 bytes, which requires the compressed atlas to be at least that long.
  // Both this cut stream and an empty one must give an empty optional instead of a partial image.
  std::vector<uint8_t> truncated(font_atlas_compressed().begin(), font_atlas_compressed().begin() + 1000);
  EXPECT_FALSE(inflate_font_atlas(truncated).has_value());
  EXPECT_FALSE(inflate_font_atlas({}).has_value());
}

}  // namespace
}  // namespace vx4k
