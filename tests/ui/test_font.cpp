/*
 * Draws text through the font code onto a small off-screen surface and judges the result by
 * reading the pixels back. The fixture makes a fresh surface, renderer and unbuilt font for each
 * test, so a test that expects ink must build the atlas first. Return values are checked against
 * the metrics, and the drawn result against either the bounding box of the non-black pixels or a
 * full copy of the surface. Drawing adds to what is already there, so a test with several cases
 * clears the surface between them.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "ui/colours.h"
#include "ui/font.h"

namespace vx4k {
namespace {

// The starting values lie beyond any real pixel, so the first inked one sets all four edges. A
// right edge still at -1 therefore means that no ink was found.
struct InkBox {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom inclusive
  int max_red = 0, max_green = 0, max_blue = 0;
  bool empty() const { return right < 0; }
};

// Draws through SDL's software renderer into a black surface, so the pixels can be read back.
class FontDrawing : public testing::Test {
 protected:
  // The atlas is left unbuilt here, because some tests need the font in that state.
  void SetUp() override {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 480, 240, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface_, nullptr);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr);
    clear();
  }
  // The font goes before the renderer, since SDL destroys a renderer's textures along with it. The
  // null checks matter because this also runs when an assertion in SetUp stopped halfway.
  void TearDown() override {
    font_.release();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  void clear() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  uint32_t pixel(int x, int y) const {
    // The pitch is in bytes and may include padding; divided by 4 it is the row length in 32-bit
    // pixels.
    return static_cast<const uint32_t*>(surface_->pixels)[y * (surface_->pitch / 4) + x];
  }
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < surface_->h; ++y) {
      for (int x = 0; x < surface_->w; ++x) out.push_back(pixel(x, y));
    }
    return out;
  }
  InkBox ink() const {
    InkBox box;
    for (int y = 0; y < surface_->h; ++y) {
      for (int x = 0; x < surface_->w; ++x) {
        // The alpha byte is masked off: the cleared background is opaque black, so the whole value
        // is non-zero even where nothing was drawn.
        const uint32_t p = pixel(x, y) & 0xFFFFFF;
        if (!p) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        box.max_red = std::max<int>(box.max_red, (p >> 16) & 0xFF);
        box.max_green = std::max<int>(box.max_green, (p >> 8) & 0xFF);
        box.max_blue = std::max<int>(box.max_blue, p & 0xFF);
      }
    }
    return box;
  }

  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  Font font_;
};

TEST_F(FontDrawing, DrawsNothingWithoutAnAtlas) {
  EXPECT_FALSE(font_.ready());
  // The return value is the distance the pen moved, so 0 tells a caller that nothing was drawn.
  EXPECT_EQ(font_.draw_text("Orvale", 10, 10, 44, kGadgetTextColour), 0);
  EXPECT_TRUE(ink().empty());
  // Measuring needs only the metrics.
  EXPECT_EQ(font_.text_width("W", 44), 45);
}

TEST_F(FontDrawing, BuildFailuresAreReported) {
  // This image compresses into a valid stream, so the failure has to come from the inflated size,
  // 1000 bytes, and not from zlib.
  std::vector<uint8_t> short_image(1000, 0x80);
  uLongf packed_size = compressBound(short_image.size());
  std::vector<uint8_t> packed(packed_size);
  ASSERT_EQ(compress(packed.data(), &packed_size, short_image.data(), short_image.size()), Z_OK);
  // compress() has replaced the worst-case bound in packed_size with the real length; the unused
  // tail is cut off.
  packed.resize(packed_size);
  // Not a zlib stream: the low four bits of the first byte give method 10, while deflate is 8.
  const std::vector<uint8_t> garbage(64, 0x5A);

  struct Case {
    const char* name;
    SDL_Renderer* renderer;
    std::span<const uint8_t> data;
  } cases[] = {
      {"broken stream", renderer_, garbage},
      {"another size", renderer_, packed},
      {"no texture", nullptr, font_atlas_compressed()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(font_.build(c.renderer, c.data), "font atlas failed to initialise");
    EXPECT_FALSE(font_.ready());
  }
  // The same font object builds after three failures, so a failed build must leave nothing behind
  // that blocks the next one.
  EXPECT_EQ(font_.build(renderer_), "");
  EXPECT_TRUE(font_.ready());
}

TEST_F(FontDrawing, AlignmentPlacesTheInkAroundX) {
  ASSERT_EQ(font_.build(renderer_), "");
  struct Case {
    Align align;
    int start;  // where the pen starts for a text of width w drawn at x = 240
  };
  // All three expected pen starts come from this one measurement, with the half width rounded down
  // as in integer division.
  const int width = font_.text_width("Kovix", 44);
  const Case cases[] = {{Align::left, 240}, {Align::centre, 240 - width / 2}, {Align::right, 240 - width}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.align));
    clear();
    // The width returned does not depend on the alignment; only the pen's start does.
    EXPECT_EQ(font_.draw_text("Kovix", 240, 30, 44, kSelectedItemLabelColour, c.align), width);
    const InkBox box = ink();
    ASSERT_FALSE(box.empty());
    // The ink lies within the pen's run, give or take the side bearings and the cell padding.
    EXPECT_GE(box.left, c.start - 5);
    EXPECT_LE(box.left, c.start + 6);
    EXPECT_LE(box.right, c.start + width + 5);
    // This lower bound shows that the text was drawn to its end and not cut short.
    EXPECT_GE(box.right, c.start + width - 6);
    // Capitals sit in the 58-pixel line starting at y.
    EXPECT_GE(box.top, 30 + 5);
    // With y at 30 and a line of 58 pixels, the ink has to stay within rows 35 to 88.
    EXPECT_LE(box.bottom, 30 + line_height(44));
  }
}

TEST_F(FontDrawing, ColourAndAlphaModulateTheWhiteAtlas) {
  ASSERT_EQ(font_.build(renderer_), "");
  struct Case {
    const char* name;
    uint32_t colour;
    // On black, a fully covered pixel shows the colour times its alpha: red 255 at alpha 128 gives
    // 255 * 128 / 255 = 128. The tolerance absorbs rounding in the blend.
    int red, green, blue;  // the brightest value expected per channel, within 2
  } cases[] = {
      {"white", ui_colour(255, 255, 255), 255, 255, 255},
      {"role colour", kFooterKeyHintColour, 0x6E, 0x74, 0x82},
      {"half alpha", ui_colour(255, 0, 0, 128), 128, 0, 0},
      {"transparent", with_alpha(kPageTitleColour, 0), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the 255 left by the white case would remain the brightest value in the later
    // cases.
    clear();
    font_.draw_text("M", 20, 20, 88, c.colour);
    const InkBox box = ink();
    EXPECT_NEAR(box.max_red, c.red, 2);
    EXPECT_NEAR(box.max_green, c.green, 2);
    EXPECT_NEAR(box.max_blue, c.blue, 2);
  }
}

TEST_F(FontDrawing, MissingCharactersDrawAsQuestionMarks) {
  ASSERT_EQ(font_.build(renderer_), "");
  font_.draw_text("?", 20, 20, 44, kDialogBodyColour);
  const std::vector<uint32_t> question = pixels();
  // A complete three-byte UTF-8 sequence, a lead byte with nothing after it and a lone
  // continuation byte. Each has to come out as exactly one question mark, not one per byte.
  const char* missing[] = {"\xE2\x82\xAC", "\xC3", "\x80"};
  for (const char* text : missing) {
    SCOPED_TRACE(text);
    clear();
    EXPECT_EQ(font_.draw_text(text, 20, 20, 44, kDialogBodyColour), font_.text_width("?", 44));
    // The whole surface is compared, so the mark must match in position and colour as well as in
    // shape.
    EXPECT_EQ(pixels(), question);
  }
}

TEST_F(FontDrawing, SpacesOnlyAdvance) {
  ASSERT_EQ(font_.build(renderer_), "");
  EXPECT_EQ(font_.draw_text("   ", 20, 20, 44, kItemLabelColour), font_.text_width("   ", 44));
  EXPECT_TRUE(ink().empty());
}

TEST_F(FontDrawing, WrappedLinesStepDown) {
  ASSERT_EQ(font_.build(renderer_), "");
  struct Case {
    const char* text;
    int max_width;
    // The second case allows exactly the width of its first two words, so a line that just fits
    // must not break early. The third would fit on one line, and its breaks come from the newlines
    // alone.
    int lines;
  } cases[] = {
      {"Load state", 400, 1},
      {"Load state from slot", font_.text_width("Load state", 22), 2},
      {"Load\nstate\nnow", 400, 3},
  };
  const int step = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear();
    // The return value is the y below the last line, ready for whatever is drawn next: three lines
    // from 10 at a step of 40 give 130.
    EXPECT_EQ(font_.draw_wrapped(c.text, 10, 10, c.max_width, 22, step, kDialogBodyColour), 10 + c.lines * step);
    // Every line leaves ink in its own band and nothing falls below the last one.
    for (int line = 0; line < c.lines; ++line) {
      bool inked = false;
      for (int y = 10 + line * step; y < 10 + line * step + line_height(22) && !inked; ++y) {
        for (int x = 0; x < surface_->w && !inked; ++x) inked = (pixel(x, y) & 0xFFFFFF) != 0;
      }
      EXPECT_TRUE(inked) << "line " << line;
    }
    EXPECT_LT(ink().bottom, 10 + c.lines * step);
    EXPECT_LE(ink().right, 10 + c.max_width + 3);
  }
}

}  // namespace
}  // namespace vx4k
