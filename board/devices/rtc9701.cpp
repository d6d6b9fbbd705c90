/*
 * Models the clock chip one serial bit at a time. Raising select clears the transfer; with select
 * low, each clock call shifts in the current data-in bit, and four command bits decide whether the
 * next bits address a clock register or an EEPROM word, for reading or writing. Bits read appear
 * on data_out. Independently, tick advances the BCD registers that those serial commands reach.
 */
#include "board/devices/rtc9701.h"

#include "base/state_io.h"

namespace vx4k {

namespace {

// Holds for 0 to 99: 47 becomes 0x47.
uint8_t to_bcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | value % 10); }
int from_bcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

// A low digit past 9 carries into the tens.
uint8_t bcd_carry(uint8_t value) {
  return (value & 0x0F) > 9 ? static_cast<uint8_t>((value & 0xF0) + 0x10) : value;
}
// 0x19 + 1 is 0x1A, which the carry turns into 0x20.
uint8_t bcd_increment(uint8_t value) { return bcd_carry(static_cast<uint8_t>(value + 1)); }

// Lengths are in BCD so that they compare directly with day_; February has its common-year length,
// and tick handles leap years apart.
constexpr uint8_t kMonthLength[12] = {0x31, 0x28, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};

// Leap years are decided from the decimal year (12, 24, ...), not from the two low bits of the
// BCD byte, which would drop 29 February 2012 and give one to 2010: the game's calendar is the
// real one.
bool leap_year(uint8_t bcd_year) { return from_bcd(bcd_year) % 4 == 0; }

}  // namespace

void Rtc9701::setup(const uint8_t* eeprom, size_t length) {
  *this = Rtc9701{};
  for (size_t i = 0; i < eeprom_.size(); ++i) {
    eeprom_[i] = eeprom != nullptr && length == kEepromBytes
                     ? static_cast<uint16_t>(eeprom[2 * i] | eeprom[2 * i + 1] << 8)
                     : uint16_t{0xFFFF};
  }
}

template <class Io>
void Rtc9701::serialize(Io& io) {
  for (uint32_t* v : {&di_, &select_, &reserved_, &state_, &bit_count_, &cmd_, &addr_bits_, &addr_, &data_, &out_bit_}) {
    io.u32(*v);
  }
  // The field keeps its place in the saved layout, but whatever was stored there is discarded.
  if constexpr (Io::kReading) reserved_ = 0;
  io.u16s(eeprom_);
  for (uint8_t* v : {&sec_, &min_, &hour_, &day_, &weekday_, &month_, &year_}) io.u8(*v);
}

template void Rtc9701::serialize(StateWriter&);
template void Rtc9701::serialize(StateReader&);

void Rtc9701::set_clock(int year, int month, int day, int weekday, int hour, int minute, int second) {
  // Keeps the two low digits and stays in range for negative years: 2012 gives 0x12, and -1 gives
  // 0x99.
  year_ = to_bcd(((year % 100) + 100) % 100);
  month_ = to_bcd(month);
  day_ = to_bcd(day);
  // One bit per day: 1 (Sunday) gives 0x01 and 7 gives 0x40.
  weekday_ = static_cast<uint8_t>(1u << ((weekday - 1) & 7));
  hour_ = to_bcd(hour);
  min_ = to_bcd(minute);
  sec_ = to_bcd(second);
}

std::array<uint8_t, Rtc9701::kEepromBytes> Rtc9701::eeprom_bytes() const {
  std::array<uint8_t, kEepromBytes> out{};
  for (size_t i = 0; i < eeprom_.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(eeprom_[i]);
    out[2 * i + 1] = static_cast<uint8_t>(eeprom_[i] >> 8);
  }
  return out;
}

uint8_t Rtc9701::read_register(uint32_t address) const {
  switch (address) {
    case 0: return sec_;
    case 1: return min_;
    case 2: return hour_;
    case 3: return weekday_;
    case 4: return day_;
    case 5: return month_;
    case 6: return year_;
    case 7: return 0x20;
    default: return 0;
  }
}

void Rtc9701::write_register(uint32_t address, uint8_t value) {
  switch (address) {
    case 0: sec_ = value; break;
    case 1: min_ = value; break;
    case 2: hour_ = value; break;
    case 3: weekday_ = value; break;
    case 4: day_ = value; break;
    case 5: month_ = value; break;
    case 6: year_ = value; break;
    default: break;
  }
}

// Raising select abandons a transfer midway. A write is stored only on its last clock edge, so an
// interrupted one leaves the register or word untouched.
void Rtc9701::set_select(int level) {
  select_ = static_cast<uint32_t>(level);
  if (level == 1) {
    state_ = kCommand;
    data_ = out_bit_ = bit_count_ = cmd_ = addr_bits_ = addr_ = 0;
  }
}

int Rtc9701::data_out() const {
  if (state_ != kClockRead && state_ != kEepromRead) return 0;
  // out_bit_ is one more than the index of the bit on the line: 8 shows bit 7, and 0 means that
  // nothing is left to show.
  if (out_bit_ == 0 || out_bit_ > 16) return 0;
  return static_cast<int>((data_ >> (out_bit_ - 1)) & 1);
}

