#include "frontend/window_icon.h"

namespace vx4k {

void name_window_class() {
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", VX4K_DESKTOP_APP_ID, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", VX4K_DESKTOP_APP_ID, 0);
}

void set_window_icon(SDL_Window* window) {
  // SDL copies the pixels, so the surface may point at the constant table and go at once.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize,
                                         32, kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace vx4k
