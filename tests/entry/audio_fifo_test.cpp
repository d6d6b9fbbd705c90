#include <gtest/gtest.h>

#include <vector>

#include "entry/audio_fifo.h"

namespace vx4k {

TEST(AudioFifo, PrimesThenDeliversAnEvenStream) {
  AudioFifo fifo;
  std::vector<int16_t> out(2 * AudioFifo::kMaxDelivery);
  std::vector<float> tick(320, 0.25f);

  // Four 20 ms ticks arrive before the first delivery: 1,280 samples buffered, 780 delivered.
  for (int i = 0; i < 3; ++i) {
    fifo.append(tick.data(), tick.size());
    EXPECT_EQ(fifo.deliver(out.data()), 0u);
  }
  fifo.append(tick.data(), tick.size());
  EXPECT_EQ(fifo.deliver(out.data()), 780u);
  EXPECT_EQ(fifo.level(), 500u);
  EXPECT_EQ(out[0], 8192);
  EXPECT_EQ(out[1], 8192);

  // Afterwards 266 or 267 a frame while the level stays near 500.
  double produced = 0;
  long delivered_total = 0;
  for (int frame = 0; frame < 600; ++frame) {
    produced += 16000.0 / 60.024;
    while (produced >= 320) {
      fifo.append(tick.data(), tick.size());
      produced -= 320;
    }
    size_t n = fifo.deliver(out.data());
    delivered_total += static_cast<long>(n);
    EXPECT_GE(n, 250u);
    EXPECT_LE(n, 290u);
    EXPECT_LT(fifo.level(), 1000u);  // ticks of 320 samples swing it around 500
  }
  EXPECT_NEAR(delivered_total, 600 * 16000.0 / 60.024, 400);

  // Near the level the count is the per-frame rate with its carried fraction; away from it one
  // sample per 32 of deviation, rounded toward zero, is added or taken.
  fifo.flush();
  std::vector<float> prime(1300, 0.0f);
  fifo.append(prime.data(), prime.size());
  EXPECT_EQ(fifo.deliver(out.data()), 800u);
  std::vector<float> more(20, 0.0f);
  fifo.append(more.data(), more.size());
  EXPECT_EQ(fifo.deliver(out.data()), 266u);  // 266.56, fraction .56 carried
  EXPECT_EQ(fifo.level(), 254u);
  std::vector<float> refill(246, 0.0f);
  fifo.append(refill.data(), refill.size());
  EXPECT_EQ(fifo.deliver(out.data()), 267u);  // 267.12 at exactly the level
  EXPECT_EQ(fifo.deliver(out.data()), 233u);  // 266.68 - 267 / 32 = 258, capped by the 233 buffered
  EXPECT_EQ(fifo.deliver(out.data()), 0u);
}

TEST(AudioFifo, SixteenBitConversion) {
  struct Case {
    float x;
    int16_t expected;
  } cases[] = {{1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384}, {-1.00002f, -32768},
               {0.99999f, 32767}, {-0.00002f, 0}, {0.00004f, 1}, {-0.00004f, -1}};
  for (const Case& c : cases) EXPECT_EQ(float_to_s16(c.x), c.expected) << c.x;

}

}  // namespace vx4k
