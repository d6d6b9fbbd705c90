// Where the on-screen gadgets and the toast go and how big they are: plain arithmetic over the UI
// scale S (percent), the output size, the font metrics and the adapter's inputs, so every box can be
// checked without a renderer. gadgets.cpp and overlays.cpp only draw what these give.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "base/adapter.h"
#include "frontend/settings.h"
#include "ui/text.h"

namespace vx4k {

struct GadgetRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A gadget's box before placement: its size and corner radius.
struct GadgetSize {
  int w = 0, h = 0, radius = 0;
};

// The base length B of a gadget of size 0 (small), 1 (medium) or 2 (large), in hundredths of a pixel;
// its text size or lamp cell is B / 100. A size outside 0..2 counts as the nearest one, as the editor
// shows it.
int gadget_base(int scale, int size);

// The box in a width x height window: at the corner or edge centre its position names, S x 16 / 100
// pixels in from the edges, then moved by the offsets (hundredths of S). A negative position is the
// window's top-left corner with no margin; one past the last counts as the last, as the editor shows it.
GadgetRect place_gadget(const GadgetConfig& config, int scale, int width, int height, GadgetSize size);

// A text gadget's box for a line drawn at size B / 100; the text starts at (x + t / 2, y + t / 4).
GadgetSize text_gadget_size(const FontMetrics& metrics, std::string_view text, int base);

// The input display shows one row of lamps per player, at most four rows and eight lamps each.
constexpr int kLampRowLimit = 4;
constexpr int kLampsPerRow = 8;

// The rows for the adapter's players: limited to 1..4, two when it declares none.
int input_display_rows(int players);

// The adapter's inputs lit in each row: row r holds player r + 1's inputs in descriptor order, as
// indices into the descriptor table. Cabinet inputs (player 0) and those of players without a row
// have no lamp.
struct LampRows {
  int rows = 0;
  std::array<int, kLampRowLimit> count{};
  std::array<std::array<int, kLampsPerRow>, kLampRowLimit> input{};
};
LampRows lamp_rows(const Adapter& adapter);

GadgetSize input_display_size(int base, int rows);
// Row `row` (from 0) of a display whose box top is box_y: the lamps' top; its "1P" label sits g / 8
// above it.
int lamp_row_top(int base, int box_y, int row);
// Lamp k (from 0) of a row.
GadgetRect lamp_rect(int base, int box_x, int row_top, int k);

// The dark box behind a status line ("PAUSED", the rewind mark, the movie line), so that it reads on
// any picture: the line of `text` at `size`, placed at (x, y) with `align`, and a margin around it.
GadgetRect overlay_backing(const FontMetrics& metrics, std::string_view text, int size, int x, int y, Align align,
                           int scale);

// The toast in a width x height window: its text at size S x 22 / 100, wrapped to the window's width
// (a long path breaks before a separator), in a pill centred with its bottom above the menu footer's
// separator, so that the footer's hint line stays readable.
struct ToastLayout {
  GadgetRect pill;
  int size = 0;
  int first_line_y = 0;
  int line_step = 0;
  std::vector<std::string_view> lines;
};
ToastLayout toast_layout(const FontMetrics& metrics, std::string_view text, int scale, int width, int height);

}  // namespace vx4k
