// The cartridge's saturation scene on the real board: once it runs, the program never reaches the
// wait-for-vblank loop, every list waits for the blitter rather than the other way round, and the
// blitter's busy-time model is busy for at least 95 % of every frame. Benchmarks of the scene
// (bench/machine) mean something only while this holds.
#include <gtest/gtest.h>

#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/busy_meter.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"

namespace vx4k {
namespace {

constexpr int kOrvale2 = 0;
constexpr uint32_t kSceneButton = CART_SCENE_BUTTON;  // P1 button C, port D's layout in input bits
// Boot, the layer textures and the first lists are behind the scene by then.
constexpr uint64_t kSettledFrame = 16;
constexpr uint64_t kFrames = 40;

uint32_t status(Board& board, int index) { return cartridge::status_word(board.bus().main_ram().data(), index); }

class SceneSaturation : public testing::TestWithParam<bool> {};

TEST_P(SceneSaturation, KeepsProcessorAndBlitterBusyEveryFrame) {
  Board board;
  board.translator_switched_on = GetParam();
  std::string error;
  ASSERT_TRUE(board.load_set(
      kOrvale2, synthetic::cached_folder(kOrvale2, cartridge::region_images(kOrvale2), "cartridge").string(), error))
      << error;
  board.power_on(nullptr, 0, nullptr, 0);
  cartridge::BusyMeter meter(board);
  uint32_t lists_when_settled = 0;
  for (uint64_t frame = 0; frame < kFrames; ++frame) {
    board.bus().set_inputs(kSceneButton);
    board.run_frame();
    if (board.frame_count() == kSettledFrame) lists_when_settled = status(board, CART_ST_SCENE_LISTS);
  }

  ASSERT_EQ(status(board, CART_ST_FAULT), 0u);
  ASSERT_EQ(status(board, CART_ST_SCENE), 1u);
  EXPECT_EQ(board.bus().idle_spins(), 0u);
  EXPECT_GT(status(board, CART_ST_SCENE_LISTS), lists_when_settled + 10);
  // Lists after the first: each found the blitter still busy with the one before.
  EXPECT_EQ(status(board, CART_ST_SCENE_STARVED), 1u);
  EXPECT_GT(status(board, CART_ST_SCENE_HITS), 0u);
  const cartridge::BusyShare share = meter.share(kSettledFrame, board.frame_count());
  EXPECT_GE(share.lowest, 0.95) << "average " << share.average;
  if (GetParam()) {
    EXPECT_GT(board.cpu().native_cycles(), board.cpu().interp_cycles());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, SceneSaturation, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Translated" : "Interpreter";
                         });

TEST(SceneSaturation, StaysOffWithoutTheButton) {
  Board board;
  board.translator_switched_on = false;
  std::string error;
  ASSERT_TRUE(board.load_set(
      kOrvale2, synthetic::cached_folder(kOrvale2, cartridge::region_images(kOrvale2), "cartridge").string(), error))
      << error;
  board.power_on(nullptr, 0, nullptr, 0);
  for (int frame = 0; frame < 12; ++frame) board.run_frame();
  EXPECT_EQ(status(board, CART_ST_SCENE), 0u);
  EXPECT_GT(board.bus().idle_spins(), 0u);
}

}  // namespace
}  // namespace vx4k
