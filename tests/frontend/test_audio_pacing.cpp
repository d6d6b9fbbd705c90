#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frontend/audio.h"
#include "frontend/pacing.h"

namespace vx4k {

namespace {

TEST(Audio, BufferSizes) {
  const std::pair<int, int> cases[] = {{16, 256}, {23, 256}, {24, 512}, {64, 1024}, {100, 2048}, {250, 4096}};
  for (auto [latency, frames] : cases) EXPECT_EQ(audio_buffer_frames(latency), frames) << latency;
}

TEST(Audio, DropThreshold) {
  EXPECT_EQ(drop_threshold_bytes(48000 * 2 * 2, 64), 32256u);
  EXPECT_EQ(drop_threshold_bytes(999, 64), 0u);
}

TEST(Audio, VolumeScaling) {
  int16_t in[4] = {1000, -1000, 32767, -32768};
  int16_t out[4];
  scale_samples(in, out, 4, audio_gain(50, false));
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], -500);
  scale_samples(in, out, 4, audio_gain(100, false));
  EXPECT_EQ(out[2], 32767);
  EXPECT_EQ(out[3], -32768);
  scale_samples(in, out, 4, audio_gain(100, true));
  for (int16_t s : out) EXPECT_EQ(s, 0);
}

// The device thread against the keeper, without SDL: the device takes a whole buffer every period
// and plays silence for what the queue lacks; the game hands over a frame's sound (resampled 16 to
// 48 kHz stereo, 12 bytes a source frame) on a loop turn that wakes late by up to 4 ms and now and
// then stalls. Returns the device periods that played silence after the first sound.
struct DeviceRun {
  double drift;          // device clock against the game's: 0.015 plays 1.5 % fast
  double stall_ms;       // one stall of the game this long, 30 s in (0: none)
  int silent_periods = 0;
  int underruns = 0;
  void play(int latency_ms, double seconds) {
    constexpr uint32_t kBytesPerMs = 192;
    constexpr uint32_t kDeviceBuffer = 1024 * 4;
    const double device_period = 1024 / 48.0 / (1 + drift);
    const double frame_period = 1000.0 / 60.024;
    QueueKeeper keeper;
    keeper.reset(kBytesPerMs * latency_ms);
    uint32_t queued = 0;
    bool playing = false, started = false;
    double carry = 0, source_owed = 0, next_device = device_period;
    uint32_t lcg = 12345;
    for (int frame = 0; frame * frame_period < seconds * 1000; ++frame) {
      lcg = lcg * 1103515245 + 12345;
      double late = (lcg >> 16) % 4000 / 1000.0;
      double at = frame * frame_period + late;
      if (stall_ms > 0 && at >= 30000 && at < 30000 + stall_ms) at = 30000 + stall_ms;
      for (; next_device <= at; next_device += device_period) {
        if (!playing) continue;
        if (queued < kDeviceBuffer) silent_periods += started;
        queued -= std::min(queued, kDeviceBuffer);
      }
      if (keeper.ran_dry(playing, queued)) ++underruns;
      source_owed += 16000.0 / 60.024;
      int frames = static_cast<int>(source_owed);
      source_owed -= frames;
      queued += 12 * static_cast<uint32_t>(trimmed_frames(frames, keeper.trim(), carry));
      playing = keeper.filled(queued);
      started = started || playing;
    }
  }
};

TEST(AudioQueue, AFilledQueueNeverRunsDry) {
  // A device on time, and device clocks 1.5 % off either way (SDL's disk driver waits whole
  // milliseconds: 21 ms for a 21.33 ms buffer).
  for (double drift : {0.0, 0.015, -0.015}) {
    DeviceRun run{drift, 0};
    run.play(64, 600);
    EXPECT_EQ(run.silent_periods, 0) << "drift " << drift;
    EXPECT_EQ(run.underruns, 0) << "drift " << drift;
  }
}

TEST(AudioQueue, AStallIsOneUnderrunAndTheQueueRefills) {
  DeviceRun run{0.0, 250};
  run.play(64, 120);
  EXPECT_GT(run.silent_periods, 0);
  EXPECT_EQ(run.underruns, 1);
}

TEST(AudioQueue, TrimmedSoundKeepsItsEnds) {
  const int16_t in[] = {0, 0, 300, -300, 600, -600, 900, -900};
  int16_t out[10];
  stretch_frames(in, 4, out, 4);
  EXPECT_TRUE(std::equal(in, in + 8, out));
  stretch_frames(in, 4, out, 5);
  const int16_t stretched[] = {0, 0, 225, -225, 450, -450, 675, -675, 900, -900};
  EXPECT_TRUE(std::equal(stretched, stretched + 10, out));
  double carry = 0;
  int total = 0;
  for (int piece = 0; piece < 100; ++piece) total += trimmed_frames(267, 1.01, carry);
  EXPECT_EQ(total, 26967);  // 26,700 frames and 1 % more
}

