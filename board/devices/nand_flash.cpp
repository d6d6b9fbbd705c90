/*
 * Models the NAND chip as a state machine: a command byte picks the mode, address cycles fill the
 * column and row, and data cycles then read the array or fill the page buffer, which a confirm
 * command merges into a block. Contents come in two layers: a block is read from the caller's
 * original bytes until something writes it, and from its own copy afterwards. Until setup gives a
 * page count, bus cycles have no effect. The list built by export_changes is also the tail of the
 * saved state.
 */
#include "board/devices/nand_flash.h"

#include "base/little_endian.h"
#include "base/state_io.h"

#include <algorithm>
#include <cstring>


namespace vx4k {


void NandFlash::setup(const uint8_t* data, size_t length) {
  page_count_ = kPageCount;
  original_ = data;
  // A null image gives size 0, so the whole chip reads as erased; bytes beyond kImageSize are left
  // out.
  original_size_ = data ? std::min(length, kImageSize) : 0;
  own_blocks_.clear();
  own_blocks_.resize(kBlockCount);
  page_buffer_.assign(kPageSize, 0);
  changed_.assign(kBlockCount, 0);
}

// The block's own copy wins over the original. Offset 140000 is in block 1 (140000 / 135168) at
// byte 4832. The offset must be below kImageSize, since the block index is not checked.
uint8_t NandFlash::byte_at(size_t offset) const {
  if (const auto& own = own_blocks_[offset / kBlockBytes]) return own[offset % kBlockBytes];
  return offset < original_size_ ? original_[offset] : 0xFF;
}

void NandFlash::copy_block(uint32_t block, uint8_t* out) const {
  if (const auto& own = own_blocks_[block]) {
    std::memcpy(out, own.get(), kBlockBytes);
    return;
  }
  const size_t start = size_t{block} * kBlockBytes;
  // The comparison comes first so that the unsigned subtraction cannot wrap. With an original of
  // 200000 bytes, block 1 starts at 135168, takes 64832 bytes from it and gets 70336 bytes of
  // 0xFF.
  const size_t from_original = original_size_ > start ? std::min<size_t>(original_size_ - start, kBlockBytes) : 0;
  if (from_original > 0) std::memcpy(out, original_ + start, from_original);
  std::fill(out + from_original, out + kBlockBytes, 0xFF);
}

uint8_t* NandFlash::own_block(uint32_t block) {
  if (!own_blocks_[block]) {
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
    // The copy is filled before it is installed, because copy_block would otherwise find the new,
    // uninitialised array and copy it onto itself.
    copy_block(block, copy.get());
    own_blocks_[block] = std::move(copy);
  }
  return own_blocks_[block].get();
}

// Resets registers and the page buffer only; block contents and change flags survive. Bit 0x40 in
// the status makes busy() return false.
void NandFlash::reset() {
  mode_ = kIdle;
  area_ = 0;
  row_ = 0;
  column_ = 0;
  alt_read_ = false;
  status_ = 0xC0;
  std::fill(page_buffer_.begin(), page_buffer_.end(), 0);
}

void NandFlash::set_byte(uint32_t& target, uint32_t index, uint8_t value) {
  const uint32_t shift = 8 * index;
  // Replaces one byte and keeps the others: index 1 with value 0x12 turns 0x0034 into 0x1234.
  target = (target & ~(0xFFu << shift)) | uint32_t{value} << shift;
}

// An accepted command returns from its case; a break leads to the end, where the mode falls back
// to kIdle. So a command given in the wrong mode also cancels the sequence in progress.
void NandFlash::command(uint8_t value) {
  if (page_count_ == 0) return;
  switch (value) {
    case 0x00:
      addr_count_ = 0;
      mode_ = kRead;
      area_ = 0;
      return;
    case 0x01:
      // With 2048-byte pages this command is refused, as is 0x50 below, so neither selects an
      // area.
      if (kPageDataSize != 512) break;
      addr_count_ = 0;
      mode_ = kRead;
      area_ = 1;
      return;
    case 0x05:
      if (mode_ != kRead && mode_ != kRandomOutput) break;
      mode_ = kRandomOutput;
      addr_count_ = 0;
      return;
    case 0x10:
    case 0x15: {
      if (mode_ != kProgramData && mode_ != kRandomInput) break;
      // Bit 0x80 is kept, and the low bits that an earlier 0x15 put aside are merged in.
      status_ = (status_ & 0x80) | status_extra_;
      if (row_ < page_count_) {
        // Programming can only clear bits.
        uint8_t* page = own_block(row_ / kPagesPerBlock) + size_t{row_ % kPagesPerBlock} * kPageSize;
        // Bytes the program never sent are still 0xFF from command 0x80 and change nothing: a cell
        // of 0x3C stays 0x3C, while a sent 0x0F makes it 0x0C.
        for (uint32_t i = 0; i < kPageSize; ++i) page[i] &= page_buffer_[i];
      }
      mode_ = kIdle;
      status_ |= 0x40;
      status_extra_ = value == 0x15 ? status_ & 0x1F : 0;
      return;
    }
    case 0x30:
      if (kColumnCycles == 1) {
        mode_ = kReadConfirm;
        return;
      }
      // No data is fetched here, since read_data takes bytes straight from the array. The confirm
      // only requires that all four address cycles have arrived.
      if (mode_ == kRead && addr_count_ >= kColumnCycles + kRowCycles) return;
      break;
    case 0x50:
      if (kPageDataSize > 512) break;
      addr_count_ = 0;
      mode_ = kRead;
      area_ = 2;
      return;
    case 0x60:
      mode_ = kEraseAddress;
      row_ = 0;
      addr_count_ = 0;
      return;
    case 0x65:
      if (mode_ != kReadConfirm) break;
      cache_flag_ = true;
      return;
    case 0x70:
      mode_ = kStatusRead;
      return;
    case 0x80:
      addr_count_ = 0;
      input_count_ = 0;
      mode_ = kProgramData;
      std::fill(page_buffer_.begin(), page_buffer_.end(), 0xFF);
      return;
    case 0x85:
      if (mode_ != kProgramData && mode_ != kRandomInput) break;
      // The row and the page buffer are kept, so several pieces of one page can be loaded at
      // different columns before a single 0x10 programs them together.
      mode_ = kRandomInput;
      addr_count_ = 0;
      input_count_ = 0;
      return;
    case 0x90:
      mode_ = kIdRead;
      addr_count_ = 0;
      return;
    case 0xD0: {
      if (mode_ != kEraseAddress) break;
      status_ &= 0x80;
      // Any page number within the block will do: row 130 is rounded down to 128, which is block
      // 2.
      const uint32_t first = row_ & ~(kPagesPerBlock - 1);
      if (first < page_count_) {
        std::fill_n(own_block(first / kPagesPerBlock), kBlockBytes, 0xFF);
      }
      status_ |= 0x40;
      mode_ = kIdle;
      if (area_ == 1) area_ = 0;
      return;
    }
    case 0xE0:
      // The new column was already stored by the address cycles, so the confirm has only the mode
      // to check.
      if (mode_ != kRandomOutput) break;
      return;
    case 0xFF:
      status_extra_ = 0;
      mode_ = kIdle;
      area_ = 0;
      cache_flag_ = false;
      status_ = (status_ & 0x80) | 0x40;
      return;
    default:
      break;
  }
  mode_ = kIdle;  // not accepted
}

void NandFlash::address(uint8_t value) {
  if (page_count_ == 0) return;
  // Cycles since the last command that restarted the count; it decides which byte of the column or
  // row this value fills.
  const uint32_t n = addr_count_;
  switch (mode_) {
    case kRead:
    case kProgramData:
      if (n == 0) row_ = 0;
      if (kColumnCycles == 1 && n == 0) {
        if (area_ == 2) {
          column_ = cache_flag_ ? (value & 0x0Fu) | 0x100u : (value & 0x0Fu) + kPageDataSize;
        } else {
          column_ = value + (area_ == 1 ? 256u : 0u);
        }
      } else if (n < kColumnCycles) {
        // Column bytes come first, low byte first, then the row. Cycles 0x00, 0x08, 0x05, 0x01
        // give column 0x0800, the first spare byte, and row 0x0105 = 261, which is page 5 of block
        // 4.
        set_byte(column_, n, value);
      } else if (n < kColumnCycles + kRowCycles) {
        set_byte(row_, n - kColumnCycles, value);
      }
      break;
    case kEraseAddress:
      if (n < kRowCycles) set_byte(row_, n, value);
      break;
    case kIdRead:
      if (n == 0) column_ = value;
      break;
    case kRandomInput:
    case kRandomOutput:
      if (n < kColumnCycles) set_byte(column_, n, value);
      break;
    default:
      return;
  }
  // Surplus cycles are counted but store nothing, which is why command 0x30 tests for at least
  // four.
  addr_count_ = n + 1;
}

void NandFlash::write_data(uint8_t value) {
  if (page_count_ == 0 || (mode_ != kProgramData && mode_ != kRandomInput)) return;
  // The column comes from the program's address cycles and may point past the page buffer.
  if (input_count_ < kPageSize && column_ < kPageSize) page_buffer_[column_] = value;
  input_count_++;
  column_++;
  // Writing at column 2111 wraps to the start of the page. A column that was set beyond the page
  // never meets this test, and its bytes are dropped.
  if (column_ == kPageSize) column_ = area_ == 2 ? kPageDataSize : 0;
}

uint8_t NandFlash::read_data() {
  if (page_count_ == 0) return 0;
  switch (mode_) {
    case kRead:
    case kRandomOutput: {
      const uint8_t value =
          column_ < kPageSize && row_ < page_count_ ? byte_at(size_t{row_} * kPageSize + column_) : 0xFF;
      column_++;
      // Without auto_advance_ the column runs on past the page end, and further reads return 0xFF
      // instead of the next page.
      if (column_ == kPageSize && auto_advance_) {
        column_ = area_ == 2 ? kPageDataSize : 0;
        row_ = (row_ + 1) % page_count_;
      }
      return value;
    }
    case kStatusRead:
      // The mask hides the other bits, including those carried over in status_extra_.
      return status_ & 0xC1;
    case kIdRead: {
      const uint8_t value = column_ < kIdBytes.size() ? kIdBytes[column_] : 0;
      column_++;
      return value;
    }
    default:
      return 0;
  }
}

std::vector<uint8_t> NandFlash::export_changes() const {
  std::vector<uint8_t> out;
  // Counts flags equal to 1 while the loop tests for nonzero, so a flag must hold only 0 or 1 or
  // the count would not match the blocks that follow.
  const auto count = static_cast<uint32_t>(std::count(changed_.begin(), changed_.end(), 1));
  out.reserve(4 + size_t{count} * (4 + kBlockBytes));
  const auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(count);
  for (uint32_t block = 0; block < changed_.size(); ++block) {
    if (!changed_[block]) continue;
    put32(block);
    out.resize(out.size() + kBlockBytes);
    // The address is taken after the resize, which may have moved the buffer.
    copy_block(block, out.data() + out.size() - kBlockBytes);
  }
  return out;
}

void NandFlash::apply_changes(const uint8_t* data, size_t length) {
  if (page_count_ == 0 || data == nullptr || length < 4) return;
  const uint32_t count = load_le32(data);
  size_t pos = 4;
  for (uint32_t i = 0; i < count; ++i) {
    // pos never exceeds length here, so the subtraction cannot wrap.
    if (length - pos < 4) return;
    const uint32_t block = load_le32(data + pos);
    pos += 4;
    if (block >= kBlockCount) return;
    // A block cut short keeps its current contents: half a block is worse than the old one.
    if (length - pos < kBlockBytes) return;
    std::memcpy(own_block(block), data + pos, kBlockBytes);
    changed_[block] = 1;
    pos += kBlockBytes;
  }
}

template <class Io>
void NandFlash::serialize(Io& io) {
  if constexpr (Io::kReading) {
    if (page_count_ == 0) return;
    for (uint32_t block = 0; block < kBlockCount; ++block) {
      if (!changed_[block]) continue;
      // Dropping the copy is enough to undo the block, as reads then fall back to the original
      // bytes.
      own_blocks_[block].reset();
      changed_[block] = 0;
    }
  }
  // Mode and area share one 16-bit field, and so do the two status bytes, low byte first.
  auto mode_area = static_cast<uint16_t>(mode_ | area_ << 8);
  io.u16(mode_area);
  for (uint32_t* v : {&row_, &column_, &addr_count_, &input_count_}) io.u32(*v);
  auto status = static_cast<uint16_t>(status_ | status_extra_ << 8);
  io.u16(status);
  io.u8(alt_read_);
  // The size is not stored, so the chip must have been set up before both saving and loading.
  io.bytes(page_buffer_.data(), page_buffer_.size());
  if constexpr (Io::kReading) {
    mode_ = static_cast<uint8_t>(mode_area);
    area_ = static_cast<uint8_t>(mode_area >> 8);
    status_ = static_cast<uint8_t>(status);
    status_extra_ = static_cast<uint8_t>(status >> 8);
    uint32_t count = 0;
    io.u32(count);
    for (uint32_t i = 0; i < count && !io.error(); ++i) {
      uint32_t block = 0;
      io.u32(block);
      // A bad block number marks the whole load as failed; blocks read before it stay applied.
      if (io.error() || block >= kBlockCount) {
        io.set_error();
        return;
      }
      io.bytes(own_block(block), kBlockBytes);
      changed_[block] = 1;
    }
  } else {
    // The change list is the one the NVRAM file holds.
    const std::vector<uint8_t> changes = export_changes();
    io.bytes(changes.data(), changes.size());
  }
}

// The template's body is visible only here, so both instantiations must be made here for other
// sources to link.
template void NandFlash::serialize(StateWriter&);
template void NandFlash::serialize(StateReader&);

}  // namespace vx4k
