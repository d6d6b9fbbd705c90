#include <gtest/gtest.h>

#include "tests/board/board_rig.h"

namespace vx4k {
namespace {

using test::BoardRig;

// Builds a new board for each test, so logs and counters start empty.
class BoardBusTest : public ::testing::Test {
 protected:
  BoardRig rig;
  // Has to stay below rig, because members are initialized in declaration order and this reference
  // binds to a part of it.
  BoardBus& bus = rig.bus;
};

TEST_F(BoardBusTest, ProgramRomReadsEveryWidthAndIgnoresWrites) {
  const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (uint32_t i = 0; i < 8; ++i) {
    rig.rom_poke8(0x100 + i, bytes[i]);
    // The bus does no mirroring of its own here, so the test fills both halves the way the loader
    // would.
    rig.rom_poke8(0x200100 + i, bytes[i]);  // the loader mirrors the program's halves
  }
  EXPECT_EQ(bus.read8(0x101), 0x22u);
  EXPECT_EQ(bus.read16(0x103), 0x3344u);  // odd address: the even one
  // 0x106 rounds down to 0x104, which gives the bytes 0x55 to 0x88. The 64-bit read at 0x105
  // rounds down to 0x100.
  EXPECT_EQ(bus.read32(0x106), 0x55667788u);
  EXPECT_EQ(bus.read64(0x105), 0x1122334455667788ull);
  EXPECT_EQ(bus.read8(0x200101), bus.read8(0x101));
  bus.write8(0x200101, 0xEE);
  bus.write32(0x100, 0);
  bus.write64(0x100, 0);
  EXPECT_EQ(bus.read64(0x100), 0x1122334455667788ull);
  EXPECT_EQ(bus.read8(0x200101), 0x22u);
}

TEST_F(BoardBusTest, MainAndAuxRamAlignEachWidth) {
  for (uint32_t base : {BoardBus::kRamBase, BoardBus::kAuxBase}) {
    bus.write64(base + 0x10, 0x1122334455667788ull);
    EXPECT_EQ(bus.read32(base + 0x12), 0x11223344u) << std::hex << base;
    EXPECT_EQ(bus.read16(base + 0x15), 0x5566u);
    EXPECT_EQ(bus.read8(base + 0x17), 0x88u);
    // The misaligned writes land on their aligned addresses: 0x13 becomes 0x12 and 0x17 becomes
    // 0x14. The group goes from 11 22 33 44 55 66 77 88 to CC 22 AA BB DE AD BE EF.
    bus.write16(base + 0x13, 0xAABB);
    bus.write8(base + 0x10, 0xCC);
    bus.write32(base + 0x17, 0xDEADBEEF);
    EXPECT_EQ(bus.read64(base + 0x10), 0xCC22AABBDEADBEEFull);
  }
  // The image layout: guest byte a at host byte a ^ 7.
  EXPECT_EQ(bus.main_ram()[2], 0xCC22AABBDEADBEEFull);
  // The last word of the auxiliary RAM has to be usable up to its final byte.
  bus.write32(BoardBus::kAuxBase + BoardBus::kAuxSize - 4, 0x01020304);
  EXPECT_EQ(bus.read8(BoardBus::kAuxBase + BoardBus::kAuxSize - 1), 0x04u);
}

TEST_F(BoardBusTest, UnmappedReadsAreZeroAndWritesVanish) {
  for (uint32_t a : {0x00400000u, 0x08000000u, 0x0C800000u, 0x10000008u, 0x10C00008u, 0x18000058u, 0x20000000u,
                     0xEFFFFFF8u, 0xF1000000u, 0xFFFFC000u}) {
    // Writing before reading would expose an address that quietly stores data. 0x18000058 lies
    // directly behind the register at 0x54, the highest one the window test reaches.
    bus.write32(a, 0xFFFFFFFF);
    EXPECT_EQ(bus.read32(a), 0u) << std::hex << a;
    EXPECT_EQ(bus.read64(a), 0u) << std::hex << a;
  }
  // The blitter log records reads as well as writes, so an empty log shows that neither kind got
  // through.
  EXPECT_TRUE(rig.blitter.log.empty());
  EXPECT_TRUE(rig.sound.writes.empty());
}

TEST_F(BoardBusTest, SoundPortTakesEachWrittenLaneAndReadsZero) {
  // Wide writes are split into bytes with the most significant on lane 0. The 16-bit write at
  // offset 3 is aligned to 2, so 0xA1 goes to lane 2 and 0xB2 to lane 3, and lanes outside the
  // access get nothing.
  bus.write64(BoardBus::kSoundPort, 0x0001020304050607ull);
  bus.write16(BoardBus::kSoundPort + 3, 0xA1B2);
  bus.write8(BoardBus::kSoundPort + 5, 0xC3);
  const std::vector<std::pair<uint32_t, uint8_t>> expected = {{0, 0x00}, {1, 0x01}, {2, 0x02}, {3, 0x03}, {4, 0x04},
                                                              {5, 0x05}, {6, 0x06}, {7, 0x07}, {2, 0xA1}, {3, 0xB2},
                                                              {5, 0xC3}};
  EXPECT_EQ(rig.sound.writes, expected);
  EXPECT_EQ(bus.read64(BoardBus::kSoundPort), 0u);
}

TEST_F(BoardBusTest, BlitterWindowSplitsGroupsIntoRegisters) {
  struct Case {
    char kind;
    int width;
    uint32_t address;
    // Expected register accesses in order. A 64-bit access becomes two, lower offset first, while
    // narrower ones become a single access whose mask marks the selected bytes.
    std::vector<std::pair<uint32_t, uint32_t>> reached;  // offset, mask
    uint64_t result;
  };
  const Case cases[] = {
      {'r', 32, 0x18000004, {{0x04, 0xFFFFFFFF}}, 0xB0000004},
      {'r', 64, 0x18000008, {{0x08, 0xFFFFFFFF}, {0x0C, 0xFFFFFFFF}}, 0xB0000008B000000Cull},
      {'r', 16, 0x18000052, {{0x50, 0x0000FFFF}}, 0x0050},
      {'r', 8, 0x18000054, {{0x54, 0xFF000000}}, 0xB0},
      {'w', 8, 0x18000057, {{0x54, 0x000000FF}}, 0},
      {'w', 16, 0x18000010, {{0x10, 0xFFFF0000}}, 0},
      {'w', 64, 0x18000040, {{0x40, 0xFFFFFFFF}, {0x44, 0xFFFFFFFF}}, 0},
  };
  for (const Case& c : cases) {
    rig.blitter.log.clear();
    uint64_t result = 0;
    if (c.kind == 'r') {
      switch (c.width) {
        case 8: result = bus.read8(c.address); break;
        case 16: result = bus.read16(c.address); break;
        case 32: result = bus.read32(c.address); break;
        default: result = bus.read64(c.address); break;
      }
    } else {
      switch (c.width) {
        case 8: bus.write8(c.address, 0x5A); break;
        case 16: bus.write16(c.address, 0x1234); break;
        default: bus.write64(c.address, 0x0102030405060708ull); break;
      }
    }
    // Stops the test on a wrong count, since the loop below indexes the log by the expected number
    // of entries.
    ASSERT_EQ(rig.blitter.log.size(), c.reached.size()) << std::hex << c.address;
    for (size_t i = 0; i < c.reached.size(); ++i) {
      EXPECT_EQ(rig.blitter.log[i].kind, c.kind);
      EXPECT_EQ(rig.blitter.log[i].offset, c.reached[i].first) << std::hex << c.address;
      EXPECT_EQ(rig.blitter.log[i].mask, c.reached[i].second) << std::hex << c.address;
    }
    if (c.kind == 'r') {
      EXPECT_EQ(result, c.result) << std::hex << c.address;
    }
  }
  rig.blitter.log.clear();
  bus.write8(0x18000057, 0x5A);
  // Compares just the byte under the mask, because the other bits of data carry no meaning in a
  // byte write.
  EXPECT_EQ(rig.blitter.log[0].data & 0xFF, 0x5Au);
  bus.write64(0x18000040, 0x0102030405060708ull);
  EXPECT_EQ(rig.blitter.log[1].data, 0x01020304u);
  EXPECT_EQ(rig.blitter.log[2].data, 0x05060708u);
}

TEST_F(BoardBusTest, RtcPortDrivesTheLinesAndReadsTheOutputOnLaneOne) {
  // The output is bit 0 of lane 1 and the other seven bits of that lane read as ones, so a low
  // output gives 0xFE. Lane 0 reads zero.
  EXPECT_EQ(bus.read16(BoardBus::kRtcPort), 0x00FEu);
  EXPECT_EQ(bus.read8(BoardBus::kRtcPort), 0u);
  // Clock-read command (1000), address 0 (0000): the seconds come out, most significant first.
  rig.rtc.set_clock(2026, 1, 1, 1, 0, 0, 53);
  // Bit 0 is the data line, bit 1 the clock, and bit 2 stays set for the whole transfer, which the
  // board turns into rtc_cs = 0. Each bit is sent as two writes, clock low and then high.
  const auto line = [&](int di, int clk) { bus.write8(BoardBus::kRtcPort + 1, static_cast<uint8_t>(4 | clk << 1 | di)); };
  for (int bit : {1, 0, 0, 0, 0, 0, 0, 0}) {
    line(bit, 0);
    line(bit, 1);
  }
  EXPECT_EQ(bus.rtc_cs, 0);
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    // Read before clocking: the last command clock already put the top bit on the output, so
    // clocking first would lose it.
    value = value * 2 + (bus.read16(BoardBus::kRtcPort) & 1);
    line(0, 0);
    line(0, 1);
  }
  EXPECT_EQ(value, 0x53u);  // 53 seconds in BCD
  // The port keeps the last value written: 4 plus the clock bit 2, with data 0.
  EXPECT_EQ(bus.rtc_port, 6u);
  // 8 command bits and 8 data bits at two writes each make 32, so every write to this lane counts,
  // whether or not it changes stored data.
  EXPECT_EQ(bus.nvram_writes, 32);
  bus.write8(BoardBus::kRtcPort, 0xFF);  // other lanes are ignored
  EXPECT_EQ(bus.nvram_writes, 32);
}

TEST_F(BoardBusTest, RtcHighLevelReadWithTheOutputBitSet) {
  rig.rtc.set_clock(2026, 1, 1, 1, 0, 0, 1);
  const auto line = [&](int di, int clk) { bus.write8(BoardBus::kRtcPort + 1, static_cast<uint8_t>(4 | clk << 1 | di)); };
  for (int bit : {1, 0, 0, 0, 0, 0, 0, 0}) {
    line(bit, 0);
    line(bit, 1);
  }
  // The command leaves bit 7 on the output, and seven more clocks bring up bit 0, which is 1 for a
  // seconds value of 0x01.
  for (int i = 0; i < 7; ++i) {
    line(0, 0);
    line(0, 1);
  }
  EXPECT_EQ(bus.read16(BoardBus::kRtcPort), 0x00FFu);
}

// Polling the idle word from the idle loop suspends the processor. Both the program counter and
// the address must match, or ordinary code reading nearby data would be put to sleep.
TEST_F(BoardBusTest, IdleHookSleepsOnlyAtTheIdleLoop) {
  const uint32_t idle_word = BoardBus::kRamBase + BoardRig::kIdleOffset;
  bus.write32(idle_word, 0xCAFEF00D);
  struct Case {
    uint32_t pc;
    uint32_t address;
    bool spins;
  };
  // The program counter matches at the idle address and 2 bytes after it, with the upper address
  // bits ignored. The data address matches by 8-byte group: the word at offset 0x1234 shares its
  // group with 0x1230, but not with 0x123C.
  const Case cases[] = {
      {BoardRig::kIdlePc, idle_word, true},
      {BoardRig::kIdlePc + 2, idle_word, true},
      {0xA0000000u | BoardRig::kIdlePc, idle_word & ~7u, true},  // any width of the same group
      {BoardRig::kIdlePc + 4, idle_word, false},
      {BoardRig::kIdlePc - 2, idle_word, false},
      {BoardRig::kIdlePc, idle_word + 8, false},
  };
  for (const Case& c : cases) {
    // Clears the spin flag left by the previous case, which would otherwise make a case that must
    // not sleep look as if it did.
    rig.scheduler.reset_suspension();
    rig.cpu->state().pc = c.pc;
    const uint32_t value = bus.read32(c.address);
    EXPECT_EQ((rig.scheduler.cpu().next_suspend & kSuspendSpin) != 0, c.spins) << std::hex << c.pc << " " << c.address;
    EXPECT_EQ(value, c.address == idle_word ? 0xCAFEF00Du : 0u);  // the hook never changes the value
  }
  rig.scheduler.reset_suspension();
  EXPECT_EQ(bus.read8(idle_word + 1), 0xFEu);
}

TEST_F(BoardBusTest, CodeWritesNotifyOnlyWhereTranslatedCodeLives) {
  // One entry per halfword of main RAM, so the index is the RAM offset divided by 2.
  std::vector<uint8_t> map(BoardBus::kRamSize / 2);
  map[0x101] = 1;  // the halfword at RAM offset 0x202
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  // The lambda captures nothing and gets the list through its context pointer, so calls has to
  // outlive the writes below.
  bus.set_code_map(map.data(), CodeWriteHook{&calls, [](void* c, uint32_t address, uint32_t size) {
                                               static_cast<decltype(calls)*>(c)->emplace_back(address, size);
                                             }});
  const uint32_t ram = BoardBus::kRamBase;
  bus.write8(ram + 0x203, 1);
  bus.write16(ram + 0x202, 1);
  // A write notifies when any halfword it covers is marked. This one covers 0x100 and 0x101 and
  // counts, while the 16-bit write at 0x204 touches only 0x102 and does not. The same offset in
  // auxiliary RAM is not looked up in the map.
  bus.write32(ram + 0x200, 1);
  bus.write64(ram + 0x1F8, 1);  // halfwords 0xFC..0xFF: untouched
  bus.write64(ram + 0x200, 1);
  bus.write16(ram + 0x204, 1);
  bus.write32(BoardBus::kAuxBase + 0x200, 1);
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {ram + 0x203, 1}, {ram + 0x202, 2}, {ram + 0x200, 4}, {ram + 0x200, 8}};
  EXPECT_EQ(calls, expected);
}

