// The cartridge boots on the SH-3 core over the harness bus, up to its first device accesses.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/titles.h"
#include "cpu/sh3.h"
#include "tests/cartridge/cartridge.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k {

namespace {

using vx4k::Sh3Cpu;
using vx4k::test::ShTestBus;
namespace cart = vx4k::cartridge;

constexpr uint32_t kNandCommand = 0x10000001;
constexpr uint32_t kNandAddress = 0x10000002;
constexpr uint32_t kNandData = 0x10000000;
constexpr uint32_t kPortJ = 0x04000130;
constexpr uint16_t kIdleLoopFirstOpcode = 0x6042;  // mov.l @r4,r0

bool is_memory(uint32_t address) {
  return address - ShTestBus::kRomBase < ShTestBus::kRomSize || address - ShTestBus::kRamBase < ShTestBus::kRamSize;
}

struct Booted {
  std::unique_ptr<ShTestBus> bus = std::make_unique<ShTestBus>();
  std::unique_ptr<Sh3Cpu> cpu;
  std::vector<ShTestBus::Access> device;  // every access outside ROM and RAM, in order
};

// Resets the core on the cartridge's ROM and runs one instruction at a time until `wanted`
// device accesses have happened (the harness bus answers them all with 0).
Booted boot(int title, size_t wanted) {
  Booted b;
  b.bus->load(ShTestBus::kRomBase, cart::program_image(title));
  b.cpu = std::make_unique<Sh3Cpu>(b.bus->handlers());
  b.bus->attach(*b.cpu);
  b.cpu->reset();
  b.bus->logging = true;
  for (int step = 0; step < 200000 && b.device.size() < wanted; ++step) {
    b.cpu->state().icount = 1;
    b.cpu->execute();
    for (const auto& access : b.bus->log)
      if (!is_memory(access.address)) b.device.push_back(access);
    b.bus->log.clear();
  }
  return b;
}

uint32_t status(const ShTestBus& bus, int index) { return cart::status_word(bus.ram().data(), index); }

class CartridgeBoot : public ::testing::TestWithParam<int> {};

TEST_P(CartridgeBoot, FirstDeviceAccessIsTheNandResetAfterAFullStartUp) {
  const TitleDef& title = title_def(GetParam());
  Booted b = boot(GetParam(), 1);
  ASSERT_EQ(b.device.size(), 1u);
  EXPECT_EQ(b.device[0].kind, 'w');
  EXPECT_EQ(b.device[0].width, 8);
  EXPECT_EQ(b.device[0].address, kNandCommand);
  EXPECT_EQ(b.device[0].value, 0xFFu);

  // Everything after the reset code runs from the program's copy in RAM, exceptions included.
  const vx4k::S_& s = b.cpu->state();
  EXPECT_EQ(s.vbr, 0x80000000u | CART_PROGRAM_ADDR);
  EXPECT_EQ(s.pc >> 29, 4u) << "P1";
  EXPECT_LT((s.pc & 0x1FFFFFFFu) - CART_PROGRAM_ADDR, 0x10000u) << std::hex << s.pc;
  EXPECT_EQ(s.sr & 0x700000F0u, 0x500000F0u) << "bank 0, blocked, masked";
  EXPECT_EQ(s.r[15] & 0xFFF00000u, 0x8C700000u) << "stack near the top of main RAM";
  EXPECT_EQ(status(*b.bus, CART_ST_MAGIC), CART_STATUS_MAGIC);
  EXPECT_EQ(status(*b.bus, CART_ST_STAGE), static_cast<uint32_t>(CART_STAGE_RESET));

  // The wait-for-vblank loop was copied to the title's idle pc and polls its idle word's group.
  const uint32_t idle = title.idle_pc;
  EXPECT_EQ(b.bus->peek8(idle) << 8 | b.bus->peek8(idle + 1), kIdleLoopFirstOpcode);
  EXPECT_EQ(b.bus->peek8(idle + 2) << 8 | b.bus->peek8(idle + 3), 0x3500) << "cmp/eq r0,r5";
  EXPECT_EQ(b.bus->peek8(idle + 4) << 8 | b.bus->peek8(idle + 5), 0x89FC) << "bt back to idle_pc";
}

TEST_P(CartridgeBoot, ReadsTheNandIdThenStreamsTheConfigurationLowBitFirst) {
  Booted b = boot(GetParam(), 1 + 2 + 4 + 16);
  ASSERT_EQ(b.device.size(), 23u);
  EXPECT_EQ(b.device[1].address, kNandCommand);
  EXPECT_EQ(b.device[1].value, 0x90u);
  EXPECT_EQ(b.device[2].address, kNandAddress);
  EXPECT_EQ(b.device[2].value, 0x00u);
  for (int i = 3; i < 7; ++i) {
    EXPECT_EQ(b.device[i].kind, 'r');
    EXPECT_EQ(b.device[i].address, kNandData);
  }
  // The first configuration byte is 62: bits 0,1,1,1,1,1,0,0, each a low then a high clock.
  constexpr int kBits[8] = {0, 1, 1, 1, 1, 1, 0, 0};
  for (int bit = 0; bit < 8; ++bit) {
    const auto& low = b.device[7 + 2 * bit];
    const auto& high = b.device[8 + 2 * bit];
    EXPECT_EQ(low.address, kPortJ);
    EXPECT_EQ(high.address, kPortJ);
    EXPECT_EQ(low.value, 0x08u | kBits[bit] << 5) << "bit " << bit;
    EXPECT_EQ(high.value, 0x18u | kBits[bit] << 5) << "bit " << bit;
  }
  EXPECT_EQ(status(*b.bus, CART_ST_STAGE), static_cast<uint32_t>(CART_STAGE_NAND_ID));
}

INSTANTIATE_TEST_SUITE_P(Titles, CartridgeBoot, ::testing::Values(0, 1, 2));

}  // namespace

}  // namespace vx4k
