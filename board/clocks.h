// The board's clocks and what they produce: the SH-3 runs at 102.4 MHz and the board ties its
// clock-mode pins to mode 0, so the on-chip timers count a quarter of that; the video timing gives
// a 320 x 240 picture at 60.024 frames a second and the sound chip 16,000 samples a second.
#pragma once

#include <cstdint>

#include "cpu/sh3_onchip.h"

namespace vx4k {

constexpr uint32_t kCpuClock = 102'400'000;
constexpr int kClockModePins = 0;
constexpr uint32_t kPeripheralClock = peripheral_clocks(kCpuClock, kClockModePins).peripheral;
static_assert(kPeripheralClock == 25'600'000);

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
constexpr double kFrameRate = 60.024;
constexpr int kSampleRate = 16000;

}  // namespace vx4k
