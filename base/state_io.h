#pragma once
// Little-endian byte writer and reader for machine state blobs.
//
// The reader never throws and never reads past its data: a field that does not fit in the
// remaining bytes is zero-filled, the position stays where it was and the error flag is set.
// Reading goes on after an error, so every field of every later section still gets a defined
// value, and the caller checks `error()` once at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "base/emu_time.h"

namespace vx4k {

class StateWriter {
public:
    void u8(uint8_t v) { bytes_.push_back(v); }
    void u16(uint16_t v) { put_le(v, 2); }
    void u32(uint32_t v) { put_le(v, 4); }
    void u64(uint64_t v) { put_le(v, 8); }
    /// Stores the IEEE-754 bit pattern, so a restored value is identical, not just close.
    void f64(double v);
    void f64s(std::span<const double> values);
    void i16s(std::span<const int16_t> values);
    void bytes(const void* data, size_t size);
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    /// Zero-fills up to `offset`, which closes a fixed-size chunk that began earlier.
    void pad_to(size_t offset);

    /// Empties the writer but keeps its memory, so a writer reused for every snapshot does not
    /// pay for fresh pages each time.
    void clear() { bytes_.clear(); }
    void reserve(size_t size) { bytes_.reserve(size); }

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& data() const { return bytes_; }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    void put_le(uint64_t v, int width);
    std::vector<uint8_t> bytes_;
};

class StateReader {
public:
    /// Reads `size` bytes at `data`; a null `data` reads as `size` zero bytes.
    StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8() { return static_cast<uint8_t>(get_le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get_le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get_le(4)); }
    uint64_t u64() { return get_le(8); }
    double f64();
    void f64s(std::span<double> values);
    void i16s(std::span<int16_t> values);
    void bytes(void* out, size_t size);
    void skip(size_t count);
    /// Takes the next `size` bytes as a chunk of their own. A chunk cut short reads as zeros
    /// and sets this reader's error flag; the position then stays unchanged.
    StateReader chunk(size_t size);

    /// Marks the data as unusable, e.g. a value out of its valid range.
    void set_error() { error_ = true; }
    bool error() const { return error_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    uint64_t get_le(int width);
    bool take(size_t count);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool error_ = false;
};

/// Emulated time as seconds (4 bytes) then attoseconds (8 bytes).
inline void put_time(StateWriter& w, EmuTime t) {
    w.u32(static_cast<uint32_t>(t.seconds));
    w.u64(static_cast<uint64_t>(t.attoseconds));
}
/// A time whose fields are out of range reads as zero and flags the error.
inline EmuTime get_time(StateReader& r) {
    EmuTime t{static_cast<int32_t>(r.u32()), static_cast<int64_t>(r.u64())};
    if (t.attoseconds < 0 || t.attoseconds >= EmuTime::kAttosPerSecond || t.seconds > EmuTime::kNeverSeconds) {
        r.set_error();
        return EmuTime::zero();
    }
    return t;
}

}  // namespace vx4k
