#pragma once
// Little-endian byte writer and reader for machine state blobs.
//
// Both have the same methods, each taking a reference to the field it stores or fills, so a
// device lists its state once, in one function template that runs in both directions:
//
//     template <class Io>
//     void Device::serialize(Io& io) {
//         io.u32(counter_);
//         io.time(deadline_);
//         if constexpr (Io::kReading) {
//             if (counter_ > kLimit) io.set_error();  // load-time checks go here
//         }
//     }
//
// The reader never throws and never reads past its data: a field that does not fit in the
// remaining bytes is zero-filled, the position stays where it was and the error flag is set.
// Reading goes on after an error, so every field of every later section still gets a defined
// value, and the caller checks `error()` once at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/emu_time.h"

namespace vx4k {

/// What the fixed-width methods take: integers, flags and enumerations. The method's name gives
/// the width in the blob, whatever the field's own width: wider values are cut to it, narrower
/// fields take the low bits of what is read.
template <class T>
concept StateScalar = std::is_integral_v<T> || std::is_enum_v<T>;

class StateWriter {
public:
    static constexpr bool kReading = false;
    static constexpr bool is_reading() { return kReading; }

    template <StateScalar T>
    void u8(const T& v) { put_le(static_cast<uint64_t>(v), 1); }
    template <StateScalar T>
    void u16(const T& v) { put_le(static_cast<uint64_t>(v), 2); }
    template <StateScalar T>
    void u32(const T& v) { put_le(static_cast<uint64_t>(v), 4); }
    template <StateScalar T>
    void u64(const T& v) { put_le(static_cast<uint64_t>(v), 8); }
    /// Stores the IEEE-754 bit pattern, so a restored value is identical, not just close.
    void f64(const double& v);
    /// Seconds (4 bytes) then attoseconds (8 bytes).
    void time(const EmuTime& t);
    void f64s(std::span<const double> values);
    void i16s(std::span<const int16_t> values);
    void u16s(std::span<const uint16_t> values);
    void bytes(const void* data, size_t size);
    /// `count` unused bytes, stored as zeros.
    void pad(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    /// A section of a fixed size: `body` (called with this writer) stores at most `size` bytes,
    /// and zeros fill the rest.
    template <class Body>
    void chunk(size_t size, Body&& body) {
        const size_t start = bytes_.size();
        body(*this);
        pad_to(start + size);
    }

    /// A zlib stream of `raw` as compress2 makes it at level 1, behind its length in
    /// `length_width` bytes (4 or 8); a compression that fails stores length 0 and no bytes. The
    /// compression waits for take(), so a writer filled on the emulation thread in the time of a
    /// copy can be finished on another thread.
    void deflate_later(std::vector<uint8_t> raw, int length_width);

    /// A writer never fails; loops shared with the reader may still ask.
    bool error() const { return false; }

    /// Empties the writer but keeps its memory, so a writer reused for every snapshot does not
    /// pay for fresh pages each time.
    void clear() {
        bytes_.clear();
        deferred_.clear();
    }
    void reserve(size_t size) { bytes_.reserve(size); }

    /// The bytes written so far, leaving out the streams still to be compressed.
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& data() const { return bytes_; }
    /// The whole blob, with every deferred stream compressed in its place.
    std::vector<uint8_t> take();

private:
    struct DeferredStream {
        size_t at;  // where in bytes_ its length and data go
        std::vector<uint8_t> raw;
        int length_width;
    };

    void put_le(uint64_t v, int width);
    void pad_to(size_t offset);
    std::vector<uint8_t> bytes_;
    std::vector<DeferredStream> deferred_;
};

class StateReader {
public:
    static constexpr bool kReading = true;
    static constexpr bool is_reading() { return kReading; }

    /// Reads `size` bytes at `data`; a null `data` reads as `size` zero bytes.
    StateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <StateScalar T>
    void u8(T& v) { v = static_cast<T>(get_le(1)); }
    template <StateScalar T>
    void u16(T& v) { v = static_cast<T>(get_le(2)); }
    template <StateScalar T>
    void u32(T& v) { v = static_cast<T>(get_le(4)); }
    template <StateScalar T>
    void u64(T& v) { v = static_cast<T>(get_le(8)); }
    void f64(double& v);
    /// A time whose fields are out of range reads as zero and flags the error.
    void time(EmuTime& t);
    void f64s(std::span<double> values);
    void i16s(std::span<int16_t> values);
    void u16s(std::span<uint16_t> values);
    void bytes(void* out, size_t size);
    /// Skips `count` unused bytes.
    void pad(size_t count);
    /// Hands the next `size` bytes to `body` as a reader of their own. A chunk cut short reads
    /// as zeros and sets this reader's error flag; the position then stays unchanged.
    template <class Body>
    void chunk(size_t size, Body&& body) {
        StateReader part = take_chunk(size);
        body(part);
    }

    /// Marks the data as unusable, e.g. a value out of its valid range.
    void set_error() { error_ = true; }
    bool error() const { return error_; }
    size_t position() const { return pos_; }
    size_t remaining() const { return size_ - pos_; }

private:
    uint64_t get_le(int width);
    bool take(size_t count);
    StateReader take_chunk(size_t size);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool error_ = false;
};

}  // namespace vx4k
