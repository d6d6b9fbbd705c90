// The host's sound path while SDL's audio thread plays: the main thread queues, clears, pauses and
// closes while the device thread drains the same queue. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "frontend/audio.h"

namespace vx4k {

namespace {

class AudioThread : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override {
    audio_.close();
    SDL_Quit();
  }
  AudioOutput audio_;
};

TEST_F(AudioThread, QueueClearPauseAndCloseWhilePlaying) {
  audio_.open({"", 32, 16000.0}, false);
  ASSERT_TRUE(audio_.is_open());
  std::vector<int16_t> samples(2 * 267);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 97);
  for (unsigned long long frame = 0; frame < 240; ++frame) {
    audio_.queue(samples.data(), 267, 80, false, frame);
    if (frame % 60 == 30) audio_.pause(true);
    if (frame % 60 == 35) audio_.pause(false);
    if (frame % 50 == 49) {
      audio_.clear();
      EXPECT_EQ(audio_.queued_ms(), 0.0);
    }
    SDL_Delay(1);
  }
  audio_.close();
  EXPECT_FALSE(audio_.is_open());
}

TEST_F(AudioThread, ReopenWhilePlaying) {
  std::vector<int16_t> samples(2 * 267, 1000);
  for (int latency : {16, 64, 250}) {
    audio_.open({"", latency, 16000.0}, false);
    ASSERT_TRUE(audio_.is_open());
    for (unsigned long long frame = 0; frame < 30; ++frame) audio_.queue(samples.data(), 267, 100, false, frame);
  }
}

}  // namespace

}  // namespace vx4k
