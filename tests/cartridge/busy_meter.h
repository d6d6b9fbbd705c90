#pragma once
// How much of each video frame the blitter's busy-time model keeps the blitter busy: the meter
// takes over the board's busy-timer link, notes the emulated time and the duration of every
// kick and arms the timer as the board would. Connect it after each power-on (power-on links the
// blitter to the board afresh); nothing else of the board changes.
//
//   BusyMeter meter(board);            // after board.power_on(...)
//   for (...) board.run_frame();
//   BusyShare share = meter.share(first_frame, board.frame_count());
#include <algorithm>
#include <cstdint>
#include <vector>

#include "board/blitter_link.h"
#include "board/board.h"

namespace vx4k::cartridge {

struct BusyShare {
  double lowest = 0, average = 0;  // of the frames asked for, each as a fraction of its length
};

class BusyMeter {
 public:
  explicit BusyMeter(Board& board) {
    Scheduler& scheduler = board.scheduler();
    Timer* timer = scheduler.timers()[Board::kTimerBlitterBusy].get();
    board.blitter().connect({[this, &scheduler, timer](uint64_t ns) {
                               const double now = nanoseconds(scheduler.current_time());
                               // A kick while busy starts the busy time again from the new list.
                               if (!spans_.empty()) spans_.back().end = std::min(spans_.back().end, now);
                               spans_.push_back({now, now + static_cast<double>(ns)});
                               scheduler.timer_adjust(timer, busy_span(ns));
                             },
                             [&board] { return board.bus().dip_byte; }});
  }

  // Frames are counted from power-on: frame k runs from vblank k to vblank k + 1.
  BusyShare share(uint64_t first_frame, uint64_t end_frame) const {
    const double period = nanoseconds(Board::kFramePeriod);
    BusyShare result{1.0, 0.0};
    for (uint64_t frame = first_frame; frame < end_frame; ++frame) {
      const double start = period * static_cast<double>(frame), end = start + period;
      double busy = 0;
      for (const Span& span : spans_) busy += std::max(0.0, std::min(end, span.end) - std::max(start, span.start));
      result.lowest = std::min(result.lowest, busy / period);
      result.average += busy / period;
    }
    if (end_frame > first_frame) result.average /= static_cast<double>(end_frame - first_frame);
    return result;
  }

  size_t kicks() const { return spans_.size(); }

 private:
  struct Span {
    double start, end;  // emulated nanoseconds since power-on
  };
  static double nanoseconds(EmuTime time) {
    return static_cast<double>(time.seconds) * 1e9 + static_cast<double>(time.attoseconds) * 1e-9;
  }

  std::vector<Span> spans_;
};

}  // namespace vx4k::cartridge
