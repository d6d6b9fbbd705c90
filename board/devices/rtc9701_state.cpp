/*
 * Saves the serial fields, EEPROM words and clock registers in a fixed order and loads them in the
 * same order, so a change to one method needs the same change in the other.
 */
#include "board/devices/rtc9701.h"

namespace vx4k {

void Rtc9701::save_state(StateWriter& w) const {
  for (uint32_t v : {di_, select_, uint32_t{0}, state_, bit_count_, cmd_, addr_bits_, addr_, data_, out_bit_}) w.u32(v);
  for (uint16_t word : eeprom_) w.u16(word);
  for (uint8_t v : {sec_, min_, hour_, day_, weekday_, month_, year_}) w.u8(v);
}

void Rtc9701::load_state(StateReader& r) {
  di_ = r.u32();
  select_ = r.u32();
  // Skips the zero written in this place, keeping later fields aligned.
  r.u32();  // reserved
  state_ = r.u32();
  bit_count_ = r.u32();
  cmd_ = r.u32();
  addr_bits_ = r.u32();
  addr_ = r.u32();
  data_ = r.u32();
  out_bit_ = r.u32();
  for (uint16_t& word : eeprom_) word = r.u16();
  for (uint8_t* v : {&sec_, &min_, &hour_, &day_, &weekday_, &month_, &year_}) *v = r.u8();
}

}  // namespace vx4k
