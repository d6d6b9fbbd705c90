/*
 * Drives the SH-3's on-chip registers through the board bus and checks what follows: interrupt
 * levels and requests in the processor, timer expiries, DMA copies and port accesses. Most tests
 * write registers as a program would, with the processor off, and some then run the rig's
 * scheduler so that expiries and transfer ends fall due. The on-chip timers share one array, with
 * indices 0 to 2 for the timer channels and 3 upward for the ends of DMA transfers. A separate set
 * of death tests expects accesses to unused byte lanes to stop the program.
 */
#include <gtest/gtest.h>

#include "tests/board/board_rig.h"

namespace vx4k {
namespace {

using test::BoardRig;

constexpr uint32_t kIrr = 0x04000004;
constexpr uint32_t kIprc = 0x04000016;
constexpr uint32_t kDmaor = 0x04000060;
constexpr uint32_t kTstr = 0xFFFFFE92;
constexpr uint32_t kIpra = 0xFFFFFEE2;

// Each timer channel spans 12 bytes, so tcor(1) is 0xFFFFFEA0, right after the four bytes at
// tcr(0).
constexpr uint32_t tcor(int c) { return 0xFFFFFE94 + 12 * c; }
constexpr uint32_t tcnt(int c) { return 0xFFFFFE98 + 12 * c; }
constexpr uint32_t tcr(int c) { return 0xFFFFFE9C + 12 * c; }
// DMA channels are 0x10 apart: chcr(3) is 0x0400005C, the last slot before kDmaor.
constexpr uint32_t sar(int c) { return 0x04000020 + 0x10 * c; }
constexpr uint32_t dar(int c) { return 0x04000024 + 0x10 * c; }
constexpr uint32_t dmatcr(int c) { return 0x04000028 + 0x10 * c; }
constexpr uint32_t chcr(int c) { return 0x0400002C + 0x10 * c; }

// CHCR fields.
constexpr uint32_t kDe = 0x1, kTe = 0x2, kIe = 0x4;
// Unit size: 0 moves bytes, 1 words and 2 longs, while 3 selects 16-byte units, which copy
// nothing.
constexpr uint32_t ts(uint32_t v) { return v << 3; }
// Request source: 4 starts by itself once the channel is enabled, 2 is an external request, 0 and
// 7 start nothing.
constexpr uint32_t rs(uint32_t v) { return v << 8; }
// Address step, coded alike for source and destination: 1 counts up, 2 counts down, 3 keeps the
// channel from starting. Source mode 0 stays on one address.
constexpr uint32_t sm(uint32_t v) { return v << 12; }
constexpr uint32_t dm(uint32_t v) { return v << 14; }

class Sh3OnchipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The processor stays off: its slices only let emulated time pass.
    rig.cpu->state().m_cpu_off = 1;
  }
  // Measured from time zero, so a result can be used as an absolute time for run_until() and
  // expire().
  EmuTime ticks(uint64_t n) const { return EmuTime::from_cycles(n, kPeripheralClock); }
  void run_until(EmuTime t) { rig.run_until(t); }
  BoardRig rig;
  // Refers into rig, so it must stay declared after it.
  BoardBus& bus = rig.bus;
};

TEST_F(Sh3OnchipTest, PeripheralClockFollowsTheModePins) {
  EXPECT_EQ(rig.onchip->peripheral_clock(), 25'600'000u);
  struct Case {
    int64_t input;
    int mode;
    uint32_t peripheral;
  };
  // Modes 1 to 3 expect the input divided by 6 with the fraction dropped, 102,400,000 / 6 =
  // 17,066,666; modes 4 and 5 expect it divided by 4. A zero input in mode 0 must still give 50
  // MHz.
  for (const Case c : {Case{102'400'000, 1, 17'066'666}, Case{102'400'000, 2, 17'066'666},
                       Case{102'400'000, 3, 17'066'666}, Case{102'400'000, 4, 25'600'000},
                       Case{102'400'000, 5, 25'600'000}, Case{0, 0, 50'000'000}}) {
    EXPECT_EQ(peripheral_clocks(c.input, c.mode).peripheral, c.peripheral) << c.mode;
  }
}

