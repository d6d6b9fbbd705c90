#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx4k {

// Turns the board's uneven sound (a tick every 20 ms, catch-ups at sound-chip writes) into an even
// stream: it waits until 1,200 samples are buffered, delivers all but 500 at once, and then
// 16000 / 60.024 samples a frame on average, plus one sample per 32 of deviation from 500.
class AudioFifo {
 public:
  static constexpr size_t kMaxDelivery = 4096;

  void append(const float* samples, size_t count) { fifo_.insert(fifo_.end(), samples, samples + count); }
  // Writes n stereo frames (the same value left and right) and returns n.
  size_t deliver(int16_t* stereo_out);
  void flush();

  size_t level() const { return fifo_.size(); }
  bool primed() const { return primed_; }

 private:
  std::vector<float> fifo_;
  bool primed_ = false;
  double frac_ = 0.0;
};

// x * 32768 truncated toward zero and clamped to 16 bits.
int16_t float_to_s16(float x);

}  // namespace vx4k
