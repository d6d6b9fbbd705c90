/*
 * Checks the arithmetic behind the picture: where it is placed, how its colours and mask are
 * computed, and how large the window and its text become. The functions are called with plain
 * numbers or small buffers, so no window is opened. Expected values are exact, which pins the
 * rounding as well as the formulas. The last two tests cover how a data folder is named and
 * chosen.
 */
#include <gtest/gtest.h>

#include <vector>

#include "frontend/data_folder.h"
#include "frontend/picture.h"

namespace vx4k {

namespace {

// One row of the placement table; the expected rectangle is x, y, width, height before the
// rotation is applied, which is why it can reach outside the area.
struct PlacementCase {
  int area_w, area_h, rotation, scale_mode;
  bool square;
  PictureRect expected;
};

// Mode 0 fills the area: 800 * 4 / 3 gives 1067 wide, and (1280 - 1067) / 2 gives x = 106. Mode 1
// takes whole multiples of 320x240 but at least one, so a 300x200 area is overhung by 10 and 20 on
// each side. Turned in 800x1280, the multiple is 3, as 4 * 240 exceeds 800; 960x720 centred there
// starts at -80, 280.
TEST(Picture, Placement) {
  const PlacementCase cases[] = {
      {1280, 800, 0, 0, false, {106, 0, 1067, 800}},
      {1280, 800, 1, 0, false, {240, 100, 800, 600}},
      {1280, 800, 3, 0, false, {240, 100, 800, 600}},
      {1000, 700, 0, 1, true, {180, 110, 640, 480}},
      {1000, 700, 0, 1, false, {180, 110, 640, 480}},
      {300, 200, 0, 1, false, {-10, -20, 320, 240}},
      {300, 200, 0, 1, true, {-10, -20, 320, 240}},
      {800, 1280, 1, 1, false, {-80, 280, 960, 720}},
      {2000, 800, 0, 0, true, {466, 0, 1067, 800}},
  };
  for (const PlacementCase& c : cases) {
    PicturePlacement p;
    p.area_width = c.area_w;
    p.area_height = c.area_h;
    p.rotation = c.rotation;
    p.scale_mode = c.scale_mode;
    p.square_pixels = c.square;
    EXPECT_EQ(place_picture(p), c.expected) << c.area_w << "x" << c.area_h << " q" << c.rotation << " m" << c.scale_mode;
  }
}

TEST(Picture, ColourTable) {
  // At 150 percent 100 becomes 150 and 170 reaches exactly 255; higher entries are clamped instead
  // of wrapping.
  ColourTable bright = build_colour_table(150, 100);
  for (int i = 171; i < 256; ++i) EXPECT_EQ(bright[i], 255) << i;
  EXPECT_EQ(bright[170], 255);
  EXPECT_EQ(bright[100], 150);
  ColourTable unity = build_colour_table(100, 100);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(unity[i], i);
  ColourTable gamma = build_colour_table(100, 200);
  EXPECT_EQ(gamma[64], 128);  // sqrt(64 / 255) * 255 = 127.7
  uint32_t in[2] = {0x00F80408, 0x00000000};
  uint32_t out[2];
  map_colours(bright, in, out, 2);
  // F8 is clamped to FF, 04 becomes 06 and 08 becomes 0C. The top byte is set to FF whatever the
  // input held.
  EXPECT_EQ(out[0], 0xFFFF060Cu);
  EXPECT_EQ(out[1], 0xFF000000u);
}

// A channel of 31 has to reach 255, where a shift by three alone would stop at 248; a channel of 1
// becomes 8. The top byte stays 0 here, unlike in map_colours.
TEST(Picture, Rgb555Expansion) {
  uint16_t in[3] = {0x7FFF, 0x7C00, 0x0421};
  uint32_t out[3];
  expand_rgb555(in, out, 3);
  EXPECT_EQ(out[0], 0x00FFFFFFu);
  EXPECT_EQ(out[1], 0x00FF0000u);
  EXPECT_EQ(out[2], 0x00080808u);
}

uint32_t px(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

TEST(Picture, MaskRows) {
  EXPECT_EQ(mask_dim_level(30), 205);
  EXPECT_EQ(mask_dim_level(0), 255);
  // A mask stripe keeps its own channel at 255 and lowers the other two to 205; D lowers all
  // three.
  const uint32_t R = px(255, 205, 205), G = px(205, 255, 205), B = px(205, 205, 255), D = px(205, 205, 205);
  std::vector<uint32_t> m(8 * 4);
  build_mask(m, 8, 4, 1, 30);
  EXPECT_EQ(std::vector<uint32_t>(m.begin(), m.begin() + 8), (std::vector<uint32_t>{R, G, B, R, G, B, R, G}));
  EXPECT_EQ(m[3 * 8 + 4], G);

  // Style 2 darkens odd rows to nine tenths, so 255 becomes 229 and 205 becomes 184. With the
  // shift, column 1 of row 3 takes the colour of column 3, which is R.
  build_mask(m, 8, 4, 2, 30);
  auto dimmed = [](uint32_t p) {
    return 0xFF000000u | ((((p >> 16) & 255) * 9 / 10) << 16) | ((((p >> 8) & 255) * 9 / 10) << 8) | ((p & 255) * 9 / 10);
  };
  EXPECT_EQ(m[0], R);
  EXPECT_EQ(m[8 + 0], dimmed(R));
  EXPECT_EQ(m[2 * 8 + 0], B);  // rows 2-3 shifted by two columns
  EXPECT_EQ(m[3 * 8 + 1], dimmed(R));

  // Style 3 repeats every six columns: row 1 blanks columns 3 to 5, and row 3 blanks 0 to 2 and,
  // in the next repeat, 6 and 7.
  build_mask(m, 8, 4, 3, 30);
  EXPECT_EQ(std::vector<uint32_t>(m.begin(), m.begin() + 8), (std::vector<uint32_t>{R, G, B, R, G, B, R, G}));
  EXPECT_EQ(std::vector<uint32_t>(m.begin() + 8, m.begin() + 16), (std::vector<uint32_t>{R, G, B, D, D, D, R, G}));
  EXPECT_EQ(std::vector<uint32_t>(m.begin() + 24, m.begin() + 32), (std::vector<uint32_t>{D, D, D, R, G, B, D, D}));

  // Strength 0 gives plain white, which leaves a picture unchanged when multiplied by it.
  build_mask(m, 8, 4, 1, 0);
  for (uint32_t p : m) EXPECT_EQ(p, 0xFFFFFFFFu);
}

TEST(Picture, WindowSizeAgainstTheDesktop) {
  // Turned, a scale of 3 would be 960 high and exceed the 800 of the desktop, so it drops to 2.
  // Unturned, 720 still fits and 3 is kept.
  WindowSize rotated = window_size(240, 4.0 / 3.0, 1, 3, 1280, 800, 0, 0);
  EXPECT_EQ(rotated.width, 480);
  EXPECT_EQ(rotated.height, 640);
  EXPECT_EQ(rotated.scale, 2);
  WindowSize flat = window_size(240, 4.0 / 3.0, 0, 3, 1280, 800, 0, 0);
  EXPECT_EQ(flat.width, 960);
  EXPECT_EQ(flat.height, 720);
  EXPECT_EQ(flat.scale, 3);
  EXPECT_EQ(window_size(240, 4.0 / 3.0, 0, 8, 0, 0, 0, 0).width, 2560);
  EXPECT_EQ(window_size(240, 4.0 / 3.0, 0, 1, 300, 200, 0, 0).scale, 1);
  // A forced size this small is ignored and the scale rule applies, although the command line
  // parser passes 100x100 on.
  EXPECT_EQ(window_size(240, 4.0 / 3.0, 0, 3, 1280, 800, 100, 100).width, 960);
}

// The expected sizes match margins of 40 across and 80 down. For 800x1280 on 1080 lines the factor
// is 1000 / 1280, giving 625x1000; for 3840x1080 on 1024 columns it is 984 / 3840, giving 984x276.
TEST(Picture, ForcedWindowSizeIsShrunkToTheDesktopKeepingItsShape) {
  struct Case {
    int desktop_width, desktop_height, forced_width, forced_height;
    int width, height;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 800, 1280, 800},  // fits as asked
      {0, 0, 800, 1280, 800, 1280},        // desktop unknown: as asked
      {1920, 1080, 800, 1280, 625, 1000},  // too tall: 1000 of 1080 leaves room for the title bar
      {1280, 800, 1280, 800, 1152, 720},   // the whole desktop: shrunk like the scale rule
      {1024, 768, 3840, 1080, 984, 276},   // too wide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.forced_width << "x" << c.forced_height << " on " << c.desktop_width << "x"
                                    << c.desktop_height);
    const WindowSize size =
        window_size(240, 4.0 / 3.0, 0, 3, c.desktop_width, c.desktop_height, c.forced_width, c.forced_height);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(Picture, UiScaleAndShapes) {
  EXPECT_EQ(ui_scale(1280, 800), 100);
  // A tall enough screen no longer grows the text past what a 12-row page fits: 1080 / 7.92.
  EXPECT_EQ(ui_scale(1920, 1080), 136);
  EXPECT_EQ(ui_scale(3840, 2160), 272);
  // 240 / 7.92 would be only 30, so the 45 comes from a lower bound.
  EXPECT_EQ(ui_scale(320, 240), 45);
  EXPECT_EQ(rounded_inset(8, 8), 5);
  EXPECT_EQ(rounded_inset(8, 1), 0);
  EXPECT_EQ(gradient_band_colour(rgba(0x14, 0x17, 0x21), rgba(0x07, 0x08, 0x0C), 32, 64), rgba(0x0E, 0x10, 0x17));
  // The last band stops just short of the end colour: 235 - 35 * 63 / 64 gives 201, or C9, not C8.
  EXPECT_EQ(gradient_band_colour(rgba(0, 0, 0, 0xEB), rgba(0, 0, 0, 0xC8), 63, 64), rgba(0, 0, 0, 0xC9));
  EXPECT_EQ(fitted_rect(0, 0, 160, 160, 4.0 / 3.0, 0), (PictureRect{0, 20, 160, 120}));
  // The corner is the centre minus half the size, each half cut to a whole number: 80 - 66 = 14.
  // In the turned case below, 50 - 66 gives -16.
  EXPECT_EQ(fitted_rect(0, 0, 160, 100, 4.0 / 3.0, 0), (PictureRect{14, 0, 133, 100}));
  EXPECT_EQ(fitted_rect(0, 0, 100, 200, 4.0 / 3.0, 1), (PictureRect{-16, 50, 133, 100}));
  EXPECT_EQ(fitted_rect(0, 0, 160, 100, 4.0 / 3.0, 1), (PictureRect{30, 13, 100, 75}));
}

TEST(Picture, AccentColours) {
  EXPECT_EQ(accent_colour(1, nullptr), rgba(0xFF, 0xB0, 0x2E));
  EXPECT_EQ(accent_colour(6, "Jade"), rgba(0x40, 0xCE, 0x84));
  // Choice 6 goes by the name, and the match is case-sensitive; an unmatched name gives the same
  // colour as no name.
  EXPECT_EQ(accent_colour(6, "jade"), rgba(0x40, 0x9C, 0xFF));
  EXPECT_EQ(accent_colour(6, nullptr), rgba(0x40, 0x9C, 0xFF));
}

// A colon becomes a spaced dash without doubling the spaces around it, other forbidden characters
// become one underscore each, and long names are cut to 125 characters.
TEST(DataFolder, Naming) {
  EXPECT_EQ(clean_app_name("Lumidrop: Kovix Aftermere"), "Lumidrop - Kovix Aftermere");
  EXPECT_EQ(clean_app_name("Lumidrop : Kovix Aftermere"), "Lumidrop - Kovix Aftermere");
  EXPECT_EQ(clean_app_name("A/B\\C<D>E\"F|G?H*I"), "A_B_C_D_E_F_G_H_I");
  EXPECT_EQ(clean_app_name(std::string(300, 'x')).size(), 125u);
}

// The choice is built up step by step and earlier flags stay set. The AppImage flag overrides the
// marker, and an empty base path overrides even the explicit option.
TEST(DataFolder, PortableChoice) {
  DataFolderChoice c;
  c.base_path = "/opt/game/";
  EXPECT_FALSE(use_base_path(c));
  c.portable_marker = true;
  EXPECT_TRUE(use_base_path(c));
  c.appimage = true;
  EXPECT_FALSE(use_base_path(c));
  c.appimage = false;
  c.base_path.clear();
  c.portable_option = true;
  EXPECT_FALSE(use_base_path(c));
  DataPaths p = derive_data_paths("/data/");
  EXPECT_EQ(p.settings, "/data/settings.ini");
  EXPECT_EQ(p.log, "/data/frontend.log");
  EXPECT_EQ(p.nvram, "/data/nvram");
}

}  // namespace

}  // namespace vx4k
