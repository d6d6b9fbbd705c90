// SH-3 programs run by the core over the board's bus, scheduler and on-chip peripherals.
#include <gtest/gtest.h>

#include "tests/board/board_rig.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k {
namespace {

using test::BoardRig;

constexpr uint32_t kResult = 0x0C700000;

class ShProgramTest : public ::testing::Test {
 protected:
  void boot(const char* path) {
    const std::vector<uint8_t> image = test::read_sh_image(path);
    ASSERT_FALSE(image.empty()) << path;
    rig.load_ram(BoardBus::kRamBase, image);
    rig.cpu->set_fetch_window(1, {BoardBus::kRamBase, BoardBus::kRamSize, rig.bus.main_ram().data()});
    rig.cpu->state().pc = 0x8C000000;
  }
  uint32_t result(int i) { return rig.bus.read32(kResult + 4 * static_cast<uint32_t>(i)); }

  BoardRig rig;
};

TEST_F(ShProgramTest, TimerInterruptCountMatchesElapsedTime) {
  boot(TMU_PROG);
  // The slice ends as soon as the program starts the timer: its underflow becomes the next event.
  rig.scheduler.timeslice();
  const Timer* timer = rig.onchip->timers()[0];
  const EmuTime started = timer->start();
  const EmuTime period = EmuTime::from_cycles(uint64_t{TMU_COUNT} * 4, kPeripheralClock);
  ASSERT_EQ(timer->expire(), started + period);
  ASSERT_LT(started, EmuTime::from_attoseconds(100'000'000'000'000));  // within the first 100 us

  constexpr int kPeriods = 25;
  EmuTime end = started;
  for (int i = 0; i < kPeriods; ++i) end += period;
  rig.run_until(end + EmuTime::from_attoseconds(period.attoseconds / 2));
  EXPECT_EQ(result(0), static_cast<uint32_t>(kPeriods));
  EXPECT_EQ(result(1), 0u);
  EXPECT_EQ(rig.cpu->state().sr & 0xF0, 0u);
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceTuni0));
}

TEST_F(ShProgramTest, DmaCopiesTheBufferAndEndsAfterItsTransferTime) {
  boot(DMA_PROG);
  rig.run_until(EmuTime::from_attoseconds(2'000'000'000'000'000));  // 2 ms
  ASSERT_EQ(result(3), 0x600Du);
  for (uint32_t i = 0; i < DMA_UNITS; ++i) {
    const uint32_t expected = (0x01020304u * (i + 1)) ^ 0xA5A5A5A5u;
    ASSERT_EQ(rig.bus.read32(0x0C200000 + 4 * i), expected) << i;
  }
  EXPECT_EQ(rig.bus.read32(0x0C200000 + 4 * DMA_UNITS), 0u);
  EXPECT_EQ(result(1), 0u);           // DMATCR after the end
  EXPECT_EQ(result(2), 0x8C100000u);  // SAR as programmed
  // The program polled TE while the 2N + 1 cycles ran; each poll takes several instructions.
  EXPECT_GT(result(0), 0u);
  EXPECT_LT(result(0), 2u * DMA_UNITS + 1);
}

}  // namespace
}  // namespace vx4k
