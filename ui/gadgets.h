// What is drawn over the running game outside the menu pages.
#pragma once

#include "frontend/host_state.h"

namespace vx4k {

// The enabled gadgets in list order: FPS, frame time, input display, then the adapter's
// game-information gadgets. The host calls it after the picture while the game runs with the menu
// closed.
void draw_gadgets(HostState& h);
// "PAUSED", the rewind mark, the movie status and the toast, each when its state holds; the host
// calls it last in every window frame, menu open or not.
void draw_overlays(HostState& h);

}  // namespace vx4k
