#pragma once
// Puts the blitter's busy timer on the board scheduler. Header-only so that the blitter library
// itself does not depend on the board library, which owns the blitter.

#include <functional>

#include "blitter/ep1c12.h"
#include "base/scheduler.h"

namespace vx4k {

/// A busy duration in nanoseconds as emulated time.
constexpr EmuTime busy_span(uint64_t ns) {
    constexpr uint64_t kNsPerSecond = 1'000'000'000;
    constexpr int64_t kAttosPerNs = 1'000'000'000;
    if (ns / kNsPerSecond >= uint64_t(EmuTime::kNeverSeconds)) return EmuTime::never();
    return {int32_t(ns / kNsPerSecond), int64_t(ns % kNsPerSecond) * kAttosPerNs};
}

/// Creates the device's busy timer on `scheduler` (the next board timer in creation order) and
/// connects the device to it and to the DIP-switch read.
inline Timer* attach_to_board(ep1c12_device& device, Scheduler& scheduler,
                              std::function<uint8_t()> read_dip) {
    Timer* timer = scheduler.create_timer(
        [](void* context, int) { static_cast<ep1c12_device*>(context)->busy_timer_expired(); },
        &device);
    device.connect({[&scheduler, timer](uint64_t ns) { scheduler.timer_adjust(timer, busy_span(ns)); },
                    std::move(read_dip)});
    return timer;
}

}  // namespace vx4k
