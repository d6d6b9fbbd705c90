#pragma once
#include <cstdint>

namespace vx4k {

// The mouse over the running game: a right click opens the pause page, and while the pointer moves a
// small menu button shows in the top right corner, whose click opens it too. Plain arithmetic, so that
// where a click lands is decided without SDL.

// How long the menu button stays after the pointer last moved.
constexpr double kMenuButtonShowMs = 2000;

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool operator==(const ScreenRect&) const = default;
};

// The menu button in a window `width` pixels wide at UI scale S: S x 112 / 100 by S x 44 / 100,
// S x 16 / 100 in from the top right corner.
ScreenRect menu_button_rect(int scale, int width);

// Whether the button shows, `ms_since_motion` after the pointer last moved over the game (negative:
// it has not moved since the game started).
bool menu_button_shown(double ms_since_motion);

// Whether a press of SDL mouse button `button` (1 left, 3 right) at (x, y) over the running game
// opens the pause page.
bool click_opens_menu(int button, int x, int y, bool button_shown, const ScreenRect& button_rect);

}  // namespace vx4k