TEST_F(Sh3OnchipTest, IrrWriteOfZeroBitsClearsOnlyThoseLines) {
  rig.cpu->set_irq_line(0, 1);
  rig.cpu->set_irq_line(1, 1);
  bus.write8(kIrr, 0x0E);
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceIrq0));
  EXPECT_TRUE(rig.cpu->requested(Sh3Cpu::kSourceIrq0 + 1));
  EXPECT_EQ(bus.read8(kIrr), 0x0Eu);
}

TEST_F(Sh3OnchipTest, IprcAndIpraSetTheLevels) {
  // One hex digit per source, lowest digit first: 39 gets 4 and 42 gets 1.
  bus.write16(kIprc, 0x1234);
  EXPECT_EQ(rig.cpu->source_level(39), 4);
  EXPECT_EQ(rig.cpu->source_level(40), 3);
  EXPECT_EQ(rig.cpu->source_level(41), 2);
  EXPECT_EQ(rig.cpu->source_level(42), 1);
  EXPECT_EQ(bus.read16(kIprc), 0x1234u);
  // Here the highest digit goes to the lowest source, and a digit can serve several: C sets both
  // 58 and 59, 5 sets both 60 and 62.
  bus.write16(kIpra, 0xABC5);
  EXPECT_EQ(rig.cpu->source_level(56), 0xA);
  EXPECT_EQ(rig.cpu->source_level(57), 0xB);
  EXPECT_EQ(rig.cpu->source_level(58), 0xC);
  EXPECT_EQ(rig.cpu->source_level(59), 0xC);
  EXPECT_EQ(rig.cpu->source_level(60), 5);
  EXPECT_EQ(rig.cpu->source_level(62), 5);
  EXPECT_EQ(bus.read16(kIpra), 0xABC5u);
}

TEST_F(Sh3OnchipTest, PlainRegistersAndConstants) {
  EXPECT_EQ(bus.read32(0xFFFFFE88), 0x84000000u);
  bus.write32(0xFFFFF000, 0x12345678);  // upper window: plain storage
  EXPECT_EQ(bus.read32(0xFFFFF000), 0x12345678u);
  bus.write16(0xFFFFF006, 0xABCD);
  // The bus is big-endian: the halfword at offset 6 ends up in the lowest 16 bits, and offset 4,
  // which was not written, reads as zero.
  EXPECT_EQ(bus.read64(0xFFFFF000), 0x123456780000ABCDull);
  bus.write32(0x04000100, 0x12345678);  // lower window: written but reads 0
  EXPECT_EQ(bus.read32(0x04000100), 0u);
  bus.write32(0x04000150, 0x87654321);
  EXPECT_EQ(bus.read32(0x04000150), 0x87654321u);
  bus.write32(0x05000000, 1);  // beyond the register file
  EXPECT_EQ(bus.read32(0x05000000), 0u);
  bus.write32(0x04000000, 0x620);
  EXPECT_EQ(bus.read32(0x04000000), 0x620u);
}

TEST_F(Sh3OnchipTest, PortRegistersReachTheBoardPorts) {
  // Inputs read inverted: 0xA5 appears on port D as 0x5A, and bit 8 pulls bit 0 of port L low,
  // giving 0xFE.
  bus.set_inputs(0x000000A5 | 0x00000100);
  EXPECT_EQ(bus.read8(0x04000124), 0xFFu);  // port C
  EXPECT_EQ(bus.read8(0x04000126), 0x5Au);  // port D
  EXPECT_EQ(bus.read16(0x04000126), 0x5A00u);
  EXPECT_EQ(bus.read8(0x04000134), 0xFEu);  // port L
  EXPECT_EQ(bus.read16(0x04000136), 0u);
  // A wide read carries only the port at its own address, in the top byte; port D's 0x5A two bytes
  // on does not show up.
  EXPECT_EQ(bus.read32(0x04000124), 0xFF000000u);
  bus.write8(0x04000130, 0x3C);  // port J
  bus.write8(0x04000132, 0x99);  // port K: ignored by the board
  bus.write8(0x04000134, 0x77);  // port L has no write action
  EXPECT_EQ(rig.blitter.config, (std::vector<uint8_t>{0x3C}));
}

