#pragma once
#include <cstdint>
#include <functional>

namespace vx4k {

struct HostState;

// The word of the live controls for one frame. Asked only when no movie plays, because reading the
// controls moves pulses and the release block on.
using LiveControls = std::function<uint32_t(HostState&)>;

// One game frame with every duty that comes with it: the input word from the playing movie or the
// live controls (appended to a recording movie), the adapter's frame and its smoothed time, the
// sound, a rewind capture on every 4th frame and the NVRAM save on every 120th. A frame that stops
// the game shows the error page instead, and nothing else happens in it.
void run_one_frame(HostState& h, const LiveControls& live);

}  // namespace vx4k
