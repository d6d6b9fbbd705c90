/*
 * Checks the on-screen gadgets, the status overlays and the toast twice over: first as arithmetic
 * on rectangles, then as pixels in a rendered frame. The layout tests call the placement, size and
 * lamp functions with fixed numbers and need no renderer. The drawing tests render the same frame
 * with and without the gadget and overlay hooks, then use those layout functions to say where the
 * two frames may differ. A baseline frame is valid only while the picture underneath stays the
 * same, so it is taken after the last upload, and each case switches its gadget or overlay off
 * again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "entry/adapters.h"
#include "menu_fixture.h"
#include "ui/colours.h"
#include "ui/gadget_layout.h"
#include "ui/settings_values.h"

namespace vx4k {
namespace {

// ---- Placement and sizes: plain arithmetic ---------------------------------------------------------

TEST(GadgetLayout, PlacesTheBoxAtItsPositionThenMovesItByTheOffsets) {
  // The margin is 16 at scale 100, so for the 100 x 40 box the right edge gives 1280 - 100 - 16 =
  // 1164, the bottom 800 - 40 - 16 = 744 and the centre (1280 - 100) / 2 = 590.
  struct Case {
    const char* name;
    GadgetConfig config;  // enabled, position, size, offset x, offset y
    int scale, width, height;
    int x, y;
  };
  const GadgetSize box{100, 40, 0};
  // At scale 50 the margin is 8 and an offset of -40 becomes -20, hence x = -12: a box may leave
  // the window. At scale 45 the margin is 7 and offsets of 3 and -3 become 1 and -1, giving 8 and
  // 6; rounding down would give 5 for the second.
  const Case cases[] = {
      {"top left", {1, 0, 1, 0, 0}, 100, 1280, 800, 16, 16},
      {"top right", {1, 1, 1, 0, 0}, 100, 1280, 800, 1164, 16},
      {"bottom left", {1, 2, 1, 0, 0}, 100, 1280, 800, 16, 744},
      {"bottom right", {1, 3, 1, 0, 0}, 100, 1280, 800, 1164, 744},
      {"top centre", {1, 4, 1, 0, 0}, 100, 1280, 800, 590, 16},
      {"bottom centre", {1, 5, 1, 0, 0}, 100, 1280, 800, 590, 744},
      {"a negative position has no margin", {1, -1, 1, 0, 0}, 100, 1280, 800, 0, 0},
      {"a negative position still takes the offsets", {1, -3, 1, 24, -8}, 100, 1280, 800, 24, -8},
      {"a position past the last counts as the last", {1, 9, 1, 0, 0}, 100, 1280, 800, 590, 744},
      {"offsets are hundredths of S", {1, 0, 1, -40, 8}, 50, 640, 480, -12, 12},
      {"an odd offset truncates toward zero", {1, 0, 1, 3, -3}, 45, 320, 240, 8, 6},
  };
  for (const Case& c : cases) {
    const GadgetRect r = place_gadget(c.config, c.scale, c.width, c.height, box);
    EXPECT_EQ(r.x, c.x) << c.name;
    EXPECT_EQ(r.y, c.y) << c.name;
    EXPECT_EQ(r.w, box.w) << c.name;
    EXPECT_EQ(r.h, box.h) << c.name;
  }
}

TEST(GadgetLayout, LargeFpsAtBottomRightMovedLeftEndsMarginPlusOffsetFromTheRightEdge) {
  const FontMetrics metrics = FontMetrics::embedded();
  // Enabled, bottom right, the largest size, moved left by 40 hundredths of the scale.
  const GadgetConfig fps{1, 3, 2, -40, 0};
  for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{640, 480}, std::pair{800, 1280}}) {
    const int s = ui_scale(width, height);
    const int base = gadget_base(s, fps.size);
    const GadgetRect r = place_gadget(fps, s, width, height, text_gadget_size(metrics, "59.9 fps", base));
    // Margin and offset are each truncated before they are added, as in the placement; one
    // division of the sum could differ by a pixel. At scale 100 the gap is 16 + 40 = 56, whatever
    // the text's width.
    EXPECT_EQ(width - (r.x + r.w), s * 16 / 100 + s * 40 / 100) << width;
  }
}

TEST(GadgetLayout, BoxSizesFollowTheBaseOfEachSize) {
  const FontMetrics metrics = FontMetrics::embedded();
  // Medium at S 100: B 2400, text 24 pixels, line height 32.
  EXPECT_EQ(gadget_base(100, 0), 1800);
  EXPECT_EQ(gadget_base(100, 2), 3400);
  // The base is in hundredths of a pixel, so 2400 means text of 24 pixels. The box adds 24 to the
  // width and 12 to the height, and its radius is 24 / 3.
  const GadgetSize text = text_gadget_size(metrics, "60.0 fps", gadget_base(100, 1));
  EXPECT_EQ(text.w, metrics.text_width("60.0 fps", 24) + 24);
  EXPECT_EQ(text.h, 32 + 12);
  EXPECT_EQ(text.radius, 8);
  struct Case {
    int scale, size, rows;
    int w, h, radius;
  };
  // With g the base in whole pixels, the expected sizes are 14 g wide, with rows g high and a gap
  // of g / 3 above, between and below them. Four rows at g 18 give 4 * 18 + 5 * 6 = 102; one row
  // at g 17 gives 17 + 2 * 5 = 27, as 17 / 3 truncates.
  const Case cases[] = {
      {100, 1, 2, 336, 72, 8},   // g 24
      {100, 0, 4, 252, 102, 6},  // g 18
      {50, 2, 1, 238, 27, 5},    // g 17
  };
  for (const Case& c : cases) {
    const GadgetSize s = input_display_size(gadget_base(c.scale, c.size), c.rows);
    EXPECT_EQ(s.w, c.w) << c.scale << " " << c.size;
    EXPECT_EQ(s.h, c.h) << c.scale << " " << c.size;
    EXPECT_EQ(s.radius, c.radius) << c.scale << " " << c.size;
  }
}

// ---- Lamp rows --------------------------------------------------------------------------------------

TEST(GadgetLayout, LampRowsFollowThePlayersAndTheDescriptorOrder) {
  // Players 0, 1, 2, 3 and 6 in a mixed order, with eleven inputs for player 1.
  std::vector<InputDescriptor> inputs;
  const int players[] = {0, 1, 2, 1, 3, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 2};
  // Each input gets its own mask bit, taken from its index before it is added.
  for (int p : players) inputs.push_back({"k", "l", p, 1u << inputs.size(), 0, -1, -1, 0});
  Adapter a{};
  // The adapter borrows the vector's storage, so nothing may be added to the vector after this.
  a.inputs = inputs.data();
  a.input_count = static_cast<int>(inputs.size());

  struct Case {
    int players, rows;
    std::vector<std::vector<int>> lamps;  // input indices per row
  };
  const std::vector<int> p1 = {1, 3, 6, 7, 8, 9, 10, 11};  // the first eight of player 1
  // Zero players still gives two rows, and six are capped at four. A player without inputs keeps
  // an empty row, as the fourth one does here, and the inputs of players 0 and 6 get no lamp in
  // any case.
  const Case cases[] = {
      {0, 2, {p1, {2, 16}}},
      {1, 1, {p1}},
      {3, 3, {p1, {2, 16}, {4}}},
      {6, 4, {p1, {2, 16}, {4}, {}}},
  };
  for (const Case& c : cases) {
    a.players = c.players;
    const LampRows rows = lamp_rows(a);
    ASSERT_EQ(rows.rows, c.rows) << c.players;
    for (int r = 0; r < rows.rows; ++r) {
      // The row array has a fixed capacity, so only its first count entries are compared.
      const std::vector<int> got(rows.input[r].begin(), rows.input[r].begin() + rows.count[r]);
      EXPECT_EQ(got, c.lamps[static_cast<size_t>(r)]) << c.players << " players, row " << r;
    }
  }
}

TEST(GadgetLayout, ButtonAOfPlayerOneIsTheFifthLampOfEveryTitle) {
  for (int t = 0; t < 3; ++t) {
    const Adapter& a = title_adapters()[t];
    const LampRows rows = lamp_rows(a);
    ASSERT_EQ(rows.rows, 2) << a.id;
    // Lamp order is descriptor order, so this fixes the place of the button among the inputs a
    // title declares for each player.
    EXPECT_STREQ(a.inputs[rows.input[0][4]].label, "P1 Button A") << a.id;
    EXPECT_STREQ(a.inputs[rows.input[1][4]].label, "P2 Button A") << a.id;
  }
}

// ---- Drawing over the picture -----------------------------------------------------------------------

char g_info_text[96] = "Stage 3-2";
// A result of 1 means that the buffer holds text to show. The capacity passed on to snprintf keeps
// longer text inside the caller's buffer.
int shown_text(char* buffer, size_t capacity, int) {
  std::snprintf(buffer, capacity, "%s", g_info_text);
  return 1;
}
// A result of 0 asks for no gadget at all; the buffer is still terminated, so reading it stays
// harmless.
int hidden_text(char* buffer, size_t, int) {
  buffer[0] = '\0';
  return 0;
}
// Kept at namespace scope because the adapter is given a pointer to this array.
const InfoGadget kInfoGadgets[] = {{"shown", "Shown", shown_text}, {"hidden", "Hidden", hidden_text}};
// Game-information gadgets are numbered straight after the fixed ones, in the order of the
// adapter's array.
constexpr int kShownGadget = kFixedGadgetCount, kHiddenGadget = kFixedGadgetCount + 1;

// The running test title with two game-information gadgets, every gadget off, drawn at UI scale 100.
class GadgetDrawing : public MenuFixture {
 protected:
  // The order counts: the base fixture activates the title, the information gadgets are added to
  // its adapter, and only then does the game start and its first picture get uploaded.
  void SetUp() override {
    MenuFixture::SetUp();
    HostState& h = *h_;
    h.adapter.info_gadgets = kInfoGadgets;
    h.adapter.info_gadget_count = 2;
    start_new_game(h);
    fetch_frame(h);
    upload_frame(h);
    // A toast left over from starting the game would show up as a difference in the comparisons.
    h.toast.clear();
    // Fixes the measured values, so that the gadgets read 60.0 fps and 3.14 ms and the tests can
    // work out the box widths from those texts.
    h.loop.game_rate.add_turn(true, 1000.0, 60);
    h.loop.frame_time_ms = 3.14159;
    // Starts from a known state whatever the default settings enable; each test turns on just what
    // it needs.
    for (int g = 0; g < gadget_count(h.adapter); ++g) gadget_config(h.settings, g).enabled = 0;
  }

  // Renders directly instead of through frame(), so the clock stands still and a toast cannot
  // expire between two pictures.
  std::vector<uint32_t> picture() {
    render_all(*h_);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) pixels[static_cast<size_t>(y) * kWidth + x] = pixel(x, y);
    }
    return pixels;
  }
  // The picture with no gadget or overlay code at all.
  std::vector<uint32_t> bare_picture() {
    HostHooks& hooks = h_->hooks;
    auto gadgets = hooks.draw_gadgets;
    auto overlays = hooks.draw_overlays;
    // Both hooks are put back before returning, so that the next picture draws gadgets and
    // overlays again.
    hooks.draw_gadgets = nullptr;
    hooks.draw_overlays = nullptr;
    std::vector<uint32_t> pixels = picture();
    hooks.draw_gadgets = gadgets;
    hooks.draw_overlays = overlays;
    return pixels;
  }

  // Pixels that differ between two frames: their count, and how many lie outside `inside`.
  struct Difference {
    int changed = 0, outside = 0;
  };
  // The right and bottom edges are exclusive. An empty rectangle counts each changed pixel as
  // outside, which suits the tests that expect no change at all.
  static Difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, GadgetRect inside) {
    Difference d;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const size_t i = static_cast<size_t>(y) * kWidth + x;
        if (a[i] == b[i]) continue;
        ++d.changed;
        if (x < inside.x || x >= inside.x + inside.w || y < inside.y || y >= inside.y + inside.h) ++d.outside;
      }
    }
    return d;
  }
  // An opaque interface colour as the surface stores it.
  static uint32_t surface_colour(uint32_t c) {
    // Interface colours keep red in the lowest byte, while the ARGB surface keeps it in bits 16 to
    // 23, so red and blue change places: a low byte of 0xFF alone becomes 0xFFFF0000.
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
};

TEST_F(GadgetDrawing, WithEveryGadgetOffNothingIsDrawnOverThePicture) {
  // Equality here also shows that the baseline of the other tests differs from a normal frame by
  // nothing but the gadgets and overlays.
  EXPECT_EQ(compare(bare_picture(), picture(), GadgetRect{}).changed, 0);
}

TEST_F(GadgetDrawing, AGadgetChangesPixelsOnlyInsideItsBox) {
  HostState& h = *h_;
  const std::vector<uint32_t> bare = bare_picture();
  const FontMetrics& metrics = ui().font.metrics();
  struct Case {
    const char* name;
    int gadget;
    GadgetConfig config;
    const char* text;  // null for the input display
  };
  const Case cases[] = {
      {"FPS, top left, large", kGadgetFps, {1, 0, 2, 0, 0}, "60.0 fps"},
      {"frame time, bottom centre, moved", kGadgetFrameTime, {1, 5, 0, 40, -24}, "3.14 ms"},
      {"input display, bottom right", kGadgetInputDisplay, {1, 3, 1, 0, 0}, nullptr},
      {"game information, top centre", kShownGadget, {1, 4, 1, 0, 0}, "Stage 3-2"},
      {"a negative position", kGadgetFps, {1, -1, 1, 0, 0}, "60.0 fps"},
  };
  for (const Case& c : cases) {
    GadgetConfig& config = gadget_config(h.settings, c.gadget);
    config = c.config;
    const int base = gadget_base(100, c.config.size);
    // The box is computed from the exact text expected on screen, so a gadget showing a wider text
    // would spill over and be caught. The test title has two lamp rows.
    const GadgetSize size = c.text ? text_gadget_size(metrics, c.text, base) : input_display_size(base, 2);
    const GadgetRect box = place_gadget(c.config, 100, kWidth, kHeight, size);
    const Difference d = compare(bare, picture(), box);
    // More than half of the box must change, which the letters alone would hardly manage: the
    // background has to be drawn too.
    EXPECT_GT(d.changed, box.w * box.h / 2) << c.name;
    EXPECT_EQ(d.outside, 0) << c.name;
    // The baseline has no gadgets, so one left on would count as a change outside the next case's
    // box.
    config.enabled = 0;
  }
}

TEST_F(GadgetDrawing, AGameInformationGadgetWhoseTextIsRefusedIsHiddenButKept) {
  HostState& h = *h_;
  const std::vector<uint32_t> bare = bare_picture();
  gadget_config(h.settings, kHiddenGadget) = {1, 0, 1, 0, 0};
  EXPECT_EQ(compare(bare, picture(), GadgetRect{}).changed, 0);
  // Hiding is decided for each frame; the player's setting must not be switched off by it.
  EXPECT_EQ(gadget_config(h.settings, kHiddenGadget).enabled, 1);
}

TEST_F(GadgetDrawing, ALampLightsInTheAccentColourWhileItsBitIsSent) {
  HostState& h = *h_;
  const Adapter& title = title_adapters()[0];
  // Takes the inputs of a real title, so the masks tested are those its lamps use; the rest of the
  // adapter stays the test title's.
  h.adapter.inputs = title.inputs;
  h.adapter.input_count = title.input_count;
  const GadgetConfig config{1, 0, 1, 0, 0};
  h.settings.gadgets[kGadgetInputDisplay] = config;
  const int base = gadget_base(100, config.size);
  const GadgetRect box = place_gadget(config, 100, kWidth, kHeight, input_display_size(base, 2));
  // One bit, then two bits together, then none, so lamps must also go dark again after having been
  // lit.
  for (const uint32_t bits : {0x00000010u, 0x00001000u | 0x00000001u, 0u}) {
    h.last_sent_input = bits;
    // Called to render; the returned copy is not needed, since pixel() reads the surface itself.
    picture();
    const LampRows lamps = lamp_rows(h.adapter);
    for (int row = 0; row < lamps.rows; ++row) {
      for (int k = 0; k < lamps.count[row]; ++k) {
        // The lamp is located with the shared layout functions and sampled at its centre, away
        // from its edges.
        const GadgetRect lamp = lamp_rect(base, box.x, lamp_row_top(base, box.y, row), k);
        const bool lit = (bits & h.adapter.inputs[lamps.input[row][k]].mask) != 0;
        EXPECT_EQ(pixel(lamp.x + lamp.w / 2, lamp.y + lamp.h / 2),
                  surface_colour(lit ? current_accent(h) : kLampOffColour))
            << "bits " << bits << " row " << row << " lamp " << k;
      }
    }
  }
}

// Each status line stands on its own dark box, so that it reads on any picture; drawing stays inside
// that box, and around the text the box darkens the picture.
TEST_F(GadgetDrawing, StatusOverlaysDrawOnlyWhereTheyBelongOnADarkBacking) {
  HostState& h = *h_;
  // A bright picture: the test title's frame turned white.
  std::fill(h.frame32.begin(), h.frame32.end(), 0x00FFFFFFu);
  upload_frame(h);
  // Taken after the white frame is uploaded; an earlier baseline would differ across the whole
  // picture.
  const std::vector<uint32_t> bare = bare_picture();
  const FontMetrics& metrics = ui().font.metrics();
  struct Case {
    const char* name;
    // The areas are computed once, up front, while these run later, one pair per case, so the
    // overlays never appear together.
    std::function<void()> set, clear;
    GadgetRect area;
  };
  const Case cases[] = {
      {"paused", [&] { h.loop.paused = true; }, [&] { h.loop.paused = false; },
       overlay_backing(metrics, "PAUSED", 40, 640, 30, Align::centre, 100)},
      {"rewinding", [&] { h.loop.rewinding = true; }, [&] { h.loop.rewinding = false; },
       overlay_backing(metrics, "<< REWIND", 30, 30, 30, Align::left, 100)},
      {"movie status", [&] { fake_persistence().movie_status = "REC movie-1.femv"; },
       [&] { fake_persistence().movie_status.clear(); },
       overlay_backing(metrics, "REC movie-1.femv", 18, 1280 - 24, 800 - 40, Align::right, 100)},
      {"toast", [&] { show_toast(h, "Saved to slot %d", 3); }, [&] { h.toast.clear(); },
       toast_layout(metrics, "Saved to slot 3", 100, kWidth, kHeight).pill},
  };
  for (const Case& c : cases) {
    c.set();
    const std::vector<uint32_t> shown = picture();
    const Difference d = compare(bare, shown, c.area);
    EXPECT_GT(d.changed, 0) << c.name;
    EXPECT_EQ(d.outside, 0) << c.name;
    // Just inside the box's left edge, clear of the text, the white picture is dark.
    const uint32_t backing = shown[static_cast<size_t>(c.area.y + c.area.h / 2) * kWidth + c.area.x + 3];
    EXPECT_LT(backing & 0xFF, 0x80u) << c.name;
    c.clear();
  }
  // The surface still holds the frame of the toast case, because clearing the text rendered
  // nothing. Showing the same toast again restores the text for the layout and starts its time
  // afresh.
  show_toast(h, "Saved to slot %d", 3);
  const GadgetRect pill = toast_layout(metrics, h.toast, 100, kWidth, kHeight).pill;
  // The bar runs along the last pixel row of the pill, but the rounded corner leaves its outermost
  // pixel uncoloured.
  EXPECT_EQ(pixel(pill.x + pill.w / 2, pill.y + pill.h - 1), surface_colour(current_accent(h))) << "the accent bar";
  EXPECT_NE(pixel(pill.x, pill.y + pill.h - 1), surface_colour(current_accent(h))) << "the bar's rounded end";
  // Just past two seconds, the toast must be gone without anyone clearing it.
  clock_.advance_ms(2001);
  EXPECT_EQ(compare(bare, picture(), GadgetRect{}).changed, 0) << "an expired toast";
}

// A toast too long for the window (a screenshot's folder) wraps onto more lines, before a separator,
// instead of running off the window's edges.
TEST(ToastLayout, ALongToastWrapsInsideTheWindow) {
  const FontMetrics m = FontMetrics::embedded();
  const std::string text =
      "Screenshot saved: orvale2-shot-20261218-120000-042.png in "
      "/home/player/.local/share/Brightmoss/Orvale II and Kovix Recomp/screenshots";
  for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}, std::pair{1280, 800}}) {
    const int s = ui_scale(width, height);
    const ToastLayout t = toast_layout(m, text, s, width, height);
    EXPECT_GE(t.pill.x, 0) << width;
    EXPECT_LE(t.pill.x + t.pill.w, width) << width;
    EXPECT_GE(t.lines.size(), 2u) << width;
    // The height grows by one line height per line, plus a fixed padding of 18 hundredths of the
    // scale: 18 pixels at scale 100.
    EXPECT_EQ(t.pill.h, static_cast<int>(t.lines.size()) * line_height(t.size) + s * 18 / 100) << width;
    // The 17 characters up to the colon have to stay together on the first line even in the
    // narrowest window.
    EXPECT_EQ(t.lines.front().substr(0, 17), "Screenshot saved:") << width;
    // The last line must end where the text ends, so wrapping may not drop or shorten the tail of
    // the path.
    EXPECT_TRUE(text.ends_with(t.lines.back())) << width;
  }
  const ToastLayout short_one = toast_layout(m, "Slot 4", 100, 1280, 800);
  ASSERT_EQ(short_one.lines.size(), 1u);
  // A toast that fits is as wide as its text plus 40 pixels at this scale, and its bottom edge
  // stays 70 pixels above that of the window, at y = 730.
  EXPECT_EQ(short_one.pill.w, m.text_width("Slot 4", 22) + 40);
  EXPECT_EQ(short_one.pill.y + short_one.pill.h, 800 - 70);
}

}  // namespace
}  // namespace vx4k
