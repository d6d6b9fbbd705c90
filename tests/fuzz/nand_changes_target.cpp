// The NAND change list on arbitrary bytes, as the NVRAM file and the state blob hand it over: the
// chip takes the whole entries before the first damage and nothing else, and exports exactly them.
#include <vector>

#include "board/devices/nand_flash.h"
#include "fuzz_check.h"
#include "nand_reference.h"

using namespace vx4k;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NandFlash chip;
  chip.setup(nullptr, 0);
  chip.apply_changes(data, size);
  const std::vector<uint8_t> exported = chip.export_changes();
  FUZZ_CHECK(exported == fuzz::expected_change_list(data, size));

  chip.setup(nullptr, 0);
  chip.apply_changes(exported.data(), exported.size());
  FUZZ_CHECK(chip.export_changes() == exported);
  return 0;
}
