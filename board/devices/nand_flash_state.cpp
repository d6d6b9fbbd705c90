/*
 * Saves the chip's registers, page buffer and change list as a plain sequence of values and loads
 * them in the same order. Nothing in the stream names a field, so both methods must change
 * together.
 */
#include <cstring>

#include "board/devices/nand_flash.h"

namespace vx4k {

void NandFlash::save_state(StateWriter& w) const {
  w.u8(mode_);
  w.u8(area_);
  w.u32(row_);
  w.u32(column_);
  w.u32(addr_count_);
  w.u32(input_count_);
  w.u8(status_);
  w.u8(status_extra_);
  w.u8(alt_read_ ? 1 : 0);
  w.bytes(page_buffer_.data(), page_buffer_.size());
  std::vector<uint8_t> changes = export_changes();
  w.bytes(changes.data(), changes.size());
}

void NandFlash::load_state(StateReader& r, const uint8_t* original) {
  // Flagged blocks go back to their original bytes first; doing this after the list is read would
  // wipe out the blocks just loaded.
  for (uint32_t block = 0; block < changed_.size(); ++block) {
    if (!changed_[block]) continue;
    std::memcpy(&image_[size_t{block} * kBlockBytes], original + size_t{block} * kBlockBytes, kBlockBytes);
    changed_[block] = 0;
  }
  mode_ = r.u8();
  area_ = r.u8();
  row_ = r.u32();
  column_ = r.u32();
  addr_count_ = r.u32();
  input_count_ = r.u32();
  status_ = r.u8();
  status_extra_ = r.u8();
  alt_read_ = r.u8() != 0;
  r.bytes(page_buffer_.data(), page_buffer_.size());
  const uint32_t count = r.u32();
  for (uint32_t i = 0; i < count && !r.error(); ++i) {
    const uint32_t block = r.u32();
    if (r.error() || block >= kBlockCount) {
      r.set_error();
      break;
    }
    r.bytes(&image_[size_t{block} * kBlockBytes], kBlockBytes);
    if (r.error()) break;
    // Flagged only once the whole block has been read without an error.
    changed_[block] = 1;
  }
}

}  // namespace vx4k
