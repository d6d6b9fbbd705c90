/*
 * Tests the serial clock chip with its EEPROM by moving its select, clock and data lines one bit
 * at a time. A transfer starts with a 4-bit command, which decides how many address and data bits
 * follow; writes then return to waiting for a command, while reads stay open. The fixture selects
 * the chip and sets a known date, and its helpers shift values in and out. Other tests cover the
 * calendar carry, saving in the middle of a transfer and the EEPROM image size.
 */
#include <gtest/gtest.h>

#include <vector>

#include "board/devices/rtc9701.h"

namespace vx4k {
namespace {

class Rtc9701Test : public ::testing::Test {
 protected:
  // The date is 2026-12-15, weekday 3, 04:05:06. Select is high when idle, so the change from 1 to
  // 0 opens the chip for commands.
  void SetUp() override {
    rtc.setup(nullptr, 0);
    rtc.set_clock(2026, 12, 15, 3, 4, 5, 6);
    rtc.set_select(1);
    rtc.set_select(0);
  }
  // Shifts `count` bits of `value` in, most significant first, one rising edge each.
  void send(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      // The data line is set before the clock rises because the chip takes the bit on that edge.
      rtc.set_di((value >> i) & 1);
      rtc.set_clock_line(0);
      rtc.set_clock_line(1);
    }
  }
  // Samples the output before each of `count` edges.
  uint32_t receive(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      // The first output bit is already there once the address is complete. Sampling after the
      // edge would lose it and shift the value by one.
      value = value * 2 + static_cast<uint32_t>(rtc.data_out());
      rtc.set_clock_line(0);
      rtc.set_clock_line(1);
    }
    return value;
  }

  Rtc9701 rtc;
};

// Weekday 3 is stored as 1 << 2 = 0x04, not as a digit. The year is split into 0x26 in register 6
// and 0x20 in register 7.
TEST_F(Rtc9701Test, SetClockStoresBcdAndOneWeekdayBit) {
  const uint8_t expected[] = {0x06, 0x05, 0x04, 0x04, 0x15, 0x12, 0x26, 0x20, 0x00};
  for (uint32_t a = 0; a < 9; ++a) EXPECT_EQ(rtc.read_register(a), expected[a]) << a;
}

// A read stays open: after eight data bits the next four are taken as another address digit, with
// no new command. Address 0x12 has no register behind it and reads 0.
TEST_F(Rtc9701Test, ClockReadShiftsTheRegisterOutAndKeepsTheAddressGrowing) {
  send(0x8, 4);
  EXPECT_EQ(rtc.state(), Rtc9701::kClockRead);
  send(0x0, 4);
  EXPECT_EQ(receive(8), 0x06u);  // sec
  send(0x1, 4);                  // address 0 then 1 forms 0x01
  EXPECT_EQ(receive(8), 0x05u);  // min
  send(0x2, 4);                  // 0x01 then 2 forms 0x12
  EXPECT_EQ(receive(8), 0x00u);
  EXPECT_EQ(rtc.state(), Rtc9701::kClockRead);
}

TEST_F(Rtc9701Test, ClockWriteStoresAfterTheTwelfthEdgeAndWaitsForACommand) {
  send(0x0, 4);
  send(0x1, 4);
  // 0x45 is sent as its upper seven bits and then its last bit, to show that the register keeps
  // 0x05 until the value is complete.
  send(0x45 >> 1, 7);
  EXPECT_EQ(rtc.read_register(1), 0x05);
  send(0x45 & 1, 1);
  EXPECT_EQ(rtc.read_register(1), 0x45);
  EXPECT_EQ(rtc.state(), Rtc9701::kCommand);
}

// Register 7 can be read, but a serial write to it is dropped, so it keeps 0x20 and the value
// lands in no other register.
TEST_F(Rtc9701Test, ClockWriteBeyondTheRegistersStoresNothing) {
  send(0x0, 4);
  send(0x7, 4);
  send(0x99, 8);
  for (uint32_t a = 0; a < 7; ++a) EXPECT_NE(rtc.read_register(a), 0x99);
  EXPECT_EQ(rtc.read_register(7), 0x20);
}

