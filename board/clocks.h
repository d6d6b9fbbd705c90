// The board's clocks: the SH-3 runs at 102.4 MHz and the board ties its clock-mode pins to
// mode 0, so the on-chip timers count a quarter of that.
#pragma once

#include <cstdint>

#include "cpu/sh3_onchip.h"

namespace vx4k {

constexpr uint32_t kCpuClock = 102'400'000;
constexpr int kClockModePins = 0;
constexpr uint32_t kPeripheralClock = peripheral_clocks(kCpuClock, kClockModePins).peripheral;
static_assert(kPeripheralClock == 25'600'000);

}  // namespace vx4k
