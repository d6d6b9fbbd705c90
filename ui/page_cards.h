// Pieces the pages with a card beside their list share: the framed picture box and time stamps.
#pragma once

#include <SDL.h>

#include <string>

#include "frontend/host_state.h"

namespace vx4k {

// The picture's rectangle inside the area as the screen shows it (a quarter turn swaps its sides),
// with a frame drawn around it.
SDL_Rect framed_picture_box(HostState& h, int x, int y, int w, int height);

// "%Y-%m-%d %H:%M" in local time; empty when the time cannot be shown.
std::string local_stamp(long long when);

// "Last played <stamp>", "Last played: unknown" or "Never played" for a version.
std::string last_played_text(const HostState& h, int version);

}  // namespace vx4k
