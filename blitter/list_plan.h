#pragma once
// Splitting the drawing of one command list between threads without changing a pixel. Each
// thread takes a band of video RAM rows and carries out every command clipped to its band, so two
// threads never write the same pixel. That alone would let a thread read a pixel that another
// thread writes, so the list is first cut into segments in which no command reads a pixel that
// any command of the segment writes; between segments all threads meet. A command that reads what
// it writes itself is drawn by one thread, and so are segments too small to be worth the meeting.

#include <cstdint>
#include <vector>

#include "blitter/video_ram.h"

namespace vx4k {

/// Video RAM rows [first, end).
struct RowBand {
  int first, end;
};

inline constexpr RowBand kAllRows{0, kVramHeight};

/// Below this many pixels a segment is drawn by one thread: waking the others costs more.
inline constexpr uint64_t kMinBandedPixels = 32 * 1024;

/// `commands` consecutive commands from `addr`, with `clip` the clip in force before the first.
/// `bands` tiles rows 0-4095 in order, one band a thread; empty means one thread draws it all.
struct ListSegment {
  uint32_t addr;
  uint32_t commands;
  ClipRect clip;
  std::vector<RowBand> bands;
};

struct ListPlan {
  std::vector<ListSegment> segments;
  ClipRect final_clip;  ///< the clip in force when the list ends
};

/// Plans the list at `addr` in `list_ram` (16-bit words in the RAM image layout) for `threads`
/// threads. The list starts under `window`, which its clip commands may restore.
ListPlan plan_list(const uint16_t* list_ram, uint32_t addr, ClipRect window, int threads);

/// How many threads draw a list on a host with `cores` cores (0: unknown). One core stays with
/// the emulated CPU, which runs beside the drawing all the time; beyond four bands the meetings
/// between segments cost more than a frame's few hundred thousand pixels gain.
constexpr int draw_threads_for(unsigned cores) { return cores <= 2 ? 1 : cores >= 5 ? 4 : int(cores) - 1; }

}  // namespace vx4k