TEST_F(Sh3OnchipTest, TimerUnderflowsEveryCorTimesPrescalerTicks) {
  bus.write16(tcr(0), 0x0020);  // prescaler 4, underflow interrupt enabled
  bus.write32(tcor(0), 999);
  bus.write32(tcnt(0), 999);
  bus.write8(kTstr, 0x01);
  Timer* timer = rig.onchip->timers()[0];
  // 999 counts of 4 ticks each make 3996.
  EXPECT_EQ(timer->expire(), ticks(3996));
  EXPECT_EQ(bus.read32(tcnt(0)), 998u);  // counts the ticks still to go, less one

  run_until(ticks(3996));
  EXPECT_EQ(bus.read16(tcr(0)) & 0x100, 0x100u);
  EXPECT_TRUE(rig.cpu->requested(Sh3Cpu::kSourceTuni0));
  // The underflow reloads the count from TCOR, so the next expiry is one full period after the
  // last, not after the register accesses.
  EXPECT_EQ(timer->expire(), ticks(2 * 3996));
  run_until(ticks(2 * 3996 - 1000));
  // 1000 ticks remain, which is 250 counts, less one.
  EXPECT_EQ(bus.read32(tcnt(0)), 249u);

  bus.write16(tcr(0), 0x0020);  // clearing UNF withdraws the request and keeps the phase
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceTuni0));
  EXPECT_EQ(timer->expire(), ticks(2 * 3996));
  // The request was withdrawn above, so seeing it again proves that a new underflow raised it.
  run_until(ticks(3 * 3996));
  EXPECT_TRUE(rig.cpu->requested(Sh3Cpu::kSourceTuni0));
  EXPECT_EQ(timer->expire(), ticks(4 * 3996));
}

TEST_F(Sh3OnchipTest, StoppedTimerKeepsTheCountCapturedAtStop) {
  bus.write16(tcr(1), 0x0001);  // prescaler 16
  bus.write32(tcnt(1), 1000);
  bus.write8(kTstr, 0x02);
  run_until(ticks(16 * 400));
  // 400 of the 1000 counts have passed; the 600 left are captured as 599, by the same less-one
  // rule as a running read.
  bus.write8(kTstr, 0x00);
  EXPECT_EQ(bus.read32(tcnt(1)), 599u);
  EXPECT_TRUE(rig.onchip->timers()[1]->expire().is_never());
  run_until(ticks(16 * 900));
  EXPECT_EQ(bus.read32(tcnt(1)), 599u);
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceTuni0 + 1));
  bus.write8(kTstr, 0x02);  // restarts from the captured count
  EXPECT_EQ(rig.onchip->timers()[1]->expire(), ticks(16 * 900 + 16 * 599));
}

TEST_F(Sh3OnchipTest, PrescalerChangeWhileRunningRescalesTheRest) {
  bus.write16(tcr(2), 0x0000);  // prescaler 4
  bus.write32(tcnt(2), 100);
  bus.write8(kTstr, 0x04);
  run_until(ticks(4 * 40));
  bus.write16(tcr(2), 0x0002);  // prescaler 64: the remaining 59 counts now take 64 ticks each
  // The 160 ticks already run keep their old scale: 160 + 64 * 59 = 3936.
  EXPECT_EQ(rig.onchip->timers()[2]->expire(), ticks(4 * 40 + 64 * 59));
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceTuni0 + 2));  // UNIE clear: never requested
}

struct DmaRig : Sh3OnchipTest {
  // CHCR goes last because writing it can start the transfer at once, using whatever the other
  // three registers hold. Tests that expect an immediate start set DMAOR beforehand.
  void program(int c, uint32_t source, uint32_t dest, uint32_t count, uint32_t control) {
    bus.write32(sar(c), source);
    bus.write32(dar(c), dest);
    bus.write32(dmatcr(c), count);
    bus.write32(chcr(c), control);
  }
  // Byte i holds 0x40 + i, so a copied value tells which source offset it came from.
  void fill_source(uint32_t base, int n) {
    for (int i = 0; i < n; ++i) bus.write8(base + static_cast<uint32_t>(i), static_cast<uint8_t>(0x40 + i));
  }
};