void Rtc9701::begin_command() {
  switch (cmd_) {
    case 0: state_ = kClockWrite; break;
    case 2: state_ = kEepromWrite; break;
    case 6: state_ = kIgnore; break;
    case 8: state_ = kClockRead; break;
    case 10: state_ = kEepromRead; break;
    // An unknown command leaves the state at kCommand, so the next four bits are taken as a new
    // command.
    default: break;
  }
  if (cmd_ == 0 || cmd_ == 2 || cmd_ == 8 || cmd_ == 10) addr_bits_ = addr_ = out_bit_ = data_ = 0;
  cmd_ = 0;
}

void Rtc9701::set_clock_line(int level) {
  // The previous level is not remembered, so each call with level 1 counts as an edge; the caller
  // must make one such call per clock pulse, with data-in already set.
  if (level != 1 || select_ != 0 || state_ > kIgnore) return;
  const uint32_t edge = ++bit_count_;
  const auto shift_address = [this] {
    addr_ = addr_ * 2 + di_;
    addr_bits_++;
  };
  const auto shift_data_in = [this] {
    data_ = (data_ * 2 + di_) & 0xFFFF;
    out_bit_++;
  };
  switch (state_) {
    case kCommand:
      cmd_ = cmd_ * 2 + di_;
      if (edge == 4) {
        bit_count_ = 0;
        begin_command();
      }
      break;
    case kClockRead:
      if (edge <= 4) {
        shift_address();
        if (edge == 4) {
          data_ = read_register(addr_ & 0xFF);
          // The top bit is on the line as soon as the address is complete; edges 5 to 12 then step
          // down to the lower bits and end at 0.
          out_bit_ = 8;
        }
      } else {
        out_bit_--;  // eight bits out, most significant first
        if (edge == 12) bit_count_ = 0;
      }
      break;
    case kClockWrite:
      if (edge <= 4) {
        shift_address();
      } else {
        shift_data_in();
        // Four address bits and eight data bits make 12 edges; only then is the register written.
        if (edge == 12) {
          bit_count_ = 0;
          write_register(addr_ & 0xFF, static_cast<uint8_t>(data_));
          state_ = kCommand;
        }
      }
      break;
    case kEepromRead:
      if (edge <= 12) {
        shift_address();
        if (edge == 12) {
          // The lowest address bit is dropped to get a word index, so address 0x006 reads word 3;
          // the mask keeps the index within the 256 words.
          data_ = eeprom_[(addr_ >> 1) & 0xFF];
          out_bit_ = 16;
        }
      } else {
        out_bit_--;
        if (edge == 28) bit_count_ = 0;
      }
      break;
    case kEepromWrite:
      if (edge <= 12) {
        shift_address();
      } else {
        shift_data_in();
        // Twelve address bits and sixteen data bits make 28 edges.
        if (edge == 28) {
          bit_count_ = 0;
          eeprom_[(addr_ >> 1) & 0xFF] = static_cast<uint16_t>(data_);
          state_ = kCommand;
        }
      }
      break;
    case kIgnore:
      // Swallows the 12 bits after command 6 so that they are not mistaken for a new command.
      if (edge == 12) {
        bit_count_ = 0;
        state_ = kCommand;
      }
      break;
    default:
      break;
  }
}

void Rtc9701::tick() {
  // Every step runs on every tick, not only when the field before it overflowed, so a value the
  // game wrote out of range (an hour of 0x24, 31 April, a minute of 0x5A) is brought back within
  // a second, as the chip's counters do.
  sec_ = bcd_increment(sec_);
  if (sec_ >= 0x60) {
    sec_ = 0;
    // A plain increment is enough, because the bcd_carry that follows repairs the digit.
    min_ = static_cast<uint8_t>(min_ + 1);
  }
  min_ = bcd_carry(min_);
  if (min_ >= 0x60) {
    min_ = 0;
    hour_ = static_cast<uint8_t>(hour_ + 1);
  }
  hour_ = bcd_carry(hour_);
  if (hour_ > 0x23) {
    hour_ = 0;
    day_ = static_cast<uint8_t>(day_ + 1);
    weekday_ = static_cast<uint8_t>(weekday_ << 1);
    // Saturday's 0x40 shifts to 0x80 and wraps to Sunday; an empty weekday is also set to Sunday.
    if (weekday_ == 0 || weekday_ > 0x40) weekday_ = 1;
  }
  day_ = bcd_carry(day_);
  const int month_index = from_bcd(month_) - 1;
  // A month outside 1 to 12 must not index the table and counts as 31 days long.
  const uint8_t length = month_index >= 0 && month_index < 12 ? kMonthLength[month_index] : 0x31;
  if (month_ == 0x02 && leap_year(year_)) {
    // In 2012, 0x28 advances to 0x29 and stays; the next day carries to 0x30 and becomes 1 March.
    if (day_ > 0x29) {
      day_ = 1;
      month_ = 0x03;
    }
  } else if (day_ > length) {
    day_ = 1;
    month_ = static_cast<uint8_t>(month_ + 1);
  }
  month_ = bcd_carry(month_);
  if (month_ > 0x12) {
    month_ = 1;
    year_ = static_cast<uint8_t>(year_ + 1);
  }
  year_ = bcd_carry(year_);
  // Year 0x99 steps to 0x9A, carries to 0xA0 and wraps to 0x00.
  if (year_ >= 0xA0) year_ = 0;
}

}  // namespace vx4k
