/*
 * Turns the UI scale, the window size and the font metrics into pixel boxes with integer
 * arithmetic, and draws nothing. For a gadget, gadget_base gives the base length, text_gadget_size
 * or input_display_size makes a box size of it, and place_gadget puts that box in the window. Lamp
 * positions are then worked out from the placed box, and need the same base as the size did, or
 * the lamps would not fit the box. Toast and status-line boxes grow from the measured text
 * instead.
 */
#include "ui/gadget_layout.h"

#include <algorithm>

namespace vx4k {

int gadget_base(int scale, int size) {
  static constexpr int kBase[3] = {18, 24, 34};
  return scale * kBase[std::clamp(size, 0, 2)];
}

GadgetRect place_gadget(const GadgetConfig& config, int scale, int width, int height, GadgetSize size) {
  GadgetRect r{0, 0, size.w, size.h};
  if (config.position >= 0) {
    const int m = scale * 16 / 100;
    // The far edges subtract the box's own size, so it must be known before placing: at scale 100,
    // a box 200 wide in a 1920 window gets left 16, right 1704 and centre 860.
    const int left = m, right = width - size.w - m, centre = (width - size.w) / 2;
    const int top = m, bottom = height - size.h - m;
    switch (std::min(config.position, 5)) {
      case 0: r.x = left, r.y = top; break;
      case 1: r.x = right, r.y = top; break;
      case 2: r.x = left, r.y = bottom; break;
      case 3: r.x = right, r.y = bottom; break;
      case 4: r.x = centre, r.y = top; break;
      default: r.x = centre, r.y = bottom; break;
    }
  }
  // The offsets apply to a negative position too, where they alone place the box.
  r.x += scale * config.offset_x / 100;
  r.y += scale * config.offset_y / 100;
  return r;
}

GadgetSize text_gadget_size(const FontMetrics& metrics, std::string_view text, int base) {
  const int t = base / 100;
  return {metrics.text_width(text, t) + t, line_height(t) + base / 200, base / 300};
}

int input_display_rows(int players) { return players < 1 ? 2 : std::min(players, kLampRowLimit); }

LampRows lamp_rows(const Adapter& adapter) {
  LampRows rows;
  rows.rows = input_display_rows(adapter.players);
  for (int i = 0; i < adapter.input_count; ++i) {
    const int row = adapter.inputs[i].player - 1;
    // The range tests come first because they guard the index into count. Inputs beyond a full row
    // are dropped.
    if (row < 0 || row >= rows.rows || rows.count[row] == kLampsPerRow) continue;
    rows.input[row][rows.count[row]++] = i;
  }
  return rows;
}

GadgetSize input_display_size(int base, int rows) {
  const int g = base / 100;
  // With base 2400, g is 24 and two rows give 336 x 72; the eighth lamp ends at 48 + 7 x 32 + 24 =
  // 296, inside the box.
  return {14 * g, g / 3 + rows * (g + g / 3), g / 3};
}

int lamp_row_top(int base, int box_y, int row) {
  const int g = base / 100;
  return box_y + g / 3 + row * (g + g / 3);
}

GadgetRect lamp_rect(int base, int box_x, int row_top, int k) {
  const int g = base / 100;
  return {box_x + 2 * g + k * (g + g / 3), row_top, g, 3 * g / 4};
}

GadgetRect overlay_backing(const FontMetrics& metrics, std::string_view text, int size, int x, int y, Align align,
                           int scale) {
  const int width = metrics.text_width(text, size);
  const int side = scale * 10 / 100, above = scale * 4 / 100;
  return {aligned_start(x, width, align) - side, y - above, width + 2 * side, line_height(size) + 2 * above};
}

ToastLayout toast_layout(const FontMetrics& metrics, std::string_view text, int scale, int width, int height) {
  ToastLayout t;
  t.size = scale * 22 / 100;
  t.line_step = line_height(t.size);
  const int padding = scale * 40 / 100;
  // The pill is the text plus S x 40 / 100, and keeps as much from each edge of the window.
  t.lines = wrap_lines(metrics, text, width - 3 * padding, t.size);
  // Keeps at least one line, so the pill has a row's height. The line is a view of the caller's
  // text, which must outlive the layout.
  if (t.lines.empty()) t.lines.push_back(text);
  int widest = 0;
  for (std::string_view line : t.lines) widest = std::max(widest, metrics.text_width(line, t.size));
  const int w = widest + padding;
  const int h = static_cast<int>(t.lines.size()) * t.line_step + scale * 18 / 100;
  // The footer's separator is S x 62 / 100 above the bottom; the pill ends a little above it.
  const int bottom = height - scale * 70 / 100;
  // The bottom is fixed, so further lines push the top of the pill upwards.
  t.pill = {(width - w) / 2, bottom - h, w, h};
  t.first_line_y = t.pill.y + scale * 8 / 100;
  return t;
}

}  // namespace vx4k
