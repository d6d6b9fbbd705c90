#pragma once
#include <string>

#include "frontend/picture.h"

namespace vx4k {

struct HostState;

// Presentation of the game picture and the window: frames from the adapter to the game texture,
// the picture with its effects, the menu and overlays drawn over it once per loop turn.

void fetch_frame(HostState& h);
// Colour-corrects the fetched frame into the game texture.
void upload_frame(HostState& h);
void draw_picture(HostState& h, int width, int height, bool dimmed);
void render_all(HostState& h);
void apply_filter(HostState& h);
void apply_vsync(HostState& h);
// Desktop fullscreen, or a window of the size the scale and rotation give.
void apply_window_mode(HostState& h);
void toggle_fullscreen(HostState& h);
void release_video(HostState& h);
// A game texture of the adapter's frame size; the effect textures are made again on demand.
bool recreate_game_texture(HostState& h);
// "<product> - <version>" with several versions, else the adapter's title.
std::string window_title(const HostState& h);
WindowSize current_window_size(HostState& h);

}  // namespace vx4k
