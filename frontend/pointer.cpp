/*
 * Places the menu button in the top right corner, times its display and decides which clicks open
 * the menu.
 */
#include "frontend/pointer.h"

namespace vx4k {

namespace {

constexpr int kLeftButton = 1;
constexpr int kRightButton = 3;

}  // namespace

ScreenRect menu_button_rect(int scale, int width) {
  const int w = scale * 112 / 100, h = scale * 44 / 100, margin = scale * 16 / 100;
  // At scale 90 and width 1280 the button is 100 x 39 at x 1166, y 14.
  return {width - margin - w, margin, w, h};
}

bool menu_button_shown(double ms_since_motion) { return ms_since_motion >= 0 && ms_since_motion < kMenuButtonShowMs; }

bool click_opens_menu(int button, int x, int y, bool button_shown, const ScreenRect& button_rect) {
  if (button == kRightButton) return true;
  return button == kLeftButton && button_shown && button_rect.contains(x, y);
}

}  // namespace vx4k
