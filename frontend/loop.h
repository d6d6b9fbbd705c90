#pragma once

namespace vx4k {

struct HostState;

// One game frame: input word, the adapter's frame, sound, and the rewind and NVRAM duties.
void run_one_frame(HostState& h);
// One turn of the main loop: events, zero to four game frames, timing, drawing and the sleep.
void loop_turn(HostState& h);

}  // namespace vx4k
