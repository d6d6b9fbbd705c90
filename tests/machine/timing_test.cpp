// The board's timing pinned to the exact values it is built from: the timer list in its saved
// order, the first vblank and every later one, the line-272 re-arm and the sound ticks.
#include <gtest/gtest.h>

#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {
namespace {

constexpr int kOrvale2 = 0;
constexpr int64_t kAttos = EmuTime::kAttosPerSecond;

std::unique_ptr<Board> powered_board() {
  auto board = std::make_unique<Board>();
  board->translator_switched_on = false;
  std::string error;
  const auto set = synthetic::cached_folder(kOrvale2, cartridge::region_images(kOrvale2), "cartridge");
  EXPECT_TRUE(board->load_set(kOrvale2, set.string(), error)) << error;
  board->power_on(nullptr, 0, nullptr, 0);
  return board;
}

EmuTime times(EmuTime period, int64_t count) {
  EmuTime total = EmuTime::zero();
  for (int64_t i = 0; i < count; ++i) total += period;
  return total;
}

TEST(BoardTiming, TimersAreCreatedInTheSavedOrderWithTheirFirstExpiries) {
  auto board = powered_board();
  const auto& timers = board->scheduler().timers();
  ASSERT_GE(timers.size(), size_t{Board::kTimerCount});
  struct Expected {
    int index;
    EmuTime expire;
    EmuTime period;
  };
  const Expected expected[] = {
      {Board::kTimerSound, Board::kSoundTick, Board::kSoundTick},
      {Board::kTimerSpin, EmuTime::never(), EmuTime::never()},
      {Board::kTimerRtc, Board::kRtcPeriod, Board::kRtcPeriod},
      {Board::kTimerVblank, Board::kFramePeriod, EmuTime::never()},
      {Board::kTimerSpare, EmuTime::never(), EmuTime::never()},
      {Board::kTimerLine272, times(Board::kLinePeriod, 272), EmuTime::never()},
      {Board::kTimerBlitterBusy, EmuTime::never(), EmuTime::never()},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(timers[e.index]->expire(), e.expire) << "timer " << e.index;
    EXPECT_EQ(timers[e.index]->period(), e.period) << "timer " << e.index;
  }
  // The processor's nine on-chip timers sit between the spin timer and the RTC, unarmed at power-on.
  for (int i = Board::kTimerOnchipFirst; i < Board::kTimerRtc; ++i) EXPECT_TRUE(timers[i]->expire().is_never()) << i;
}

TEST(BoardTiming, VblanksLine272AndSoundTicksKeepTheirExactPeriods) {
  auto board = powered_board();
  const auto& timers = board->scheduler().timers();
  EXPECT_EQ(Board::kFramePeriod, (EmuTime{0, 16'660'002'665'600'426}));
  uint64_t samples = 0;
  for (int64_t frame = 1; frame <= 180; ++frame) {
    board->run_frame();
    const EmuTime vblank = times(Board::kFramePeriod, frame);
    ASSERT_EQ(board->frame_count(), static_cast<uint64_t>(frame));
    ASSERT_EQ(board->scheduler().base_time(), vblank) << "frame " << frame;
    ASSERT_EQ(timers[Board::kTimerVblank]->expire(), vblank + Board::kFramePeriod) << "frame " << frame;
    ASSERT_EQ(timers[Board::kTimerLine272]->expire(), vblank + times(Board::kLinePeriod, 272)) << "frame " << frame;

    // Every 20 ms tick brings the stream to exactly 320 samples a tick; a register write between
    // ticks may bring it further, but never past the current sample.
    samples += board->frame_audio().size();
    const int64_t attos = int64_t{vblank.seconds} * kAttos + vblank.attoseconds;
    const int64_t ticks = attos / (Board::kSoundTick.attoseconds);
    const int64_t now_samples = (attos + Board::kSamplePeriod - 1) / Board::kSamplePeriod;
    ASSERT_GE(samples, static_cast<uint64_t>(320 * ticks)) << "frame " << frame;
    ASSERT_LE(samples, static_cast<uint64_t>(now_samples)) << "frame " << frame;
  }
  EXPECT_GE(samples, 3u * 16000u - 320u);
}

}  // namespace
}  // namespace vx4k
