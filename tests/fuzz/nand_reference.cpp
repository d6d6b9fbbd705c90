/*
 * Reads the entries into a map from block number to content, then writes the map back out; the
 * map's ordering sorts the blocks and its unique keys let a later entry replace an earlier one.
 */
#include "nand_reference.h"

#include <map>

#include "base/little_endian.h"
#include "board/devices/nand_flash.h"

namespace vx4k::fuzz {

std::vector<uint8_t> expected_change_list(const uint8_t* data, size_t size) {
  std::map<uint32_t, const uint8_t*> blocks;
  if (size >= 4) {
    const uint32_t count = load_le32(data);
    size_t pos = 4;
    // pos never passes size, so the unsigned subtraction cannot wrap.
    for (uint32_t i = 0; i < count && size - pos >= 4; ++i) {
      const uint32_t block = load_le32(data + pos);
      pos += 4;
      if (block >= NandFlash::kBlockCount || size - pos < NandFlash::kBlockBytes) break;
      // Points into data; no content is copied until the list is built.
      blocks[block] = data + pos;
      pos += NandFlash::kBlockBytes;
    }
  }
  std::vector<uint8_t> list(4);
  store_le32(list.data(), static_cast<uint32_t>(blocks.size()));
  for (const auto& [number, bytes] : blocks) {
    const size_t at = list.size();
    list.resize(at + 4);
    store_le32(list.data() + at, number);
    list.insert(list.end(), bytes, bytes + NandFlash::kBlockBytes);
  }
  return list;
}

}  // namespace vx4k::fuzz
