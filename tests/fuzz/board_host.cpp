/*
 * Boots the cartridge on first use and returns that one board on each later call, so a target that
 * changes it has to put its state back for the next input.
 */
#include "board_host.h"

#include <cstdlib>
#include <string>

#include "entry/adapter_ops.h"
#include "fuzz_check.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k::fuzz {

namespace {

constexpr uint32_t kButtonA = 0x10;

void run_frames(int count, uint32_t input) {
  static int16_t audio[2 * 4096];
  char error[256] = "";
  for (int i = 0; i < count; ++i) {
    adapter_set_inputs(input);
    int frames = 0;
    adapter_run_frame(audio, &frames, error, sizeof error);
  }
}

}  // namespace

Board& cartridge_board() {
  static Board* board = [] {
    setenv("VX4K_BINARY_DIR", VX4K_BINARY_DIR, 0);
    const std::string set = synthetic::cached_folder(0, cartridge::region_images(0), "cartridge").string();
    force_interpreter = true;
    char error[512] = "";
    FUZZ_CHECK(adapter_load_rom(0, set.c_str(), error, sizeof error));
    run_frames(30, 0);
    run_frames(2, kButtonA);
    run_frames(10, 0);
    // The list opens with a four-byte block count, so more than four bytes means at least one NAND
    // block was written.
    FUZZ_CHECK(adapter_board()->nand_changes().size() > 4);
    return adapter_board();
  }();
  return *board;
}

std::vector<uint8_t> machine_state(Board& board) { return board.save_blob(Board::BlobMode::kFull); }

}  // namespace vx4k::fuzz