TEST_F(BoardBusTest, PortsReadInputsActiveLow) {
  struct Case {
    uint32_t inputs;
    uint32_t port;
    uint8_t expected;
  };
  // A pressed input reads as 0. Opposing directions are removed before the inversion: 0x0D has
  // bits 2 and 3 both set, so they drop out, 0x01 remains and port D reads 0xFE. The upper four
  // bits of a player's byte are not paired, so 0xF000 gives 0x0F on port L.
  const Case cases[] = {
      {0, BoardBus::kPortC, 0xFF},
      {BoardBus::kInService, BoardBus::kPortC, 0xFE},
      {BoardBus::kInTest, BoardBus::kPortC, 0xFD},
      {BoardBus::kInCoin1 | BoardBus::kInStart2, BoardBus::kPortC, 0xDB},
      {BoardBus::kInCoin2 | BoardBus::kInStart1, BoardBus::kPortC, 0xE7},
      {0x000000A5, BoardBus::kPortD, 0x5A},
      {0x00000100, BoardBus::kPortL, 0xFE},
      {0x00000300, BoardBus::kPortL, 0xFF},  // opposing directions cancel
      {0x0000F000, BoardBus::kPortL, 0x0F},
      {0x00000003, BoardBus::kPortD, 0xFF},
      {0x0000000D, BoardBus::kPortD, 0xFE},
      {0xFFFFFFFF, BoardBus::kPortJ, 0xFF},
      {BoardBus::kInTestSwitch, BoardBus::kPortF, 0xFD},
      {0, BoardBus::kPortF, 0xFF},
      {0xFFFFFFFF, 0x80, 0x00},
      {0xFFFFFFFF, 0xB0, 0x00},
  };
  for (const Case& c : cases) {
    bus.set_inputs(c.inputs);
    EXPECT_EQ(bus.port_read(c.port), c.expected) << std::hex << c.inputs << " port " << c.port;
  }
  // On a board with DIP switches the test switch input no longer shows up on port F.
  BoardRig dip_rig(true);
  dip_rig.bus.set_inputs(BoardBus::kInTestSwitch);
  EXPECT_EQ(dip_rig.bus.port_read(BoardBus::kPortF), 0xFF);
}

