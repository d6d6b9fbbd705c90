/*
 * Turns machine state into a flat little-endian blob and back. On the writing side every scalar
 * ends in put_le and every bulk copy in bytes, both appending to one vector, while streams to be
 * compressed wait in a separate list until take() splices them in. On the reading side the
 * fixed-width reads, bytes, pad and take_chunk first ask take(count) whether the data suffices,
 * and only then move the position. Fields carry no tags, so both sides must go through them in the
 * same order and widths.
 */
#include "base/state_io.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "base/zlib_stream.h"

namespace vx4k {

namespace {

// Arrays go through one copy on little-endian hosts, where memory order is the blob's order.
constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;

}  // namespace

void StateWriter::f64(const double& v) { u64(std::bit_cast<uint64_t>(v)); }

void StateWriter::time(const EmuTime& t) {
    u32(t.seconds);
    u64(t.attoseconds);
}

void StateWriter::f64s(std::span<const double> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        for (const double& v : values) f64(v);
    }
}

void StateWriter::i16s(std::span<const int16_t> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        // The sign survives the trip through unsigned: -2 is stored as FE FF, and the reader's
        // cast back to int16_t gives -2 again.
        for (int16_t v : values) u16(v);
    }
}

void StateWriter::u16s(std::span<const uint16_t> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        for (uint16_t v : values) u16(v);
    }
}

void StateWriter::bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void StateWriter::deflate_later(std::vector<uint8_t> raw, int length_width) {
    assert((length_width == 4 || length_width == 8) && "stream lengths are 32 or 64 bits");
    // An offset rather than a pointer marks the place, since later writes may reallocate bytes_.
    deferred_.push_back({bytes_.size(), std::move(raw), length_width});
}

// Compresses first, so the final size is known, then interleaves plain runs with streams. With 10
// plain bytes and a stream deferred at offset 4 that packs to 20 bytes behind a 4-byte length, the
// result is bytes 0-3, the length, the 20 bytes, then bytes 4-9: 34 in all.
std::vector<uint8_t> StateWriter::take() {
    if (deferred_.empty()) return std::move(bytes_);
    std::vector<std::vector<uint8_t>> packed;
    size_t total = bytes_.size();
    for (DeferredStream& stream : deferred_) {
        packed.push_back(zlib_pack_fast(stream.raw.data(), stream.raw.size()));
        // Frees each input once packed, so raw and packed copies of all streams are not held
        // together.
        stream.raw = {};
        total += size_t(stream.length_width) + packed.back().size();
    }
    StateWriter out;
    out.reserve(total);
    size_t from = 0;
    for (size_t i = 0; i < deferred_.size(); ++i) {
        const DeferredStream& stream = deferred_[i];
        // Two streams deferred at the same offset give an empty run here and keep their order.
        out.bytes(bytes_.data() + from, stream.at - from);
        out.put_le(packed[i].size(), stream.length_width);
        out.bytes(packed[i].data(), packed[i].size());
        from = stream.at;
    }
    out.bytes(bytes_.data() + from, bytes_.size() - from);
    bytes_ = {};
    deferred_.clear();
    return std::move(out.bytes_);
}

void StateWriter::pad_to(size_t offset) {
    assert(offset >= bytes_.size() && "chunk overflows its fixed size");
    bytes_.resize(offset, 0);
}

void StateWriter::put_le(uint64_t v, int width) {
    const size_t at = bytes_.size();
    bytes_.resize(at + width);
    for (int i = 0; i < width; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool StateReader::take(size_t count) {
    // pos_ never passes size_, so the subtraction cannot wrap, whereas pos_ + count could for a
    // huge count.
    if (count > size_ - pos_) {
        error_ = true;
        return false;
    }
    return true;
}

uint64_t StateReader::get_le(int width) {
    if (!take(width)) return 0;
    uint64_t v = 0;
    if (data_ != nullptr) {
        for (int i = 0; i < width; ++i) v |= uint64_t{data_[pos_ + i]} << (8 * i);
    }
    pos_ += width;
    return v;
}

void StateReader::f64(double& v) {
    uint64_t bits = 0;
    u64(bits);
    v = std::bit_cast<double>(bits);
}

void StateReader::time(EmuTime& t) {
    u32(t.seconds);
    u64(t.attoseconds);
    // A stored value with its top bit set arrives as negative attoseconds, hence the lower check.
    // Seconds equal to kNeverSeconds are still accepted.
    if (t.attoseconds < 0 || t.attoseconds >= EmuTime::kAttosPerSecond || t.seconds > EmuTime::kNeverSeconds) {
        set_error();
        t = EmuTime::zero();
    }
}

void StateReader::f64s(std::span<double> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        for (double& v : values) f64(v);
    }
}

void StateReader::i16s(std::span<int16_t> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        for (int16_t& v : values) u16(v);
    }
}

void StateReader::u16s(std::span<uint16_t> values) {
    if constexpr (kHostIsLittleEndian) {
        bytes(values.data(), values.size_bytes());
    } else {
        for (uint16_t& v : values) u16(v);
    }
}

void StateReader::bytes(void* out, size_t size) {
    if (size == 0) return;  // an empty field may come with no buffer at all
    if (!take(size)) {
        std::memset(out, 0, size);
        return;
    }
    if (data_ != nullptr) {
        std::memcpy(out, data_ + pos_, size);
    } else {
        std::memset(out, 0, size);
    }
    pos_ += size;
}

void StateReader::pad(size_t count) {
    if (take(count)) pos_ += count;
}

// The outer position passes the whole chunk whatever the body reads, so an unread tail is skipped.
// A chunk that does not fit yields a null reader of full size, whose fields read as zeros.
StateReader StateReader::take_chunk(size_t size) {
    if (!take(size)) return StateReader(nullptr, size);
    StateReader part(data_ == nullptr ? nullptr : data_ + pos_, size);
    pos_ += size;
    return part;
}

}  // namespace vx4k