// The 12-bit address counts bytes, so 0x014 is word 0x14 / 2 = 0x0A. In the byte image the low
// half comes first: 0xEF at 0x14, 0xBE at 0x15.
TEST_F(Rtc9701Test, EepromAddress014WritesWord0AAndReadsItBack) {
  send(0x2, 4);
  send(0x014, 12);
  send(0xBEEF, 16);
  EXPECT_EQ(rtc.eeprom_word(0x0A), 0xBEEF);
  EXPECT_EQ(rtc.state(), Rtc9701::kCommand);
  send(0xA, 4);
  send(0x014, 12);
  EXPECT_EQ(receive(16), 0xBEEFu);
  EXPECT_EQ(rtc.state(), Rtc9701::kEepromRead);
  const auto bytes = rtc.eeprom_bytes();
  EXPECT_EQ(bytes[0x14], 0xEF);
  EXPECT_EQ(bytes[0x15], 0xBE);
}

// The twelve bits are all ones, which would show up as commands if the chip did not skip them. The
// clock read that follows proves that it is back in step.
TEST_F(Rtc9701Test, IgnoreCommandSwallowsTwelveEdges) {
  send(0x6, 4);
  EXPECT_EQ(rtc.state(), Rtc9701::kIgnore);
  send(0xFFF, 12);
  EXPECT_EQ(rtc.state(), Rtc9701::kCommand);
  send(0x8, 4);
  EXPECT_EQ(rtc.state(), Rtc9701::kClockRead);
}

// After four bits of an unknown command the chip must start afresh, or the next command would be
// read from a mixture of both.
TEST_F(Rtc9701Test, UnknownCommandsStayInCommandStateAndSelectIdles) {
  for (uint32_t cmd : {1u, 3u, 4u, 5u, 7u, 9u, 11u, 12u, 15u}) {
    send(cmd, 4);
    EXPECT_EQ(rtc.state(), Rtc9701::kCommand) << cmd;
  }
  send(0x8, 4);
  rtc.set_select(1);
  EXPECT_EQ(rtc.state(), Rtc9701::kCommand);
  send(0x8, 4);  // edges while deselected are ignored
  EXPECT_EQ(rtc.state(), Rtc9701::kCommand);
  EXPECT_EQ(rtc.data_out(), 0);
}

// Register values in BCD, with the weekday as a single bit that moves up at midnight, from 0x40
// back to 0x01.
struct TickCase {
  const char* what;
  uint8_t before[7];  // sec, min, hour, weekday, day, month, year
  uint8_t after[7];
};