TEST_F(BoardBusTest, PortJWritesReachTheBlitterConfigurationPort) {
  // Only the low byte is passed on, so 0x1A5 arrives as 0xA5. An address 7 above the port's base
  // still selects port J.
  bus.port_write(BoardBus::kPortJ, 0x1A5);
  bus.port_write(BoardBus::kPortJ + 7, 0x02);
  bus.port_write(BoardBus::kPortL, 0x03);
  bus.port_write(0x10, 0x30002);
  EXPECT_EQ(rig.blitter.config, (std::vector<uint8_t>{0xA5, 0x02}));
}

TEST(OpposingDirectionsTest, EachPairCancelsOnItsOwn) {
  EXPECT_EQ(clear_opposing_directions(0x3), 0u);
  EXPECT_EQ(clear_opposing_directions(0x2), 0x2u);
  EXPECT_EQ(clear_opposing_directions(0xF), 0u);
  // The pairs are bits 0-1 and 2-3 for one player and 8-9 and 10-11 for the other. In 0xC01 the
  // upper pair cancels and the lone bit 0 survives.
  EXPECT_EQ(clear_opposing_directions(0xC01), 0x1u);
  EXPECT_EQ(clear_opposing_directions(0x00FF0330), 0x00FF0030u);
}

// The NAND behind its port: lanes, and the changed-block bookkeeping of the board.
class BoardNandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    rig.nand.setup(image.data(), image.size());
    rig.nand.reset();
  }
  void command(uint8_t c) { rig.bus.write8(BoardBus::kNandPort + 1, c); }
  void address(uint8_t a) { rig.bus.write8(BoardBus::kNandPort + 2, a); }
  // Declared before rig so that it is destroyed after the chip that points into it.
  std::vector<uint8_t> image = std::vector<uint8_t>(4096);  // the chip reads it in place
  BoardRig rig;
};

