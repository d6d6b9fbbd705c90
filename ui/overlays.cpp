#include <algorithm>

#include "frontend/draw.h"
#include "frontend/events.h"
#include "frontend/picture.h"
#include "frontend/pointer.h"
#include "ui/colours.h"
#include "ui/gadget_layout.h"
#include "ui/gadgets.h"
#include "ui/menu.h"

namespace vx4k {

namespace {

// The toast's accent bar follows the pill's rounded bottom corners, so that its ends do not stick out
// of the pill as square tabs.
void draw_toast_bar(SDL_Renderer* r, const GadgetRect& pill, int radius, int bar, uint32_t colour) {
  radius = std::min({radius, pill.h / 2, pill.w / 2});
  for (int j = 0; j < bar; ++j) {
    const int inset = j < radius ? rounded_inset(radius, radius - j) : 0;
    fill_rect(r, pill.x + inset, pill.y + pill.h - 1 - j, pill.w - 2 * inset, 1, colour);
  }
}

// The button the pointer brings up over the game: three bars and "Menu" on a dark box.
void draw_menu_button(HostState& h) {
  if (!menu_button_visible(h)) return;
  const Font& font = ui_state(h).font;
  const int s = h.video.ui_scale;
  const ScreenRect r = menu_button_rect(s, h.video.output_width);
  rounded_rect(h.renderer, r.x, r.y, r.w, r.h, s * 8 / 100, kToastColour);
  const int bar_w = s * 20 / 100, bar_h = std::max(1, s * 3 / 100);
  const int bars_x = r.x + s * 12 / 100;
  for (int i = -1; i <= 1; ++i) {
    fill_rect(h.renderer, bars_x, r.y + r.h / 2 + i * s * 8 / 100 - bar_h / 2, bar_w, bar_h, kGadgetTextColour);
  }
  const int size = s * 20 / 100;
  font.draw_text("Menu", bars_x + bar_w + s * 10 / 100, r.y + (r.h - line_height(size)) / 2, size, kGadgetTextColour);
}

}  // namespace

void draw_overlays(HostState& h) {
  const Font& font = ui_state(h).font;
  const FontMetrics& metrics = font.metrics();
  const int s = h.video.ui_scale;
  const int w = h.video.output_width, height = h.video.output_height;
  const bool menu = h.loop.menu_open;
  // Each status line stands on its own dark box, so that it reads on a bright or busy picture too.
  const auto backed_text = [&](std::string_view text, int x, int y, int size, uint32_t colour, Align align) {
    const GadgetRect box = overlay_backing(metrics, text, size, x, y, align, s);
    rounded_rect(h.renderer, box.x, box.y, box.w, box.h, s * 8 / 100, kGadgetBoxColour);
    font.draw_text(text, x, y, size, colour, align);
  };
  if (h.loop.paused && !menu) backed_text("PAUSED", w / 2, s * 30 / 100, s * 40 / 100, kPausedColour, Align::centre);
  if (h.loop.rewinding) {
    backed_text("<< REWIND", s * 30 / 100, s * 30 / 100, s * 30 / 100, current_accent(h), Align::left);
  }
  if (!menu && h.hooks.movie_status) {
    const std::string status = h.hooks.movie_status(h);
    if (!status.empty()) {
      backed_text(status, w - s * 24 / 100, height - s * 40 / 100, s * 18 / 100, kMovieStatusColour, Align::right);
    }
  }
  if (!h.toast.empty() && h.clock->now() < h.toast_expiry) {
    const ToastLayout toast = toast_layout(metrics, h.toast, s, w, height);
    const int radius = s * 10 / 100;
    rounded_rect(h.renderer, toast.pill.x, toast.pill.y, toast.pill.w, toast.pill.h, radius, kToastColour);
    draw_toast_bar(h.renderer, toast.pill, radius, s * 3 / 100, current_accent(h));
    int y = toast.first_line_y;
    for (std::string_view line : toast.lines) {
      font.draw_text(line, toast.pill.x + toast.pill.w / 2, y, toast.size, kGadgetTextColour, Align::centre);
      y += toast.line_step;
    }
  }
  if (!menu && h.loop.game_running) draw_menu_button(h);
}

}  // namespace vx4k
