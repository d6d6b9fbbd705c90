// The board's serial real-time clock with 512 bytes of EEPROM: a three-wire interface (data in,
// clock, select) and one data-out line, BCD clock registers advanced once a second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/state_io.h"

namespace vx4k {

class Rtc9701 {
 public:
  static constexpr size_t kEepromBytes = 512;

  enum State : uint32_t {
    kCommand = 0,
    kClockRead = 1,
    kClockWrite = 2,
    kEepromRead = 3,
    kEepromWrite = 4,
    kIgnore = 5,
  };

  // Clears everything and takes the EEPROM from a 512-byte image (words least significant byte
  // first); any other length leaves the EEPROM erased (all 0xFF).
  void setup(const uint8_t* eeprom, size_t length);
  // Weekday 1 (Sunday) to 7.
  void set_clock(int year, int month, int day, int weekday, int hour, int minute, int second);

  void set_di(int level) { di_ = level; }
  void set_clock_line(int level);
  void set_select(int level);
  int data_out() const;
  // The once-a-second advance of the clock.
  void tick();

  // The device's section of the board state: the serial fields, the EEPROM, the clock.
  // Instantiated for StateWriter and StateReader.
  template <class Io>
  void serialize(Io& io);

  uint32_t state() const { return state_; }
  uint16_t eeprom_word(int index) const { return eeprom_[index]; }
  std::array<uint8_t, kEepromBytes> eeprom_bytes() const;
  // Clock register by its serial address: 0 sec, 1 min, 2 hour, 3 weekday, 4 day, 5 month, 6 year.
  uint8_t read_register(uint32_t address) const;

 private:
  void write_register(uint32_t address, uint8_t value);
  void begin_command();

  uint32_t di_ = 0;
  uint32_t select_ = 0;
  uint32_t reserved_ = 0;
  uint32_t state_ = kCommand;
  uint32_t bit_count_ = 0;
  uint32_t cmd_ = 0;
  uint32_t addr_bits_ = 0;
  uint32_t addr_ = 0;
  uint32_t data_ = 0;
  uint32_t out_bit_ = 0;
  std::array<uint16_t, kEepromBytes / 2> eeprom_{};
  uint8_t sec_ = 0;
  uint8_t min_ = 0;
  uint8_t hour_ = 0;
  uint8_t day_ = 0;
  uint8_t weekday_ = 0;  // one bit: bit 0 Sunday .. bit 6 Saturday
  uint8_t month_ = 0;
  uint8_t year_ = 0;
};

}  // namespace vx4k