TEST_F(DmaRig, ThreeByteAutoTransferCopiesAtOnceAndEndsSevenCyclesLater) {
  bus.write16(kDmaor, 0x0001);
  fill_source(0x0C000100, 4);
  // The end is due after 2 * 3 + 1 = 7 processor cycles. The data is there at once, but the
  // registers keep their programmed values until then. The fourth source byte must not arrive,
  // hence the trailing 00.
  program(1, 0x8C000100, 0xAC000200, 3, kDe | kIe | rs(4) | sm(1) | dm(1));
  EXPECT_EQ(bus.read32(0x0C000200), 0x40414200u);
  EXPECT_EQ(bus.read32(sar(1)), 0x8C000100u);
  EXPECT_EQ(bus.read32(dar(1)), 0xAC000200u);
  EXPECT_EQ(bus.read32(dmatcr(1)), 3u);
  EXPECT_EQ(bus.read32(chcr(1)) & kTe, 0u);
  EXPECT_EQ(rig.onchip->timers()[3 + 1]->expire(), EmuTime::from_cycles(7, kCpuClock));

  // The slice ends at the next event, here the transfer end, which sets TE, zeroes the count and,
  // with IE set, requests the interrupt.
  rig.scheduler.timeslice();
  EXPECT_EQ(rig.scheduler.base_time(), EmuTime::from_cycles(7, kCpuClock));
  EXPECT_EQ(bus.read32(chcr(1)) & kTe, kTe);
  EXPECT_EQ(bus.read32(dmatcr(1)), 0u);
  EXPECT_TRUE(rig.cpu->requested(Sh3Cpu::kSourceDma0 + 1));
  EXPECT_EQ(rig.cpu->state().m_pending_irq, 1u);
}

TEST_F(DmaRig, UnitSizesAndAddressModes) {
  struct Case {
    const char* what;
    uint32_t source, dest, count, control;
    std::vector<uint8_t> expected;  // destination bytes from 0x0C000300
  };
  // Decrementing modes step before each access: source 0x0C000010 holds 0x50, yet the first byte
  // copied is 0x4F from the address below, and destination 0x0C000303 is itself never written.
  const Case cases[] = {
      {"decrementing source", 0x0C000010, 0x0C000300, 3, sm(2) | dm(1), {0x4F, 0x4E, 0x4D, 0x00}},
      {"fixed source", 0x0C000004, 0x0C000300, 3, sm(0) | dm(1), {0x44, 0x44, 0x44, 0x00}},
      {"decrementing destination", 0x0C000000, 0x0C000303, 3, sm(1) | dm(2), {0x42, 0x41, 0x40, 0x00}},
      {"words aligned down", 0x0C000003, 0x0C000301, 2, ts(1) | sm(1) | dm(1), {0x42, 0x43, 0x44, 0x45}},
      {"longs", 0x0C000004, 0x0C000300, 1, ts(2) | sm(1) | dm(1), {0x44, 0x45, 0x46, 0x47}},
      {"16-byte units move nothing", 0x0C000000, 0x0C000300, 1, ts(3) | sm(1) | dm(1), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The cases share one destination and the last expects zeros there, so bytes copied by an
    // earlier case must be gone first.
    SetUp();
    bus.power_on(rig.program.data(), 0, 0, false);
    fill_source(0x0C000000, 32);
    bus.write16(kDmaor, 0x0001);
    program(0, c.source, c.dest, c.count, kDe | rs(4) | c.control);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bus.read8(0x0C000300 + i), c.expected[i]) << c.what << " " << i;
    // An end is scheduled even for the 16-byte units that copy nothing.
    EXPECT_FALSE(rig.onchip->timers()[3]->expire().is_never()) << c.what;
    rig.onchip->reset();
  }
}

TEST_F(DmaRig, ChannelsThatCannotStart) {
  struct Case {
    const char* what;
    uint16_t dmaor;
    uint32_t control;
  };
  // Each row spoils one condition of an otherwise valid transfer, so a start can be blamed on that
  // condition alone.
  const Case cases[] = {
      {"source mode 3", 0x0001, kDe | rs(4) | sm(3) | dm(1)},
      {"destination mode 3", 0x0001, kDe | rs(4) | sm(1) | dm(3)},
      {"master disabled", 0x0000, kDe | rs(4) | sm(1) | dm(1)},
      {"channel disabled", 0x0001, rs(4) | sm(1) | dm(1)},
      {"resource 0", 0x0001, kDe | rs(0) | sm(1) | dm(1)},
      {"resource 7", 0x0001, kDe | rs(7) | sm(1) | dm(1)},
      {"transfer end still set", 0x0001, kDe | kTe | rs(4) | sm(1) | dm(1)},
  };
  for (const Case& c : cases) {
    SetUp();
    rig.onchip->reset();
    bus.write16(kDmaor, c.dmaor);
    fill_source(0x0C000000, 4);
    program(2, 0x0C000000, 0x0C000400, 4, c.control);
    EXPECT_EQ(bus.read32(0x0C000400), 0u) << c.what;
    EXPECT_EQ(rig.cpu->dma_channels()[2].active, 0u) << c.what;
    EXPECT_TRUE(rig.onchip->timers()[3 + 2]->expire().is_never()) << c.what;
  }
}

