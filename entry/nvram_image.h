#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx4k {

// The NVRAM image exchanged with the host's NVRAM file: "O2KN", the RTC9701's 512 EEPROM bytes,
// then the NAND change list (a count, then each changed erase block's number and contents).

constexpr size_t kNvramEepromBytes = 512;
constexpr size_t kNvramCountOffset = 4 + kNvramEepromBytes;
constexpr size_t kNvramEmptySize = kNvramCountOffset + 4;

std::vector<uint8_t> build_nvram_image(const uint8_t* eeprom, const std::vector<uint8_t>& nand_changes);
// Keeps the EEPROM part only, with an empty change list.
void keep_only_eeprom(std::vector<uint8_t>& image);

struct NvramParts {
  const uint8_t* eeprom = nullptr;
  const uint8_t* nand_changes = nullptr;
  size_t nand_changes_size = 0;
};
// False unless the image has the magic and at least the EEPROM part; a change list that is
// short or absent is passed on as it is (the NAND reads what it can of it).
bool split_nvram_image(const uint8_t* data, size_t size, NvramParts& parts);

}  // namespace vx4k
