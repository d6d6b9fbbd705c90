#pragma once
#include <SDL.h>

namespace vx4k {

// The program's icon at one size, compiled in from the SVG the desktop entry's icons are drawn
// from, so that an installed or unpacked program needs no file beside it to show it.
extern const int kWindowIconSize;
extern const unsigned char kWindowIconRgba[];

// Names the window's class after the desktop entry (its StartupWMClass on X11, the app id on
// Wayland), so that docks and task switchers put the window under the entry's icon. SDL reads
// these when its video starts: call before SDL_Init. A class the user set is kept.
void name_window_class();

// Gives the window the program's icon for title bars and task switchers.
void set_window_icon(SDL_Window* window);

}  // namespace vx4k
