/*
 * Draws menu pages and reads their input in the same calls, with UiState carrying cursor, scroll
 * offset and row count from frame to frame. page_header clears the per-page state and draws the
 * highlight from the last frame's row count; item_enabled numbers, draws and tests one row;
 * page_footer stores the new count and moves the cursor for the next frame. The calls must come in
 * that order, since the footer reads the lists the rows filled. Input counts only while
 * drawing_top is set, so a page beneath a dialog is drawn but does not react.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cstdio>

#include "ui/colours.h"

namespace vx4k {

namespace {

constexpr uint32_t kDisabledColour = ui_colour(0x60, 0x64, 0x70);
constexpr const char* kKeyHint = "Enter/A  Select     Esc/B  Back     Left/Right  Change";
constexpr double kHighlightEase = 0.35;

PageLayout current_layout(const HostState& h) {
  return page_layout(h.video.ui_scale, h.video.output_width, h.video.output_height);
}

// accent / 5 + (0x14, 0x16, 0x1E) per channel, nearly opaque: a tint of the accent on the dark panel.
uint32_t highlight_colour(uint32_t accent) {
  // Red is the lowest byte. The largest result is 255 / 5 + 0x1E = 81, so no channel overflows.
  uint32_t r = (accent & 0xFF) / 5 + 0x14;
  uint32_t g = ((accent >> 8) & 0xFF) / 5 + 0x16;
  uint32_t b = ((accent >> 16) & 0xFF) / 5 + 0x1E;
  return ui_colour(r, g, b, 0xEB);
}

// The row under the pointer, or -1.
int row_under_pointer(const PageLayout& l, const MenuSignals& s, int scroll, int count) {
  // Points above the list must go before the division: it rounds towards zero, so an offset of -5
  // would count as row 0.
  if (s.mouse_x < 0 || s.mouse_y < l.list_top) return -1;
  if (s.mouse_x < l.x0 - l.scale * 12 / 100 || s.mouse_x >= l.x0 + l.list_width) return -1;
  int offset = s.mouse_y - l.list_top;
  int visible_row = offset / l.pitch;
  // The remainder test leaves out the gap between rows. With pitch 48 and row height 42, offset
  // 100 is visible row 2, but offset 45 lies in the gap and hits nothing.
  if (visible_row >= l.visible_rows || offset % l.pitch >= l.row_height) return -1;
  int row = scroll + visible_row;
  return row < count ? row : -1;
}

void draw_highlight(HostState& h, UiState& ui, const PageLayout& l, int row) {
  float target = static_cast<float>(l.list_top + (row - ui.scroll[ui.page]) * l.pitch);
  // A negative highlight_y means there is no earlier place to glide from. Otherwise each drawn
  // frame covers 35 % of what is left: 100 pixels away becomes 65, then about 42.
  ui.highlight_y = ui.highlight_y < 0 ? target : ui.highlight_y + (target - ui.highlight_y) * kHighlightEase;
  int y = static_cast<int>(ui.highlight_y + 0.5f);
  int x = l.x0 - l.scale * 12 / 100;
  int width = l.list_width + l.scale * 12 / 100;
  uint32_t accent = current_accent(h);
  rounded_rect(h.renderer, x, y, width, l.row_height, l.scale * 8 / 100, highlight_colour(accent));
  fill_rect(h.renderer, x, y, std::max(1, l.scale / 25), l.row_height, accent);
  // Tells item_enabled that the highlight is there, so it is neither drawn nor eased twice in a
  // frame.
  ui.highlight_drawn = true;
}

}  // namespace

UiState& ui_state(HostState& h) {
  if (!h.ui) h.ui = std::make_shared<UiState>();
  return *h.ui;
}

PageLayout page_layout(int scale, int width, int height) {
  PageLayout l;
  l.scale = scale;
  l.width = width;
  l.height = height;
  l.x0 = scale * 40 / 100;
  l.y0 = scale * 36 / 100;
  l.list_top = l.y0 + scale * 110 / 100;
  // At least 1, because the pitch is a divisor here and in row_under_pointer.
  l.pitch = std::max(1, scale * 48 / 100);
  l.row_height = l.pitch - scale * 6 / 100;
  l.list_bottom = height - scale * 70 / 100;
  // At scale 100 and height 1080 the list runs from 146 to 1010, which gives 864 / 48 = 18 rows. A
  // very low window still counts three.
  l.visible_rows = std::max(3, (l.list_bottom - l.list_top) / l.pitch);
  // The list's right edge is worked out first, then x0 is taken off to make it a width. At scale
  // 100 and width 1920 that is 883 - 40 = 843.
  l.list_width = std::min(width - l.x0, std::max(width * 46 / 100, scale * 520 / 100)) - l.x0;
  return l;
}

int page_fade(const HostState& h) {
  uint64_t ticks = h.clock->now() - h.menu.opened_at;
  // A frequency of 0 is replaced by 1 to avoid dividing by zero.
  double ms = static_cast<double>(ticks) * 1000.0 / static_cast<double>(h.frequency ? h.frequency : 1);
  return std::clamp(static_cast<int>(255 * ms / 160), 0, 255);
}

void page_header(HostState& h, const char* title, const char* hint) {
  UiState& ui = ui_state(h);
  const PageLayout l = current_layout(h);
  const int s = l.scale;
  // These fields are shared by all pages, so what the page drawn before left in them has to go.
  // Cursor, scroll and row count are kept per page and stay.
  ui.item_count = 0;
  ui.row_usable.clear();
  ui.row_help.clear();
  ui.preferred_row = -1;
  ui.prefer_outright = false;
  ui.help.clear();
  ui.highlight_drawn = false;
  const uint32_t fade = static_cast<uint32_t>(page_fade(h));

  char context[256];
  if (h.app && h.app->adapter_count > 1) {
    std::snprintf(context, sizeof context, "%s  \xC2\xB7  %s", product_title(h),
                  h.adapter.title ? h.adapter.title : "");
  } else {
    std::snprintf(context, sizeof context, "%s", h.adapter.title ? h.adapter.title : "");
  }
  const Font& font = ui.font;
  const int text_room = l.width - 2 * l.x0;
  font.draw_text(shorten_end(font.metrics(), context, text_room, s * 22 / 100), l.x0, l.y0, s * 22 / 100,
                 with_alpha(kPageHeaderColour, fade));
  font.draw_text(shorten_end(font.metrics(), title ? title : "", text_room, s * 44 / 100), l.x0, l.y0 + s * 30 / 100,
                 s * 44 / 100, with_alpha(kPageTitleColour, fade));
  fill_rect(h.renderer, l.x0, l.y0 + s * 86 / 100, s * 64 / 100, std::max(1, s / 25),
            with_alpha(current_accent(h), fade));
  if (hint && hint[0]) {
    const int x = l.x0 + s * 80 / 100;
    FittedText fitted =
        fit_text(font.metrics(), hint, l.width - x - l.x0, s * 18 / 100, s * 18 / 100, Shorten::paths_at_start);
    font.draw_text(fitted.text, x, l.y0 + s * 78 / 100, fitted.size, with_alpha(kPageHeaderColour, fade));
  }

  // The pointer picks its row before the rows draw, so that exactly one row shows the highlight.
  int& cursor = ui.cursor[ui.page];
  // This frame's rows are not known yet, so the count is the last frame's. It is 0 for a page
  // never drawn before; item_enabled then draws the highlight.
  const int known_rows = ui.row_count[ui.page];
  // Only a moving pointer takes the cursor; one at rest would otherwise undo every key press.
  if (ui.drawing_top && h.signals.mouse_moved) {
    int row = row_under_pointer(l, h.signals, ui.scroll[ui.page], known_rows);
    if (row >= 0) cursor = row;
  }
  if (cursor < known_rows && cursor >= ui.scroll[ui.page] && cursor < ui.scroll[ui.page] + l.visible_rows) {
    draw_highlight(h, ui, l, cursor);
  }
}

bool item(HostState& h, const char* label, const char* value, int* delta, const char* help) {
  return item_enabled(h, label, value, true, delta, help);
}

bool item_enabled(HostState& h, const char* label, const char* value, bool enabled, int* delta, const char* help) {
  UiState& ui = ui_state(h);
  const PageLayout l = current_layout(h);
  // Rows are known by the order of the calls, so a row added or left out shifts the numbers of
  // those after it.
  const int row = ui.item_count++;
  ui.row_usable.push_back(enabled);
  ui.row_help.emplace_back(help ? help : "");
  const int scroll = ui.scroll[ui.page];
  const bool highlighted = row == ui.cursor[ui.page];
  const bool live = ui.drawing_top && enabled;
  const MenuSignals& signals = h.signals;
  // Always written when given, so the caller never reads an old value. Left and right together
  // cancel to 0.
  if (delta) *delta = live && highlighted ? (signals.right ? 1 : 0) - (signals.left ? 1 : 0) : 0;
  if (highlighted) ui.help = help ? help : "";

  const bool visible = row >= scroll && row < scroll + l.visible_rows;
  bool clicked = false;
  if (visible && ui.drawing_top && signals.mouse_click) {
    // The total is still unknown, but row + 1 is enough to let this row be found, and the
    // comparison rejects a click on any other.
    clicked = row_under_pointer(l, signals, scroll, row + 1) == row;
    if (clicked) ui.cursor[ui.page] = row;
  }
  if (visible) {
    // Reached when the header had no usable count for this row, as on a page's first frame.
    if (highlighted && !ui.highlight_drawn) draw_highlight(h, ui, l, row);
    const bool arrows = delta && highlighted && enabled;
    const RowText text = layout_row(ui.font.metrics(), l, label, value, arrows);
    const int y = l.list_top + (row - scroll) * l.pitch;
    uint32_t label_colour = !enabled ? kDisabledColour : highlighted ? kSelectedItemLabelColour : kItemLabelColour;
    uint32_t value_colour = !enabled ? kDisabledColour : highlighted ? current_accent(h) : kItemValueColour;
    ui.font.draw_text(text.label.text, text.label_x, y + (l.row_height - line_height(text.label.size)) / 2,
                      text.label.size, label_colour);
    if (!text.value.empty()) {
      ui.font.draw_text(text.value, text.value_right, y + (l.row_height - line_height(text.value_size)) / 2,
                        text.value_size, value_colour, Align::right);
    }
  }
  // A click on a disabled row has moved the cursor by now, but ends here without activating.
  if (!live) return false;
  return clicked || (highlighted && signals.select);
}

RowText layout_row(const FontMetrics& m, const PageLayout& l, const char* label, const char* value, bool arrows) {
  const int s = l.scale;
  RowText text;
  text.label_x = l.x0 + s * 8 / 100;
  text.value_right = l.x0 + l.list_width - s * 16 / 100;
  text.value_size = s * 22 / 100;
  // Without a value this leaves the label the whole row.
  text.value_left = text.value_right;
  const int label_size = s * 24 / 100;
  const std::string_view label_text = label ? label : "";
  // The value is fitted first, with the label's share held back. The 48 hundredths of S are the
  // label's inset of 8, the value's of 16 and the gap of 24. At scale 100, width 843 and a label
  // 300 wide, the value's room is 843 - 48 - 300 = 495.
  if (value && value[0]) {
    // The label keeps up to 45 % of the row; the value gets what is left beside it.
    const int room =
        l.list_width - s * 48 / 100 - std::min(m.text_width(label_text, label_size), l.list_width * 45 / 100);
    // The arrows' width comes off the room before shortening, so they are never cut off
    // themselves.
    if (arrows) {
      text.value =
          "<  " + shorten_end(m, value, room - m.text_width("<    >", text.value_size), text.value_size) + "  >";
    } else {
      text.value = shorten_end(m, value, room, text.value_size);
    }
    text.value_left = text.value_right - m.text_width(text.value, text.value_size);
  }
  // Whatever the value left over, with a gap, is the label's; it shrinks before it is shortened.
  const int label_room = text.value_left - text.label_x - (text.value.empty() ? 0 : s * 24 / 100);
  text.label = fit_text(m, label_text, label_room, label_size, s * 17 / 100, Shorten::at_end);
  return text;
}

void prefer_next_row(HostState& h, bool outright) {
  UiState& ui = ui_state(h);
  // item_count is the number the next item call takes, so this must be called right before the row
  // it means.
  ui.preferred_row = ui.item_count;
  ui.prefer_outright = outright;
}

int settled_cursor(int cursor, const std::vector<bool>& usable, int preferred, bool outright) {
  const int count = static_cast<int>(usable.size());
  // The range check lets -1 for no preference, or a cursor past a list that has shrunk, count
  // simply as not choosable.
  const auto can_choose = [&](int row) { return row >= 0 && row < count && usable[static_cast<size_t>(row)]; };
  // With rows {no, yes, yes} and row 2 preferred, a cursor on 0 goes to 2, while one on 1 stays
  // unless the preference is outright.
  if (can_choose(preferred) && (outright || !can_choose(cursor))) return preferred;
  if (can_choose(cursor)) return cursor;
  for (int row = 0; row < count; ++row) {
    if (usable[static_cast<size_t>(row)]) return row;
  }
  // With nothing to choose the cursor comes back unchanged, and the footer then looks up no help
  // text.
  return cursor;
}

ListPosition navigate(ListPosition position, int count, int visible, const MenuSignals& signals) {
  if (count <= 0) return {};
  visible = std::max(1, visible);
  // The list may have become shorter since the position was stored.
  int cursor = std::clamp(position.cursor, 0, count - 1);
  // A positive wheel value moves up. The wheel and the page keys stop at the ends, while up and
  // down wrap round.
  if (signals.wheel) cursor = std::clamp(cursor - signals.wheel, 0, count - 1);
  if (signals.up) cursor = cursor == 0 ? count - 1 : cursor - 1;
  if (signals.down) cursor = cursor == count - 1 ? 0 : cursor + 1;
  if (signals.page_up) cursor = std::max(0, cursor - visible);
  if (signals.page_down) cursor = std::min(count - 1, cursor + visible);
  int scroll = position.scroll;
  if (cursor < scroll) scroll = cursor;
  // Scrolls just far enough to show the cursor: with 10 visible rows, going from row 9 to 10
  // changes the scroll from 0 to 1.
  if (cursor >= scroll + visible) scroll = cursor - visible + 1;
  // The outer max matters for a list shorter than the screen, where count - visible is negative.
  scroll = std::max(0, std::min(scroll, count - visible));
  return {cursor, scroll};
}

void page_footer(HostState& h) {
  UiState& ui = ui_state(h);
  const PageLayout l = current_layout(h);
  const int s = l.scale;
  const int count = ui.item_count;
  ui.row_count[ui.page] = count;
  // Settling waits for the footer because only now is it known which rows can be chosen. It
  // happens once, and before navigation, so that a key pressed in this frame moves on from the
  // settled row.
  if (ui.drawing_top && ui.settle_top) {
    ui.settle_top = false;
    const int settled = settled_cursor(ui.cursor[ui.page], ui.row_usable, ui.preferred_row, ui.prefer_outright);
    if (settled != ui.cursor[ui.page]) {
      ui.cursor[ui.page] = settled;
      // The rows stored the help of the old cursor row. A changed cursor is always a choosable
      // row, so the index is in range.
      ui.help = ui.row_help[static_cast<size_t>(settled)];
      ui.highlight_y = -1;
    }
  }
  // The rows are already drawn, so a move shows in the next frame. An empty page is left out
  // because navigate would reset its position to 0.
  if (ui.drawing_top && count > 0) {
    ListPosition moved = navigate({ui.cursor[ui.page], ui.scroll[ui.page]}, count, l.visible_rows, h.signals);
    ui.cursor[ui.page] = moved.cursor;
    ui.scroll[ui.page] = moved.scroll;
  }

  // The thumb's share of the track is the visible share of the rows: with 36 rows, 18 visible and
  // a track of 864, it is 432 high, and scroll 9 puts it 216 down.
  if (count > l.visible_rows) {
    const int track_x = l.x0 + l.list_width + s * 8 / 100;
    const int track_w = std::max(1, s * 3 / 100);
    const int list_h = l.visible_rows * l.pitch;
    fill_rect(h.renderer, track_x, l.list_top, track_w, list_h, kSeparatorColour);
    fill_rect(h.renderer, track_x, l.list_top + ui.scroll[ui.page] * list_h / count, track_w,
              std::max(1, l.visible_rows * list_h / count), current_accent(h));
  }

  fill_rect(h.renderer, 0, l.height - s * 62 / 100, l.width, 1, kSeparatorColour);
  const Font& font = ui.font;
  const int text_y = l.height - s * 52 / 100;
  const int hint_right = l.width - s * 40 / 100;
  const int hint_width = font.text_width(kKeyHint, s * 18 / 100);
  font.draw_text(kKeyHint, hint_right, text_y, s * 18 / 100, kFooterKeyHintColour, Align::right);
  if (!ui.help.empty()) {
    // The help line ends before the right-aligned key hint, with a gap, so the two do not overlap.
    const int room = hint_right - hint_width - s * 24 / 100 - l.x0;
    FittedText fitted = fit_text(font.metrics(), ui.help, room, s * 19 / 100, s * 15 / 100, Shorten::paths_at_start);
    font.draw_text(fitted.text, l.x0, text_y, fitted.size, kFooterHelpColour);
  }
}

bool page_back(HostState& h) { return ui_state(h).drawing_top && h.signals.back; }

}  // namespace vx4k
