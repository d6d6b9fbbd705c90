#pragma once

namespace vx4k {

struct HostState;

// One turn of the main loop: events, zero to four game frames, timing, drawing and the sleep.
void loop_turn(HostState& h);

}  // namespace vx4k
