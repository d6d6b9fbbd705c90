/*
 * Draws plain shapes and fits a texture into a box through the SDL renderer. Every shape ends in
 * fill_rect, which sets the colour and blend mode anew each time, so no shape depends on what was
 * drawn before it.
 */
#include "frontend/draw.h"

#include <algorithm>

#include "frontend/host_state.h"
#include "frontend/picture.h"

namespace vx4k {

namespace {

void set_draw_colour(SDL_Renderer* r, uint32_t c) {
  // Red sits in the lowest byte and alpha in the highest: 0x80FF0000 is half-transparent blue.
  uint8_t alpha = static_cast<uint8_t>(c >> 24);
  SDL_SetRenderDrawBlendMode(r, alpha < 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(r, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha);
}

}  // namespace

void fill_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour) {
  set_draw_colour(r, colour);
  SDL_Rect rect{x, y, w, h};
  SDL_RenderFillRect(r, &rect);
}

void frame_rect(SDL_Renderer* r, int x, int y, int w, int h, int t, uint32_t colour) {
  fill_rect(r, x, y, w, t, colour);
  fill_rect(r, x, y + h - t, w, t, colour);
  // The side strips leave out the corners, which the top and bottom strips already cover; a
  // translucent colour would otherwise blend twice there.
  fill_rect(r, x, y + t, t, h - 2 * t, colour);
  fill_rect(r, x + w - t, y + t, t, h - 2 * t, colour);
}

void rounded_rect(SDL_Renderer* r, int x, int y, int w, int h, int radius, uint32_t colour) {
  radius = std::min(radius, h / 2);
  radius = std::min(radius, w / 2);
  // The corner rows and the band between them never overlap, so translucent colours blend once.
  fill_rect(r, x, y + radius, w, h - 2 * radius, colour);
  // Rows run from the outer edges inwards: n = radius gives rows y and y + h - 1, and n = 1 the
  // rows touching the band.
  for (int n = radius; n >= 1; --n) {
    int inset = rounded_inset(radius, n);
    int span = w - 2 * inset;
    fill_rect(r, x + inset, y + radius - n, span, 1, colour);
    fill_rect(r, x + inset, y + h - radius + n - 1, span, 1, colour);
  }
}

void vertical_gradient(SDL_Renderer* r, int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
  int bands = std::min(h, 64);
  for (int i = 0; i < bands; ++i) {
    // Multiplying before dividing leaves no gaps: with h = 100 and 64 bands the first ends at row
    // 1, the second at row 3.
    int y0 = y + i * h / bands;
    int y1 = y + (i + 1) * h / bands;
    fill_rect(r, x, y0, w, y1 - y0, gradient_band_colour(top, bottom, i, bands));
  }
}

void draw_fitted(HostState& h, SDL_Texture* texture, int x, int y, int w, int height) {
  PictureRect rect = fitted_rect(x, y, w, height, h.adapter.aspect, h.settings.rotation);
  SDL_Rect dest{rect.x, rect.y, rect.width, rect.height};
  SDL_RenderCopyEx(h.renderer, texture, nullptr, &dest, h.settings.rotation * 90.0, nullptr, SDL_FLIP_NONE);
}

uint32_t current_accent(const HostState& h) {
  return accent_colour(h.settings.accent, h.profile.loaded ? h.profile.accent.c_str() : nullptr);
}

}  // namespace vx4k
