#pragma once
#include <SDL.h>

namespace vx4k {

struct HostState;

// One SDL event: quit, controller and window changes, dropped files, then menu signals while the
// menu is open or hotkeys while it is closed.
void handle_event(HostState& h, const SDL_Event& event);

// The menu button shows over the running game for two seconds after the pointer moved.
bool menu_button_visible(HostState& h);

}  // namespace vx4k
