#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"

namespace fs = std::filesystem;

namespace vx4k {
namespace {

fs::path cartridge_set(int title) {
  static fs::path folders[kTitleCount];
  if (folders[title].empty()) {
    folders[title] = synthetic::fresh_temp_folder("cartridge");
    synthetic::write_folder(folders[title], synthetic::make_set_files(title, cartridge::region_images(title)));
  }
  return folders[title];
}

uint32_t frame_hash(const Board& board) {
  const auto& f = board.frame();
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data()), f.size() * 4));
}

TEST(Machine, CartridgeBootsAndRuns) {
  Board board;
  board.translator_switched_on = false;
  std::string error;
  ASSERT_TRUE(board.load_set(0, cartridge_set(0).string(), error)) << error;
  board.power_on(nullptr, 0, nullptr, 0);
  size_t audio = 0;
  for (int i = 0; i < 60; ++i) {
    board.run_frame();
    audio += board.frame_audio().size();
  }
  const uint64_t* ram = board.bus().main_ram().data();
  std::printf("stage %u frame %u vblanks %u ticks %u audio %zu hash %08x\n", cartridge::status_word(ram, CART_ST_STAGE),
              cartridge::status_word(ram, CART_ST_FRAME), cartridge::status_word(ram, CART_ST_VBLANKS),
              cartridge::status_word(ram, CART_ST_TIMER_TICKS), audio, frame_hash(board));
  EXPECT_EQ(board.frame_count(), 60u);
}

}  // namespace
}  // namespace vx4k
