/*
 * Buffers float samples and hands them out as 16-bit stereo, steering the amount per frame so that
 * the buffer level settles near its target.
 */
#include "entry/audio_fifo.h"

#include <algorithm>
#include <cmath>

#include "board/clocks.h"

namespace vx4k {

namespace {

constexpr size_t kPrimeAbove = 1199;
// Signed, so that a level below the target gives a negative correction.
constexpr long kTargetLevel = 500;
constexpr double kSamplesPerFrame = kSampleRate / kFrameRate;

}  // namespace

int16_t float_to_s16(float x) {
  double scaled = static_cast<double>(x) * 32768.0;
  // NaN would pass both range checks below, and converting it to an integer is undefined.
  if (std::isnan(scaled)) return 0;
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return static_cast<int16_t>(std::trunc(scaled));
}

void AudioFifo::flush() {
  fifo_.clear();
  primed_ = false;
  frac_ = 0.0;
}

size_t AudioFifo::deliver(int16_t* stereo_out) {
  long c = static_cast<long>(fifo_.size());
  long n = 0;
  if (!primed_) {
    if (static_cast<size_t>(c) > kPrimeAbove) {
      primed_ = true;
      // With 1,200 samples buffered, the first delivery is 700.
      n = c - kTargetLevel;
    }
  } else {
    double d = kSamplesPerFrame + frac_;
    frac_ = d - std::trunc(d);
    // The division drops remainders: level 820 adds 10 samples, level 520 none.
    n = static_cast<long>(std::trunc(d)) + (c - kTargetLevel) / 32;
    if (n < 0) n = 0;
  }
  size_t count = std::min({static_cast<size_t>(n), fifo_.size(), kMaxDelivery});
  for (size_t i = 0; i < count; ++i) {
    int16_t v = float_to_s16(fifo_[i]);
    stereo_out[2 * i] = v;
    stereo_out[2 * i + 1] = v;
  }
  fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

}  // namespace vx4k
