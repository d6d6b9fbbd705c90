// The NVRAM image load on arbitrary bytes, through the adapter as the host's NVRAM file reaches
// it: an image without the magic and the EEPROM part is refused and changes nothing; an accepted
// one powers the board on with its EEPROM and the whole entries of its change list, and the next
// NVRAM save gives them back.
#include <cstring>
#include <vector>

#include "board_host.h"
#include "entry/adapter_ops.h"
#include "entry/nvram_image.h"
#include "fuzz_check.h"
#include "nand_reference.h"

using namespace vx4k;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Board& board = fuzz::cartridge_board();
  static const std::vector<uint8_t> original = fuzz::machine_state(board);
  const bool acceptable = size >= kNvramCountOffset && std::memcmp(data, "O2KN", 4) == 0;
  if (!adapter_load_nvram(data, size)) {
    FUZZ_CHECK(!acceptable);
    return 0;
  }
  FUZZ_CHECK(acceptable);
  FUZZ_CHECK(adapter_board() == &board);
  const auto eeprom = board.eeprom();
  FUZZ_CHECK(std::memcmp(eeprom.data(), data + 4, kNvramEepromBytes) == 0);
  const std::vector<uint8_t> changes = fuzz::expected_change_list(data + kNvramCountOffset, size - kNvramCountOffset);
  FUZZ_CHECK(board.nand_changes() == changes);

  static std::vector<uint8_t> saved(size_t{1} << 20);
  const size_t saved_size = adapter_save_nvram(saved.data(), saved.size());
  std::vector<uint8_t> expected = build_nvram_image(eeprom.data(), changes);
  if (expected.size() > saved.size()) keep_only_eeprom(expected);
  FUZZ_CHECK(saved_size == expected.size() && std::memcmp(saved.data(), expected.data(), saved_size) == 0);

  char error[256] = "";
  FUZZ_CHECK(adapter_load_state(original.data(), original.size(), error, sizeof error));
  return 0;
}
