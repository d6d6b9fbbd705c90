// Little-endian fields of the board's state blob: appends to a byte list, reads through the
// processor core's StateReader (a field cut short reads as zero and sets its error flag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/emu_time.h"
#include "cpu/state_reader.h"

namespace vx4k {

inline void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void put_u16(std::vector<uint8_t>& out, uint16_t v) { put_le(out, v, 2); }
inline void put_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }
inline void put_u64(std::vector<uint8_t>& out, uint64_t v) { put_le(out, v, 8); }
inline void put_bytes(std::vector<uint8_t>& out, const uint8_t* data, size_t size) {
  out.insert(out.end(), data, data + size);
}
// Seconds (4 bytes) then attoseconds (8 bytes).
inline void put_time(std::vector<uint8_t>& out, EmuTime t) {
  put_u32(out, static_cast<uint32_t>(t.seconds));
  put_u64(out, static_cast<uint64_t>(t.attoseconds));
}

inline uint64_t get_le(StateReader& in, int bytes) {
  uint8_t raw[8] = {};
  in.read(raw, static_cast<size_t>(bytes));
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | raw[i];
  return value;
}
inline uint8_t get_u8(StateReader& in) { return static_cast<uint8_t>(get_le(in, 1)); }
inline uint16_t get_u16(StateReader& in) { return static_cast<uint16_t>(get_le(in, 2)); }
inline uint32_t get_u32(StateReader& in) { return static_cast<uint32_t>(get_le(in, 4)); }
inline uint64_t get_u64(StateReader& in) { return get_le(in, 8); }
// A time whose attoseconds are out of range reads as zero and flags the error.
inline EmuTime get_time(StateReader& in) {
  EmuTime t{static_cast<int32_t>(get_u32(in)), static_cast<int64_t>(get_u64(in))};
  if (t.attoseconds < 0 || t.attoseconds >= EmuTime::kAttosPerSecond || t.seconds > EmuTime::kNeverSeconds) {
    in.error = true;
    return EmuTime::zero();
  }
  return t;
}

}  // namespace vx4k
