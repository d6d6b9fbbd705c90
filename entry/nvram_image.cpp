/*
 * Packs the EEPROM and NAND changes into one byte image and takes it apart again.
 */
#include "entry/nvram_image.h"

#include <cstring>

namespace vx4k {

namespace {
constexpr char kMagic[4] = {'O', '2', 'K', 'N'};
}

std::vector<uint8_t> build_nvram_image(const uint8_t* eeprom, const std::vector<uint8_t>& nand_changes) {
  std::vector<uint8_t> image(kMagic, kMagic + 4);
  image.insert(image.end(), eeprom, eeprom + kNvramEepromBytes);
  image.insert(image.end(), nand_changes.begin(), nand_changes.end());
  return image;
}

void keep_only_eeprom(std::vector<uint8_t>& image) {
  // Cuts off the changed blocks but leaves the old count, hence the clearing below.
  image.resize(kNvramEmptySize);
  std::memset(image.data() + kNvramCountOffset, 0, 4);
}

// The parts point into `data`, which must outlive them. On failure `parts` is left untouched.
bool split_nvram_image(const uint8_t* data, size_t size, NvramParts& parts) {
  if (!data || size < kNvramCountOffset || std::memcmp(data, kMagic, 4) != 0) return false;
  parts.eeprom = data + 4;
  parts.nand_changes = data + kNvramCountOffset;
  parts.nand_changes_size = size - kNvramCountOffset;
  return true;
}

}  // namespace vx4k
