// Rewind-snapshot restore on arbitrary bytes, against a baseline taken from the cartridge's
// machine: a snapshot that does not unpack to a blob of this board is refused before anything is
// touched; one that does may leave the machine partly restored, so the machine and its baseline
// are put back afterwards for the next input.
#include <zlib.h>

#include "base/little_endian.h"
#include "board_host.h"
#include "fuzz_check.h"

using namespace vx4k;

namespace {

// Steps 1 and 2 of the restore: the header's sizes and the unpacked blob's own header.
bool unpacks_to_a_blob_of(const Board& board, const uint8_t* data, size_t size) {
  if (size < 8) return false;
  const uint32_t raw_size = load_le32(data), packed_size = load_le32(data + 4);
  if (size - 8 < packed_size) return false;
  // zlib packs at most about 1032 to 1: a larger stated size cannot come out.
  if (raw_size > uint64_t{packed_size} * 1032 + 64) return false;
  std::vector<uint8_t> raw(raw_size ? raw_size : 1);
  uLongf unpacked = raw_size;
  return uncompress(raw.data(), &unpacked, data + 8, packed_size) == Z_OK && unpacked == raw_size &&
         board.check_header(raw.data(), raw_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Board& board = fuzz::cartridge_board();
  static const std::vector<uint8_t> original = [&board] {
    board.reset_rewind();
    FUZZ_CHECK(!board.capture_rewind().empty());
    return fuzz::machine_state(board);
  }();
  const bool apply = size % 2 == 0;
  if (!unpacks_to_a_blob_of(board, data, size)) {
    FUZZ_CHECK(!board.restore_rewind(data, size, apply));
    return 0;
  }
  board.restore_rewind(data, size, apply);
  FUZZ_CHECK(board.load_state(original.data(), original.size()));
  board.reset_rewind();
  FUZZ_CHECK(!board.capture_rewind().empty());
  return 0;
}
