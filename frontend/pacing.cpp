/*
 * Turns time readings into loop decisions: how long to sleep, when a held stick repeats and what
 * the measured rates are. Apart from the SDL-backed clock, the functions take times as arguments.
 * The small structs keep sums and deadlines between calls, so each expects one call per loop turn.
 */
#include "frontend/pacing.h"

#include <SDL.h>

#include <cmath>

namespace vx4k {

namespace {

class SdlClock final : public Clock {
 public:
  uint64_t now() override { return SDL_GetPerformanceCounter(); }
  uint64_t frequency() override { return SDL_GetPerformanceFrequency(); }
  void sleep_ms(uint32_t ms) override { SDL_Delay(ms); }
};

constexpr double kFirstRepeatMs = 350;
constexpr double kNextRepeatMs = 110;
constexpr int kStickThreshold = 20000;
constexpr int kProfileTurns = 120;

}  // namespace

Clock& system_clock() {
  static SdlClock clock;
  return clock;
}

double ms_between(uint64_t from, uint64_t to, uint64_t frequency) {
  return static_cast<double>(to - from) * 1000.0 / static_cast<double>(frequency);
}

bool display_sync_active(int pacing_setting, bool vsync, int refresh_hz) {
  return pacing_setting == 1 && vsync && refresh_hz >= 59 && refresh_hz <= 61;
}

int turn_sleep_ms(bool vsync, bool idle, double period_ms, double accumulator) {
  if (idle) return 8;
  if (vsync) return 0;
  // One millisecond is held back because SDL_Delay can overrun: a 16.7 ms period with 5
  // accumulated leaves 10.7, so the turn sleeps 10.
  double d = period_ms - accumulator - 1;
  return d > 1 ? static_cast<int>(std::floor(d)) : 0;
}

bool StickRepeat::update(int direction, double now_ms) {
  // Centring the stick is a change too, so pushing the same way again fires at once.
  if (direction != previous) {
    previous = direction;
    deadline_ms = now_ms + kFirstRepeatMs;
    return direction != 0;
  }
  if (direction != 0 && now_ms >= deadline_ms) {
    // Counted from now, not from the old deadline, so a late turn gives one repeat instead of a
    // burst.
    deadline_ms = now_ms + kNextRepeatMs;
    return true;
  }
  return false;
}

int stick_direction(int x, int y) {
  if (y < -kStickThreshold) return 1;
  if (y > kStickThreshold) return 2;
  if (x < -kStickThreshold) return 3;
  if (x > kStickThreshold) return 4;
  return 0;
}

void GameRate::add_turn(bool stepped, double turn_ms, int frames) {
  if (!stepped) {
    window_ms_ = 0;
    frames_ = 0;
    return;
  }
  window_ms_ += turn_ms;
  frames_ += frames;
  if (window_ms_ < (measured_ ? 1000.0 : 250.0)) return;
  fps_ = frames_ * 1000.0 / window_ms_;
  measured_ = true;
  window_ms_ = 0;
  frames_ = 0;
}

bool LoopProfile::add_turn(double turn_ms, double present_time_ms, double& average_loop, double& average_present) {
  loop_ms += turn_ms;
  present_ms += present_time_ms;
  if (++turns < kProfileTurns) return false;
  average_loop = loop_ms / turns;
  average_present = present_ms / turns;
  *this = LoopProfile{};
  return true;
}

}  // namespace vx4k