TEST(Rtc9701TickTest, CarriesThroughTheCalendar) {
  // Leap years depend on the decimal value of the BCD year. 0x12 means 12 and is a leap year
  // although the raw byte, 18, is not divisible by 4; 0x10 means 10 and is not, although the raw
  // byte is 16.
  const TickCase cases[] = {
      {"plain second", {0x08, 0, 0, 1, 0x01, 0x01, 0x26}, {0x09, 0, 0, 1, 0x01, 0x01, 0x26}},
      {"second tens", {0x09, 0, 0, 1, 0x01, 0x01, 0x26}, {0x10, 0, 0, 1, 0x01, 0x01, 0x26}},
      {"minute", {0x59, 0x09, 0, 1, 0x01, 0x01, 0x26}, {0x00, 0x10, 0, 1, 0x01, 0x01, 0x26}},
      {"day tens", {0x59, 0x59, 0x23, 0x02, 0x09, 0x03, 0x26}, {0, 0, 0, 0x04, 0x10, 0x03, 0x26}},
      {"30-day month", {0x59, 0x59, 0x23, 0x08, 0x30, 0x04, 0x26}, {0, 0, 0, 0x10, 0x01, 0x05, 0x26}},
      {"month tens", {0x59, 0x59, 0x23, 0x08, 0x30, 0x09, 0x26}, {0, 0, 0, 0x10, 0x01, 0x10, 0x26}},
      {"new year of 99", {0x59, 0x59, 0x23, 0x40, 0x31, 0x12, 0x99}, {0, 0, 0, 0x01, 0x01, 0x01, 0x00}},
      {"leap 24", {0x59, 0x59, 0x23, 0x01, 0x28, 0x02, 0x24}, {0, 0, 0, 0x02, 0x29, 0x02, 0x24}},
      {"leap 24 ends", {0x59, 0x59, 0x23, 0x01, 0x29, 0x02, 0x24}, {0, 0, 0, 0x02, 0x01, 0x03, 0x24}},
      {"leap 12", {0x59, 0x59, 0x23, 0x01, 0x28, 0x02, 0x12}, {0, 0, 0, 0x02, 0x29, 0x02, 0x12}},
      {"leap 00", {0x59, 0x59, 0x23, 0x01, 0x28, 0x02, 0x00}, {0, 0, 0, 0x02, 0x29, 0x02, 0x00}},
      {"common 10", {0x59, 0x59, 0x23, 0x01, 0x28, 0x02, 0x10}, {0, 0, 0, 0x02, 0x01, 0x03, 0x10}},
      {"common 26", {0x59, 0x59, 0x23, 0x01, 0x28, 0x02, 0x26}, {0, 0, 0, 0x02, 0x01, 0x03, 0x26}},
      // Values the game wrote out of range are normalised at the next tick, whatever overflowed.
      {"hour 24 written", {0x10, 0x00, 0x24, 0x01, 0x10, 0x05, 0x26}, {0x11, 0, 0, 0x02, 0x11, 0x05, 0x26}},
      {"31 April written", {0x10, 0x00, 0x10, 0x01, 0x31, 0x04, 0x26}, {0x11, 0, 0x10, 0x01, 0x01, 0x05, 0x26}},
      {"minute 5A written", {0x10, 0x5A, 0x10, 0x01, 0x10, 0x05, 0x26}, {0x11, 0, 0x11, 0x01, 0x10, 0x05, 0x26}},
      {"month 13 written", {0x10, 0x00, 0x10, 0x01, 0x10, 0x13, 0x26}, {0x11, 0, 0x10, 0x01, 0x10, 0x01, 0x27}},
  };
  for (const TickCase& c : cases) {
    Rtc9701 rtc;
    rtc.setup(nullptr, 0);
    rtc.set_select(0);
    // Load the registers through the serial write command, as the game does.
    const auto write = [&rtc](uint32_t address, uint8_t value) {
      // Command 0, a 4-bit address and 8 data bits in one 16-bit value: address 4 with 0x31 gives
      // 0x0431. The chip returns to the command state after each write, so no new select is needed
      // in between.
      const uint32_t bits = (0x0u << 12) | (address << 8) | value;
      for (int i = 15; i >= 0; --i) {
        rtc.set_di((bits >> i) & 1);
        rtc.set_clock_line(0);
        rtc.set_clock_line(1);
      }
    };
    const uint32_t order[7] = {0, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 7; ++i) write(order[i], c.before[i]);
    rtc.tick();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rtc.read_register(order[i]), c.after[i]) << c.what << " register " << i;
  }
}

TEST_F(Rtc9701Test, SavedStateIs559BytesAndRestoresMidTransfer) {
  send(0x2, 4);
  send(0x014, 12);
  send(0xBE, 8);  // halfway through an EEPROM write
  StateWriter saved_writer;
  rtc.serialize(saved_writer);
  std::vector<uint8_t> saved = saved_writer.take();
  ASSERT_EQ(saved.size(), 559u);

  Rtc9701 other;
  other.setup(nullptr, 0);
  StateReader in(saved.data(), saved.size());
  other.serialize(in);
  EXPECT_FALSE(in.error());
  StateWriter again_writer;
  other.serialize(again_writer);
  std::vector<uint8_t> again = again_writer.take();
  EXPECT_EQ(again, saved);
  // Copies the loaded chip into the fixture so that send() can finish the write. The year checked
  // below comes from the saved state too, since other never had its clock set.
  rtc = other;
  send(0xEF, 8);
  EXPECT_EQ(rtc.eeprom_word(0x0A), 0xBEEF);
  EXPECT_EQ(rtc.read_register(6), 0x26);

  StateReader cut(saved.data(), 558);
  other.serialize(cut);
  EXPECT_TRUE(cut.error());
}

// An image of 511 bytes is not used even in part and the EEPROM reads 0xFFFF. With 512 bytes, word
// 1 is made of image[2] = 6 and image[3] = 9, which gives 0x0906.
TEST(Rtc9701SetupTest, EepromImageMustBeExactly512Bytes) {
  std::vector<uint8_t> image(512);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3);
  Rtc9701 rtc;
  rtc.setup(image.data(), 511);
  for (int w = 0; w < 256; ++w) ASSERT_EQ(rtc.eeprom_word(w), 0xFFFF);
  rtc.setup(image.data(), 512);
  EXPECT_EQ(rtc.eeprom_word(1), 0x0906);  // least significant byte first
  const auto bytes = rtc.eeprom_bytes();
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.begin()));
}

}  // namespace
}  // namespace vx4k
