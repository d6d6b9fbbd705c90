/*
 * Drives the NAND chip model through command, address and data cycles, then looks at the stored
 * bytes directly to see what each sequence did. The fixture fills the start of the chip with a
 * computed pattern, so a test can tell untouched bytes from erased or programmed ones. A program
 * or an erase opens with one command, takes its address bytes and changes the memory at a second
 * command. The later tests carry changed blocks out of the chip and back, as a change list or as
 * saved state, and also feed in damaged copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/devices/nand_flash.h"

namespace vx4k {
namespace {

constexpr uint32_t kPage = NandFlash::kPageSize;
constexpr uint32_t kBlockBytes = NandFlash::kBlockBytes;

// The low byte of offset * 7 alone repeats after 256 bytes, so the shifted term adds one for each
// further 2048 bytes: pattern(0) is 0 and pattern(2048) is 1.
uint8_t pattern(size_t offset) { return static_cast<uint8_t>(offset * 7 + (offset >> 11)); }

class NandFlashTest : public ::testing::Test {
 protected:
  // Also called directly by the damaged-list test, to start each case from the original contents.
  void SetUp() override {
    // Only the first four blocks carry data; the rest of the chip reads erased.
    rom.resize(4 * size_t{kBlockBytes});
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = pattern(i);
    nand.setup(rom.data(), rom.size());
    nand.reset();
  }

  // Sends four bytes, column before row and low byte first. Column 2100 is 0x0834, so with row 3
  // the chip gets 0x34, 0x08, 0x03, 0x00.
  void addresses(uint32_t column, uint32_t row) {
    nand.address(column & 0xFF);
    nand.address(column >> 8);
    nand.address(row & 0xFF);
    nand.address(row >> 8);
  }
  // The bytes reach the memory at the closing 0x10 and are ANDed into what is stored there, so a
  // test that expects exact values has to pick a row that is still erased.
  void program(uint32_t row, uint32_t column, const std::vector<uint8_t>& bytes) {
    nand.command(0x80);
    addresses(column, row);
    for (uint8_t b : bytes) nand.write_data(b);
    nand.command(0x10);
  }
  uint8_t at(uint32_t row, uint32_t column) const { return nand.byte_at(size_t{row} * kPage + column); }

  std::vector<uint8_t> rom;  // the chip reads it in place
  NandFlash nand;
};

TEST_F(NandFlashTest, ReadIdGivesFourBytesThenZero) {
  nand.command(0x90);
  nand.address(0x00);
  const uint8_t expected[] = {0xEC, 0xF1, 0x00, 0x15, 0x00};
  for (uint8_t e : expected) EXPECT_EQ(nand.read_data(), e);
}

// Starting at column 2100 leaves kPage - 2100 bytes, 12 with a page of 2112, before the reads run
// off the page.
TEST_F(NandFlashTest, PageReadStreamsFromTheColumnAndReadsErasedPastThePage) {
  const uint32_t row = 3, column = 2100;
  nand.command(0x00);
  addresses(column, row);
  nand.address(0x55);  // a fifth address byte changes nothing
  nand.command(0x30);
  EXPECT_EQ(nand.mode(), NandFlash::kRead);
  EXPECT_EQ(nand.row(), row);
  for (uint32_t c = column; c < kPage; ++c) EXPECT_EQ(nand.read_data(), pattern(size_t{row} * kPage + c)) << c;
  EXPECT_EQ(nand.read_data(), 0xFF);
  EXPECT_EQ(nand.read_data(), 0xFF);
  EXPECT_EQ(nand.row(), row);  // no advance into the next page
}

// Just one of the four address bytes has arrived, so 0x30 starts no page read and the data port
// gives 0.
TEST_F(NandFlashTest, ConfirmWithoutCompleteAddressIsNotAccepted) {
  nand.command(0x00);
  nand.address(0);
  nand.command(0x30);
  EXPECT_EQ(nand.mode(), NandFlash::kIdle);
  EXPECT_EQ(nand.read_data(), 0);
}

// The image covers rows 0 to 255, so row 500 starts as 0xFF. The first program gives 0xFF & 0x0F =
// 0x0F, the second 0x0F & 0xF0 = 0x00.
TEST_F(NandFlashTest, ProgrammingOnlyClearsBits) {
  const uint32_t row = 500;  // erased area
  program(row, 10, {0x0F});
  EXPECT_EQ(at(row, 10), 0x0F);
  EXPECT_EQ(at(row, 11), 0xFF);
  program(row, 10, {0xF0});
  EXPECT_EQ(at(row, 10), 0x00);
}

TEST_F(NandFlashTest, StatusAfterProgramOrEraseIsReady) {
  program(500, 0, {1, 2, 3});
  nand.command(0x70);
  EXPECT_EQ(nand.read_data(), 0xC0);
  EXPECT_FALSE(nand.busy());
  nand.command(0x60);
  // An erase takes the row alone, low byte first: 0 and 2 make row 512, the start of block 8 at 64
  // rows per block.
  nand.address(0);
  nand.address(2);
  nand.command(0xD0);
  nand.command(0x70);
  EXPECT_EQ(nand.read_data(), 0xC0);
}

// 70 / 64 = 1, so the row's place inside the block does not matter and rows 64 to 127 are erased.
// The last byte of row 63 and the first of row 128 show that the neighbours are kept.
TEST_F(NandFlashTest, EraseWithRow70ClearsTheWholeSecondBlock) {
  nand.command(0x60);
  nand.address(70);
  nand.address(0);
  nand.command(0xD0);
  EXPECT_EQ(nand.mode(), NandFlash::kIdle);
  for (uint32_t row = 64; row < 128; ++row) {
    for (uint32_t c = 0; c < kPage; c += 97) ASSERT_EQ(at(row, c), 0xFF) << row;
  }
  EXPECT_EQ(at(63, kPage - 1), pattern(size_t{64} * kPage - 1));
  EXPECT_EQ(at(128, 0), pattern(size_t{128} * kPage));
}

TEST_F(NandFlashTest, RandomDataInputMovesTheColumnWithinOneProgram) {
  const uint32_t row = 600;
  nand.command(0x80);
  addresses(0, row);
  nand.write_data(0x11);
  // 0x85 moves the column but keeps the row and the data already taken in, so the single 0x10
  // below stores both bytes.
  nand.command(0x85);
  nand.address(0x00);
  nand.address(0x08);  // column 2048, the spare area
  nand.write_data(0x22);
  nand.command(0x10);
  EXPECT_EQ(at(row, 0), 0x11);
  EXPECT_EQ(at(row, 2048), 0x22);
  EXPECT_EQ(at(row, 1), 0xFF);
}

TEST_F(NandFlashTest, DataInputBeyondThePageIsDropped) {
  const uint32_t row = 700;
  nand.command(0x80);
  addresses(0xFFF0, row);
  // From 0xFFF0, 16 writes reach the end of a 16-bit column. If the column then ran round to 0,
  // the other 24 would clear columns 0 to 23 and the loop below would fail.
  for (int i = 0; i < 40; ++i) nand.write_data(0x00);
  nand.command(0x10);
  for (uint32_t c = 0; c < kPage; ++c) ASSERT_EQ(at(row, c), 0xFF) << c;
}

// Unlike a start beyond the page, a start inside it wraps: after the last column the next byte
// goes to column 0 of the same row.
TEST_F(NandFlashTest, DataInputWrapsAtTheEndOfThePage) {
  const uint32_t row = 701;
  nand.command(0x80);
  addresses(kPage - 1, row);
  nand.write_data(0x01);
  nand.write_data(0x02);
  nand.command(0x10);
  EXPECT_EQ(at(row, kPage - 1), 0x01);
  EXPECT_EQ(at(row, 0), 0x02);
}

// 0x10, 0xD0 and 0x85 have a meaning inside a program or erase, but none is open here. Sending
// 0x70 first gives each command the same starting point.
TEST_F(NandFlashTest, UnknownOrOutOfPlaceCommandsReturnToIdle) {
  for (uint8_t cmd : {0x01, 0x50, 0x65, 0x05, 0xE0, 0x10, 0xD0, 0x85, 0x42}) {
    nand.command(0x70);
    nand.command(cmd);
    EXPECT_EQ(nand.mode(), NandFlash::kIdle) << int{cmd};
  }
}

TEST_F(NandFlashTest, ChangeListRoundTripsChangedBlocks) {
  program(64 * 9, 0, {0x00, 0x12});
  nand.mark_block_changed(9);
  nand.mark_block_changed(2);
  const std::vector<uint8_t> list = nand.export_changes();
  // A list is a 4-byte count, then a 4-byte block number and the whole block for each entry. The
  // second number therefore sits at 4 + 4 + kBlockBytes.
  ASSERT_EQ(list.size(), 4 + 2 * (4 + size_t{kBlockBytes}));
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(list[4], 2);  // ascending block order
  EXPECT_EQ(list[4 + 4 + kBlockBytes], 9);

  // Setting up again drops the changes, so the values checked after apply_changes can come from
  // the list alone.
  nand.setup(rom.data(), rom.size());
  EXPECT_EQ(at(64 * 9, 1), 0xFF);
  nand.apply_changes(list.data(), list.size());
  EXPECT_EQ(at(64 * 9, 0), 0x00);
  EXPECT_EQ(at(64 * 9, 1), 0x12);
  EXPECT_TRUE(nand.block_changed(2));
  EXPECT_TRUE(nand.block_changed(9));
  EXPECT_FALSE(nand.block_changed(3));
  EXPECT_EQ(nand.export_changes(), list);
}

TEST_F(NandFlashTest, SavedStateUndoesLaterChangesOnLoad) {
  program(64 * 9, 0, {0x00});
  nand.mark_block_changed(9);
  nand.command(0x80);
  addresses(7, 3);
  nand.write_data(0x5A);  // a program left open in the saved state
  StateWriter saved_writer;
  nand.serialize(saved_writer);
  std::vector<uint8_t> saved = saved_writer.take();
  ASSERT_EQ(saved.size(), 2137u + 135172);  // registers and count, then one block

  // Completes the open program in the live chip, which turns byte 7 of row 3 from 0x74 into 0x74 &
  // 0x5A = 0x50 and gives the load something to undo.
  nand.command(0x10);
  nand.mark_block_changed(0);
  program(64 * 20, 0, {0x00});
  nand.mark_block_changed(20);
  // Blocks 0 and 20 changed after the save and are not in it. Loading must return them to the
  // original image, not just write block 9 over the present contents.
  StateReader in(saved.data(), saved.size());
  nand.serialize(in);
  EXPECT_FALSE(in.error());
  EXPECT_EQ(at(3, 7), pattern(3 * kPage + 7));  // block 0 back from the original contents
  EXPECT_EQ(at(64 * 20, 0), 0xFF);
  EXPECT_EQ(at(64 * 9, 0), 0x00);
  EXPECT_FALSE(nand.block_changed(0));
  EXPECT_FALSE(nand.block_changed(20));
  EXPECT_TRUE(nand.block_changed(9));
  nand.command(0x10);  // the open program completes as it would have
  EXPECT_EQ(at(3, 7), 0x5A & pattern(3 * kPage + 7));

  std::vector<uint8_t> bad = saved;
  bad[2137] = 0x00;
  bad[2138] = 0x04;  // block 1024
  StateReader damaged(bad.data(), bad.size());
  nand.serialize(damaged);
  EXPECT_TRUE(damaged.error());
}

// The count is passed apart from the blocks, so a list can claim more or fewer entries than it
// holds.
std::vector<uint8_t> change_list(uint32_t count, const std::vector<std::pair<uint32_t, uint8_t>>& blocks) {
  std::vector<uint8_t> out;
  const auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(count);
  for (const auto& [block, fill] : blocks) {
    put(block);
    out.insert(out.end(), kBlockBytes, fill);
  }
  return out;
}

TEST_F(NandFlashTest, DamagedChangeListsApplyUpToTheDamage) {
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    bool block1_restored;
    bool block2_changed;
  };
  // The first entry ends at 8 + kBlockBytes. A cut there leaves one whole entry, and a cut two
  // bytes later leaves half of the second block number.
  const std::vector<uint8_t> two = change_list(2, {{1, 0x11}, {2, 0x22}});
  std::vector<uint8_t> huge_block = change_list(2, {{1, 0x11}});
  huge_block.insert(huge_block.end(), {0x00, 0x04, 0x00, 0x00});  // block 1024
  const Case cases[] = {
      {"second entry lacks its last byte", {two.begin(), two.end() - 1}, true, false},
      {"list ends after the first entry", {two.begin(), two.begin() + 8 + kBlockBytes}, true, false},
      {"second block number cut short", {two.begin(), two.begin() + 10 + kBlockBytes}, true, false},
      {"block number out of range", huge_block, true, false},
      {"count zero", change_list(0, {{1, 0x11}}), false, false},
      {"shorter than the count", {two.begin(), two.begin() + 3}, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    nand.apply_changes(c.list.data(), c.list.size());
    EXPECT_EQ(nand.block_changed(1), c.block1_restored) << c.what;
    // Row 64 begins block 1. Its pattern at column 5 is 0x65, so it cannot be mistaken for the
    // fill value 0x11.
    EXPECT_EQ(at(64, 5), c.block1_restored ? 0x11 : pattern(size_t{64} * kPage + 5)) << c.what;
    // A block whose data is cut short keeps what it had.
    EXPECT_EQ(nand.block_changed(2), c.block2_changed) << c.what;
    EXPECT_EQ(at(128, 5), pattern(size_t{128} * kPage + 5)) << c.what;
  }
}

// Without an image even the ID reads as 0. With three bytes of image, offset 3 onwards reads
// erased, and an unchanged chip exports nothing but a zero count.
TEST(NandFlashSetupTest, ShortImageReadsErasedAndNothingWorksBeforeSetup) {
  NandFlash nand;
  nand.command(0x90);
  nand.address(0);
  EXPECT_EQ(nand.read_data(), 0);
  const uint8_t data[3] = {1, 2, 3};
  nand.setup(data, sizeof data);
  nand.reset();
  EXPECT_EQ(nand.byte_at(2), 3);
  EXPECT_EQ(nand.byte_at(3), 0xFF);
  EXPECT_EQ(nand.byte_at(NandFlash::kImageSize - 1), 0xFF);
  EXPECT_EQ(nand.export_changes(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vx4k
