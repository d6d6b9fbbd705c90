// The board's full-blob load with rollback on arbitrary bytes: a refused blob leaves the machine
// exactly as it was, and an accepted one is a state the board saves and loads back unchanged.
#include "board_host.h"
#include "fuzz_check.h"

using namespace vx4k;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Board& board = fuzz::cartridge_board();
  static const std::vector<uint8_t> original = fuzz::machine_state(board);
  // A blob of another board, title or build is refused before anything is touched.
  if (!board.check_header(data, size)) {
    FUZZ_CHECK(!board.load_state(data, size));
    return 0;
  }
  if (!board.load_state(data, size)) {
    FUZZ_CHECK(fuzz::machine_state(board) == original);
    return 0;
  }
  const std::vector<uint8_t> loaded = fuzz::machine_state(board);
  FUZZ_CHECK(board.load_state(loaded.data(), loaded.size()));
  FUZZ_CHECK(fuzz::machine_state(board) == loaded);
  FUZZ_CHECK(board.load_state(original.data(), original.size()));
  return 0;
}
