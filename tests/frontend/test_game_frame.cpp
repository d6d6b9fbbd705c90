#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/game_frame.h"
#include "frontend/host_state.h"
#include "test_adapter.h"

namespace vx4k {

namespace {

// What the persistence hooks saw, and the movie the next frames play.
struct HookLog {
  int rewind_captures = 0;
  int nvram_saves = 0;
  std::vector<uint32_t> recorded;
  std::vector<uint32_t> movie;
};

HookLog hook_log;

// Every reading is 2 ms after the one before.
class SteppingClock final : public Clock {
 public:
  uint64_t now() override { return ticks += 2000; }
  uint64_t frequency() override { return 1'000'000; }
  void sleep_ms(uint32_t) override {}
  uint64_t ticks = 0;
};

class GameFrame : public ::testing::Test {
 protected:
  void SetUp() override { fresh_host(); }
  void fresh_host() {
    hook_log = HookLog{};
    test_adapter_log() = TestAdapterLog{};
    h_ = std::make_unique<HostState>();
    HostState& h = *h_;
    h.adapter = make_test_adapter();
    h.audio_buffer.assign(2 * 4096 + 16, 0);
    h.loop.game_running = true;
    h.hooks.capture_rewind = [](HostState&) { ++hook_log.rewind_captures; };
    h.hooks.save_nvram_file = [](HostState&) { ++hook_log.nvram_saves; };
    h.hooks.movie_record = [](HostState&, uint32_t bits) { hook_log.recorded.push_back(bits); };
    h.hooks.movie_input = [](HostState&, uint32_t& bits) {
      if (hook_log.movie.empty()) return false;
      bits = hook_log.movie.front();
      hook_log.movie.erase(hook_log.movie.begin());
      return true;
    };
  }
  // Frames with a fixed live word; returns how often the live controls were read.
  int run(int frames, uint32_t live) {
    int reads = 0;
    for (int i = 0; i < frames; ++i) {
      run_one_frame(*h_, [&](HostState&) {
        ++reads;
        return live;
      });
    }
    return reads;
  }
  std::unique_ptr<HostState> h_;
};

TEST_F(GameFrame, RewindEveryFourthAndNvramEveryHundredTwentiethFrame) {
  struct Case {
    int frames;
    bool rewind;
    int captures;
    int nvram_saves;
  };
  const Case cases[] = {{3, true, 0, 0},    {4, true, 1, 0},    {119, true, 29, 0},
                        {120, true, 30, 1}, {241, true, 60, 2}, {240, false, 0, 2}};
  for (const Case& c : cases) {
    fresh_host();
    h_->settings.rewind = c.rewind ? 1 : 0;
    run(c.frames, 0);
    EXPECT_EQ(hook_log.rewind_captures, c.captures) << c.frames;
    EXPECT_EQ(hook_log.nvram_saves, c.nvram_saves) << c.frames;
    EXPECT_EQ(h_->loop.frames_since_start, static_cast<unsigned long long>(c.frames));
    EXPECT_EQ(h_->loop.game_frames, c.frames);
    EXPECT_EQ(test_adapter_log().frames, c.frames);
  }
}

TEST_F(GameFrame, ThePlayingMovieReplacesTheLiveControlsAndEveryWordIsRecorded) {
  hook_log.movie = {0x11, 0x22};
  EXPECT_EQ(run(3, 0x40), 1);  // the live controls are read only once the movie has ended
  EXPECT_EQ(test_adapter_log().inputs, (std::vector<uint32_t>{0x11, 0x22, 0x40}));
  EXPECT_EQ(hook_log.recorded, (std::vector<uint32_t>{0x11, 0x22, 0x40}));
  EXPECT_EQ(h_->last_sent_input, 0x40u);
}

TEST_F(GameFrame, TheFrameIsTimedAndItsSoundQueued) {
  // Never the machine's real output, whatever the test runner passes on.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  HostState& h = *h_;
  SteppingClock clock;
  h.clock = &clock;
  h.frequency = clock.frequency();
  h.audio.open({"", 250, h.adapter.sample_rate}, true);
  ASSERT_TRUE(h.audio.is_open());
  run(1, 0);
  EXPECT_DOUBLE_EQ(h.loop.frame_time_ms, 0.05 * 2);
  // The resampler hands its output on in blocks, so a few frames go by before the first is queued.
  run(7, 0);
  EXPECT_GT(h.audio.queued_ms(), 0.0);
  h.audio.close();
  SDL_Quit();
}

TEST_F(GameFrame, AStoppingFrameHasNoFurtherDuties) {
  HostState& h = *h_;
  h.settings.rewind = 1;
  h.loop.frames_since_start = 119;
  test_adapter_log().fail_at_frame = 0;
  run(1, 0);
  EXPECT_EQ(h.loop.frames_since_start, 120u);
  EXPECT_FALSE(h.loop.game_running);
  EXPECT_EQ(h.menu.top(), kPageError);
  EXPECT_EQ(hook_log.rewind_captures, 0);
  EXPECT_EQ(hook_log.nvram_saves, 0);
}

}  // namespace

}  // namespace vx4k
