#include <algorithm>

#include "frontend/draw.h"
#include "frontend/picture.h"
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

}  // namespace

void draw_overlays(HostState& h) {
  const Font& font = ui_state(h).font;
  const int s = h.video.ui_scale;
  const int w = h.video.output_width, height = h.video.output_height;
  const bool menu = h.loop.menu_open;
  if (h.loop.paused && !menu) font.draw_text("PAUSED", w / 2, s * 30 / 100, s * 40 / 100, kPausedColour, Align::centre);
  if (h.loop.rewinding) font.draw_text("<< REWIND", s * 30 / 100, s * 30 / 100, s * 30 / 100, current_accent(h));
  if (!menu && h.hooks.movie_status) {
    const std::string status = h.hooks.movie_status(h);
    if (!status.empty()) {
      font.draw_text(status, w - s * 24 / 100, height - s * 40 / 100, s * 18 / 100, kMovieStatusColour, Align::right);
    }
  }
  if (!h.toast.empty() && h.clock->now() < h.toast_expiry) {
    const GadgetRect pill = toast_pill(font.metrics(), h.toast, s, w, height);
    const int radius = s * 10 / 100;
    rounded_rect(h.renderer, pill.x, pill.y, pill.w, pill.h, radius, kToastColour);
    draw_toast_bar(h.renderer, pill, radius, s * 3 / 100, current_accent(h));
    font.draw_text(h.toast, pill.x + pill.w / 2, pill.y + s * 8 / 100, s * 22 / 100, kGadgetTextColour, Align::centre);
  }
}

}  // namespace vx4k
