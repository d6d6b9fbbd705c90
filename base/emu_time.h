// Emulated time: whole seconds plus attoseconds, with one value that means "never".
#pragma once

#include <cstdint>

namespace vx4k {

struct EmuTime {
  static constexpr int32_t kNeverSeconds = 1'000'000'000;
  static constexpr int64_t kAttosPerSecond = 1'000'000'000'000'000'000;

  int32_t seconds = 0;
  int64_t attoseconds = 0;  // 0 <= attoseconds < kAttosPerSecond

  static constexpr EmuTime never() { return {kNeverSeconds, 0}; }
  static constexpr EmuTime zero() { return {}; }
  // A span given in attoseconds; spans of a second or more carry into the seconds.
  static constexpr EmuTime from_attoseconds(int64_t attos) {
    return normalised(attos / kAttosPerSecond, attos % kAttosPerSecond);
  }
  // The period of a frequency: never for f <= 0.
  static EmuTime from_hz(double hz);
  // The duration of `cycles` cycles of a clock of `clock` Hz, in whole attoseconds per cycle.
  static constexpr EmuTime from_cycles(uint64_t cycles, uint32_t clock) {
    const int64_t per_cycle = kAttosPerSecond / clock;
    if (cycles < clock) return {0, static_cast<int64_t>(cycles) * per_cycle};
    return normalised(static_cast<int64_t>(cycles / clock), static_cast<int64_t>(cycles % clock) * per_cycle);
  }

  constexpr bool is_never() const { return seconds >= kNeverSeconds; }

  friend constexpr EmuTime operator+(EmuTime a, EmuTime b) {
    if (a.is_never() || b.is_never()) return never();
    return normalised(static_cast<int64_t>(a.seconds) + b.seconds, a.attoseconds + b.attoseconds);
  }
  friend constexpr EmuTime operator-(EmuTime a, EmuTime b) {
    if (a.is_never() || b.is_never()) return never();
    return normalised(static_cast<int64_t>(a.seconds) - b.seconds, a.attoseconds - b.attoseconds);
  }
  EmuTime& operator+=(EmuTime other) { return *this = *this + other; }

  friend constexpr bool operator==(EmuTime a, EmuTime b) {
    return a.seconds == b.seconds && a.attoseconds == b.attoseconds;
  }
  friend constexpr bool operator<(EmuTime a, EmuTime b) {
    return a.seconds < b.seconds || (a.seconds == b.seconds && a.attoseconds < b.attoseconds);
  }
  friend constexpr bool operator>(EmuTime a, EmuTime b) { return b < a; }
  friend constexpr bool operator<=(EmuTime a, EmuTime b) { return !(b < a); }
  friend constexpr bool operator>=(EmuTime a, EmuTime b) { return !(a < b); }

 private:
  // Brings attoseconds into [0, 1 s) and turns anything at or beyond the never mark into never.
  static constexpr EmuTime normalised(int64_t seconds, int64_t attos) {
    seconds += attos / kAttosPerSecond;
    attos %= kAttosPerSecond;
    if (attos < 0) {
      attos += kAttosPerSecond;
      seconds -= 1;
    }
    if (seconds >= kNeverSeconds) return never();
    return {static_cast<int32_t>(seconds), attos};
  }
};

}  // namespace vx4k