TEST(Pacing, StallRunsFourFramesNotMore) {
  const double period = 1000.0 / 60.024;
  double accumulator = 0;
  int calls = 0;
  int frames = run_paced_frames(accumulator, 2000, period, true, [&] { return ++calls > 0; });
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(calls, 4);
  EXPECT_NEAR(accumulator, 0, 1e-6);
}

TEST(Pacing, AccumulatorCarriesFractions) {
  const double period = 1000.0 / 60.024;
  double accumulator = 0;
  int frames = 0;
  for (int turn = 0; turn < 1000; ++turn) frames += run_paced_frames(accumulator, 10, period, true, [] { return true; });
  EXPECT_EQ(frames, 600);  // 10 s of turns at 60.024 frames per second
}

TEST(Pacing, AStoppedGameEndsTheTurn) {
  double accumulator = 0;
  int calls = 0;
  EXPECT_EQ(run_paced_frames(accumulator, 100, 16.66, true, [&] { return ++calls < 2; }), 2);
  EXPECT_EQ(run_paced_frames(accumulator, 100, 16.66, false, [&] { return true; }), 0);
}

TEST(Pacing, DisplaySyncOnlyNearSixtyHertz) {
  for (int hz : {59, 60, 61}) EXPECT_TRUE(display_sync_active(1, true, hz)) << hz;
  for (int hz : {0, 58, 62, 75, 144}) EXPECT_FALSE(display_sync_active(1, true, hz)) << hz;
  EXPECT_FALSE(display_sync_active(0, true, 60));
  EXPECT_FALSE(display_sync_active(1, false, 60));
}

TEST(Pacing, SleepRules) {
  EXPECT_EQ(turn_sleep_ms(false, true, 16.66, 0), 8);
  EXPECT_EQ(turn_sleep_ms(true, true, 16.66, 0), 8);
  EXPECT_EQ(turn_sleep_ms(true, false, 16.66, 0), 0);
  EXPECT_EQ(turn_sleep_ms(false, false, 16.66, 5), 10);
  EXPECT_EQ(turn_sleep_ms(false, false, 16.66, 14.6), 1);
  EXPECT_EQ(turn_sleep_ms(false, false, 16.66, 15), 0);
}

TEST(Pacing, StickRepeat) {
  StickRepeat s;
  EXPECT_FALSE(s.update(0, 0));
  EXPECT_TRUE(s.update(1, 10));
  EXPECT_FALSE(s.update(1, 359));
  EXPECT_TRUE(s.update(1, 360));
  EXPECT_FALSE(s.update(1, 469));
  EXPECT_TRUE(s.update(1, 470));
  EXPECT_TRUE(s.update(2, 471));
  EXPECT_FALSE(s.update(0, 472));
  EXPECT_EQ(stick_direction(0, -20001), 1);
  EXPECT_EQ(stick_direction(-30000, 20001), 2);
  EXPECT_EQ(stick_direction(-20001, 0), 3);
  EXPECT_EQ(stick_direction(20000, -20000), 0);
}

// The rate counts only turns that ran the game: time spent in a dialog, paused or rewinding neither
// drags the figure down nor shows as 0.0 while the game starts.
TEST(Pacing, GameRateMeasuresOnlyRunningTime) {
  const double period = 1000.0 / 60;
  struct Phase {
    bool stepped;
    int turns;
  };
  struct Case {
    const char* name;
    std::vector<Phase> phases;
    bool measured;
    double lowest_after_first;  // lowest figure once one was measured
  };
  const Case cases[] = {
      {"nothing before a quarter second", {{true, 14}}, false, 0},
      {"a quarter second gives the first figure", {{true, 16}}, true, 59.9},
      {"a menu between two runs", {{true, 54}, {false, 600}, {true, 120}}, true, 59.9},
      {"pause and rewind bursts", {{true, 30}, {false, 5}, {true, 50}, {false, 90}, {true, 70}}, true, 59.9},
  };
  for (const Case& c : cases) {
    GameRate rate;
    double lowest = 1e9;
    for (const Phase& phase : c.phases) {
      for (int t = 0; t < phase.turns; ++t) {
        rate.add_turn(phase.stepped, period, phase.stepped ? 1 : 0);
        if (rate.measured()) lowest = std::min(lowest, rate.fps());
      }
    }
    EXPECT_EQ(rate.measured(), c.measured) << c.name;
    if (c.measured) {
      EXPECT_GE(lowest, c.lowest_after_first) << c.name;
    }
  }
}

TEST(Pacing, ProfileLineEveryHundredTwentyTurns) {
  LoopProfile p;
  double loop = 0, present = 0;
  int lines = 0;
  for (int turn = 1; turn <= 360; ++turn) lines += p.add_turn(turn <= 120 ? 2.0 : 4.0, 1.0, loop, present);
  EXPECT_EQ(lines, 3);
  EXPECT_DOUBLE_EQ(loop, 4.0);
  EXPECT_DOUBLE_EQ(present, 1.0);
}

}  // namespace

}  // namespace vx4k
