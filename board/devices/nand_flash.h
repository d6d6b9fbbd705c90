// The board's 1 Gbit NAND flash (2 KiB pages, 64 spare bytes, 64 pages per erase block),
// driven through command, address and data cycles, with a map of the erase blocks changed
// since power-on so that only those need to persist.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/state_io.h"

namespace vx4k {

class NandFlash {
 public:
  static constexpr uint32_t kPageDataSize = 2048;
  static constexpr uint32_t kPageSize = 2112;
  static constexpr uint32_t kPageCount = 65536;
  static constexpr uint32_t kBlockShift = 6;
  static constexpr uint32_t kPagesPerBlock = 1u << kBlockShift;
  static constexpr uint32_t kBlockCount = kPageCount >> kBlockShift;
  static constexpr uint32_t kBlockBytes = kPagesPerBlock * kPageSize;
  static constexpr size_t kImageSize = size_t{kPageSize} * kPageCount;
  static constexpr uint32_t kColumnCycles = 2;
  static constexpr uint32_t kRowCycles = 2;

  enum Mode : uint8_t {
    kIdle = 0,
    kRead = 1,
    kProgramData = 2,
    kEraseAddress = 3,
    kStatusRead = 4,
    kIdRead = 5,
    kReadConfirm = 6,
    kRandomInput = 7,
    kRandomOutput = 8,
  };

  // Takes the chip contents: `length` bytes at `data` (at most the chip size), the rest erased.
  // The bytes are not copied: they stay the chip's original contents and must not change while
  // the chip is in use. A block the chip writes gets a copy of its own, so a power-on costs
  // nothing and only written blocks take memory beside the loaded image.
  void setup(const uint8_t* data, size_t length);
  void reset();

  void command(uint8_t value);
  void address(uint8_t value);
  void write_data(uint8_t value);
  uint8_t read_data();
  bool busy() const { return (status_ & 0x40) == 0; }

  // The changed erase blocks: count, then per block its number and contents (little-endian).
  std::vector<uint8_t> export_changes() const;
  // Restores blocks from an exported list; a damaged list is applied up to the damage.
  void apply_changes(const uint8_t* data, size_t length);

  // The device's section of the board state: registers, page buffer and the change list.
  // Reading puts every changed block back to its original contents before the saved changes
  // are applied, so that blocks changed only after the save are undone too. Instantiated for
  // StateWriter and StateReader.
  template <class Io>
  void serialize(Io& io);

  void mark_block_changed(uint32_t block) { changed_[block] = 1; }
  bool block_changed(uint32_t block) const { return changed_[block] != 0; }

  uint8_t mode() const { return mode_; }
  uint32_t row() const { return row_; }
  uint32_t column() const { return column_; }
  uint8_t status() const { return status_; }
  uint32_t page_count() const { return page_count_; }
  // The chip's current contents at a byte offset (pages of kPageSize bytes, row by row).
  uint8_t byte_at(size_t offset) const;

 private:
  static void set_byte(uint32_t& target, uint32_t index, uint8_t value);
  // The block's own copy, made from the original on the first write.
  uint8_t* own_block(uint32_t block);
  void copy_block(uint32_t block, uint8_t* out) const;

  uint32_t page_count_ = 0;  // 0 until setup: every cycle is ignored
  const uint8_t* original_ = nullptr;
  size_t original_size_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> own_blocks_;
  std::vector<uint8_t> page_buffer_;
  std::vector<uint8_t> changed_;
  uint8_t mode_ = kIdle;
  uint8_t area_ = 0;
  uint32_t row_ = 0;
  uint32_t column_ = 0;
  uint32_t addr_count_ = 0;
  uint32_t input_count_ = 0;
  uint8_t status_ = 0xC0;
  uint8_t status_extra_ = 0;
  bool auto_advance_ = false;
  bool alt_read_ = false;
  bool cache_flag_ = false;
  static constexpr std::array<uint8_t, 4> kIdBytes = {0xEC, 0xF1, 0x00, 0x15};
};

}  // namespace vx4k