TEST_F(DmaRig, TransferEndBlocksARestartUntilTheProgramClearsIt) {
  bus.write16(kDmaor, 0x0001);
  fill_source(0x0C000000, 4);
  const uint32_t control = kDe | rs(4) | sm(1) | dm(1);
  program(0, 0x0C000000, 0x0C000400, 4, control);
  rig.scheduler.timeslice();
  ASSERT_EQ(bus.read32(chcr(0)) & kTe, kTe);
  bus.write32(0x0C000400, 0);
  // The count ran down to zero at the end and must be loaded again; the addresses still hold what
  // was programmed.
  bus.write32(dmatcr(0), 4);
  // Offset 2 is the low half of CHCR, which holds all the fields used here: 0x5401, or 0x5403 with
  // TE.
  bus.write16(chcr(0) + 2, static_cast<uint16_t>(control | kTe));
  EXPECT_EQ(bus.read32(0x0C000400), 0u);
  bus.write32(chcr(0), control);  // TE written as 0
  EXPECT_EQ(bus.read32(0x0C000400), 0x40414243u);
  EXPECT_FALSE(rig.cpu->requested(Sh3Cpu::kSourceDma0));  // IE clear
}

TEST_F(DmaRig, DmaorErrorBitsCannotBeSetAndClearingStopsAChannel) {
  bus.write16(kDmaor, 0x0007);
  EXPECT_EQ(bus.read16(kDmaor), 0x0001u);
  // DMAOR is the upper half of this long, so it becomes 0x8001.
  bus.write32(kDmaor, 0x80010000);
  EXPECT_EQ(bus.read32(kDmaor), 0x80010000u);
  // External request (resource 2) only starts without DDT.
  program(3, 0x0C000000, 0x0C000400, 0, kDe | rs(2) | sm(1) | dm(1));
  EXPECT_EQ(rig.cpu->dma_channels()[3].active, 0u);
  // Rewriting DMAOR alone starts the waiting channel, without another CHCR write. Its programmed
  // count of 0 stands for 0x1000000 units.
  bus.write16(kDmaor, 0x0001);
  EXPECT_EQ(rig.cpu->dma_channels()[3].active, 1u);
  EXPECT_EQ(rig.cpu->dma_channels()[3].count, 0x1000000u);
  bus.write16(kDmaor, 0x0000);
  EXPECT_EQ(rig.cpu->dma_channels()[3].active, 0u);
}

TEST_F(DmaRig, DisablingAnAutoTransferCancelsItsEnd) {
  bus.write16(kDmaor, 0x0001);
  program(0, 0x0C000000, 0x0C000400, 100, kDe | rs(4) | sm(1) | dm(1));
  EXPECT_FALSE(rig.onchip->timers()[3]->expire().is_never());
  // No time has passed since the start, so the end is still pending when DE is cleared.
  bus.write32(chcr(0), rs(4) | sm(1) | dm(1));
  EXPECT_TRUE(rig.onchip->timers()[3]->expire().is_never());
  EXPECT_EQ(rig.cpu->dma_channels()[0].active, 0u);
}

TEST(Sh3OnchipFatalTest, ReservedLanesStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Builds the rig inside the death statement, so it is created and dies in the child process.
  const auto access = [](auto action) {
    BoardRig rig;
    action(rig.bus);
  };
  EXPECT_DEATH(access([](BoardBus& b) { b.read8(0x04000005); }), "IRR0/1 unused bits");
  EXPECT_DEATH(access([](BoardBus& b) { b.write8(0x04000007, 0); }), "IRR0/1 unused bits");
  EXPECT_DEATH(access([](BoardBus& b) { b.read8(0xFFFFFE91); }), "SH3_TOCR_TSTR_ADDR unused bits accessed \\(read\\)");
  // A long write here also covers TSTR at 0xFFFFFE92, but the unused bytes beside it make it
  // fatal.
  EXPECT_DEATH(access([](BoardBus& b) { b.write32(0xFFFFFE90, 0); }), "unused bits accessed \\(write\\)");
}

}  // namespace
}  // namespace vx4k
