#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "frontend/audio.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"

namespace vx4k {

namespace {

// The headless audio driver: a paused device keeps everything queued, so the queue can be read.
class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the machine's real output, whatever the test runner passes on.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    log_path_ = (std::filesystem::temp_directory_path() / ("vx4k_audio_" + std::to_string(getpid()))).string();
    log_open(log_path_);
  }
  void TearDown() override {
    audio_.close();
    log_close();
    std::filesystem::remove(log_path_);
    SDL_Quit();
  }
  AudioOutput audio_;
  std::string log_path_;
};

TEST_F(AudioDevice, UnknownDeviceFallsBackToTheDefault) {
  audio_.open({"no such device", 64, 16000.0}, true);
  EXPECT_TRUE(audio_.is_open());
  std::string log = read_whole_file(log_path_).value_or("");
  EXPECT_NE(log.find("] audio device 'no such device' unavailable ("), std::string::npos) << log;
  EXPECT_NE(log.find("); using default\n"), std::string::npos);
  EXPECT_NE(log.find("] audio: "), std::string::npos);
}

TEST_F(AudioDevice, NoResamplerMeansNoSound) {
  // A source rate the resampler refuses: the output is closed, not left playing silence.
  audio_.open({"", 64, 0.0}, true);
  EXPECT_FALSE(audio_.is_open());
  std::string log = read_whole_file(log_path_).value_or("");
  EXPECT_NE(log.find("] audio disabled: "), std::string::npos) << log;
  EXPECT_EQ(log.find("] audio: "), std::string::npos) << log;
  std::vector<int16_t> samples(2 * 100, 1000);
  audio_.queue(samples.data(), 100, 100, false, 200);
  EXPECT_EQ(audio_.queued_ms(), 0.0);
  EXPECT_EQ(audio_.underruns(), 0);
}

// An underrun is silence the playing device had to fill in because the queue ran dry. A queue the
// host emptied on purpose (menu, pause, rewind, new game) is refilled to the target before the
// device plays again and is no underrun.
TEST_F(AudioDevice, AClearedQueueIsNoUnderrun) {
  std::vector<int16_t> samples(2 * 1024, 1000);
  for (bool paused : {true, false}) {
    audio_.open({"", 250, 16000.0}, paused);
    ASSERT_TRUE(audio_.is_open());
    for (unsigned long long frame : {121ull, 200ull, 500ull}) {
      audio_.clear();
      audio_.queue(samples.data(), 1024, 100, false, frame);
    }
    EXPECT_EQ(audio_.underruns(), 0) << (paused ? "paused" : "playing");
  }
}

// However many device buffers of silence a dry queue lasts, it is one underrun; the first 120
// frames of a game, while its sound starts, never count.
TEST_F(AudioDevice, ADryQueueIsOneUnderrun) {
  audio_.open({"", 16, 16000.0}, false);
  ASSERT_TRUE(audio_.is_open());
  std::vector<int16_t> samples(2 * 512, 1000);
  auto play_out = [&] {
    for (int wait = 0; wait < 5000 && audio_.queued_ms() > 0; ++wait) SDL_Delay(1);
    ASSERT_EQ(audio_.queued_ms(), 0.0);
    SDL_Delay(50);  // a few more device buffers of silence
  };
  const struct {
    unsigned long long frame;
    int underruns;
  } steps[] = {{100, 0}, {120, 0}, {121, 1}, {400, 2}};
  audio_.queue(samples.data(), 512, 100, false, 1);
  for (const auto& step : steps) {
    play_out();
    audio_.queue(samples.data(), 512, 100, false, step.frame);
    EXPECT_EQ(audio_.underruns(), step.underruns) << "frame " << step.frame;
  }
}

TEST_F(AudioDevice, OneCallQueuesAtMost4096Frames) {
  audio_.open({"", 250, 16000.0}, true);
  ASSERT_TRUE(audio_.is_open());
  std::vector<int16_t> samples(2 * 5000, 1000);
  audio_.queue(samples.data(), 5000, 100, false, 0);
  // 4096 frames at 16 kHz are 256 ms (5000 would be 312 ms); the resampler holds back part of
  // the last piece until more sound follows.
  double queued_ms = audio_.queued_ms();
  EXPECT_LE(queued_ms, 256.5);
  EXPECT_GT(queued_ms, 200.0);
  EXPECT_EQ(audio_.drops(), 0);
  EXPECT_EQ(audio_.underruns(), 0);
}

TEST_F(AudioDevice, PiecesBeyondTheLatencyLimitAreDropped) {
  audio_.open({"", 16, 16000.0}, true);
  std::vector<int16_t> samples(2 * 4096, 1000);
  for (int i = 0; i < 4; ++i) audio_.queue(samples.data(), 4096, 100, false, 200);
  EXPECT_GT(audio_.drops(), 0);
  audio_.clear();
  EXPECT_EQ(audio_.queued_ms(), 0.0);
}

}  // namespace

}  // namespace vx4k
