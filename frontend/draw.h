#pragma once
#include <SDL.h>

#include <cstdint>

namespace vx4k {

struct HostState;

// Drawing primitives for every part that draws; coordinates in output pixels, colours as rgba().
void fill_rect(SDL_Renderer* r, int x, int y, int w, int h, uint32_t colour);
void frame_rect(SDL_Renderer* r, int x, int y, int w, int h, int thickness, uint32_t colour);
void rounded_rect(SDL_Renderer* r, int x, int y, int w, int h, int radius, uint32_t colour);
void vertical_gradient(SDL_Renderer* r, int x, int y, int w, int h, uint32_t top, uint32_t bottom);
// A texture of the picture's aspect and rotation, fitted into the box.
void draw_fitted(HostState& h, SDL_Texture* texture, int x, int y, int w, int height);
uint32_t current_accent(const HostState& h);

}  // namespace vx4k