TEST_F(BoardNandTest, LanesCarryDataCommandAndAddress) {
  rig.bus.write8(BoardBus::kNandPort + 3, 0x90);  // lanes 3..7 are ignored
  EXPECT_EQ(rig.nand.mode(), NandFlash::kIdle);
  command(0x90);
  address(0x00);
  EXPECT_EQ(rig.bus.read8(BoardBus::kNandPort), 0xECu);
  EXPECT_EQ(rig.bus.read8(BoardBus::kNandPort + 1), 0xFFu);
  // A wide read takes one byte from the chip on lane 0 and fills the other lanes with 0xFF, so the
  // second ID byte appears at the top. The 64-bit read that follows gets the third.
  EXPECT_EQ(rig.bus.read32(BoardBus::kNandPort), 0xF1FFFFFFu);
  EXPECT_EQ(rig.bus.read64(BoardBus::kNandPort + 4), 0x00FFFFFFFFFFFFFFull);
  command(0x00);
  // Two column bytes and then two page bytes, low byte first: column 0x10 of page 0.
  for (uint8_t a : {0x10, 0x00, 0x00, 0x00}) address(a);
  command(0x30);
  EXPECT_EQ(rig.bus.read8(BoardBus::kNandPort), 0x10u);
  EXPECT_EQ(rig.bus.read8(BoardBus::kNandPort), 0x11u);
  // One 16-bit write: command on lane 1 after data on lane 0, in lane order.
  rig.bus.write16(BoardBus::kNandPort, 0x0070);
  EXPECT_EQ(rig.bus.read8(BoardBus::kNandPort), 0xC0u);
  EXPECT_EQ(rig.bus.port_read(BoardBus::kPortE), 0xFF);
}

TEST_F(BoardNandTest, ConfirmedProgramAndEraseMarkTheirBlock) {
  command(0x60);
  // Erase takes page numbers without a column. A block has 64 pages, so page 70 belongs to block
  // 1.
  address(70);
  address(0);
  command(0xD0);
  EXPECT_TRUE(rig.nand.block_changed(1));
  EXPECT_FALSE(rig.nand.block_changed(0));
  // Counts the confirmed operation once, not the command and address cycles leading to it.
  EXPECT_EQ(rig.bus.nvram_writes, 1);

  command(0x80);
  for (uint8_t a : {0x00, 0x00, 0x80, 0x01}) address(a);  // page 0x180: block 6
  rig.bus.write8(BoardBus::kNandPort, 0x00);
  command(0x10);
  EXPECT_TRUE(rig.nand.block_changed(6));
  EXPECT_EQ(rig.bus.nvram_writes, 2);

  command(0x10);  // no program open: not accepted, nothing marked
  command(0xD0);
  EXPECT_EQ(rig.bus.nvram_writes, 2);
}

}  // namespace
}  // namespace vx4k
