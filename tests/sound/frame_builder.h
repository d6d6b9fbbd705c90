#pragma once
// Builds compact-header Layer II frames bit by bit, for tests that need exact control over the
// stream: short frames, garbage between frames, cuts at any bit, ROM images with phrases.

#include <algorithm>
#include <utility>
#include <cstdint>
#include <vector>

namespace vx4k::test {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) put_bit((value >> i) & 1);
    }
    void put_bit(bool bit) {
        if (size_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (size_ % 8));
        ++size_;
    }
    void pad_to_byte() {
        while (size_ % 8 != 0) put_bit(false);
    }
    uint32_t bit_size() const { return static_cast<uint32_t>(size_); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

/// A mono frame on allocation table 2: subband 0 carries 15-level samples, subband 1 grouped
/// 3-level samples, the rest nothing. `seed` varies the sample codes, `scale` the loudness
/// (scale factor index; 0 is the loudest).
struct TestFrame {
    int packets = 12;
    int fraction = 0;
    int table = 2;
    uint32_t seed = 1;
    int scale = 8;
    /// Kind 2 (16 kHz) or kind 6 (32 kHz).
    bool low_rates = true;
};

inline void append_frame(BitWriter& w, const TestFrame& f) {
    w.put(0xFFF, 12);
    w.put(f.low_rates ? 2 : 6, 3);
    w.put(0, 1);
    w.put(f.packets, 4);
    w.put(2, 2);  // 16 or 32 kHz
    w.put(f.fraction, 2);
    w.put(3, 2);  // single channel
    w.put(0, 2);
    w.put(f.table, 3);
    w.put(0, 1);
    if (f.table != 2) return;  // tables 5-7 code no subband; no other table is built here

    w.put(4, 4);  // subband 0: 15 levels
    w.put(1, 4);  // subband 1: 3 levels, grouped
    for (int sb = 2; sb < 8; ++sb) w.put(0, 3);
    w.put(0, 2);  // subband 0: three scale factors
    w.put(2, 2);  // subband 1: one scale factor
    w.put(f.scale, 6);
    w.put(f.scale + 1, 6);
    w.put(f.scale + 2, 6);
    w.put(f.scale, 6);

    uint32_t state = f.seed;
    auto next = [&state](uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % range;
    };
    const int blocks = std::min(3 * f.packets + f.fraction, 36);
    const int granules = (blocks + 2) / 3;
    for (int g = 0; g < granules; ++g) {
        for (int k = 0; k < 3; ++k) w.put(next(15), 4);
        w.put(next(27), 5);
    }
}

}  // namespace vx4k::test

namespace vx4k::test {

/// A sound ROM: phrase table at 0x000, sequence table at 0x400, data from 0x800 on.
class RomBuilder {
public:
    RomBuilder() : rom_(0x800, 0) {}

    uint32_t add_phrase(int index, const BitWriter& frames) {
        const auto address = static_cast<uint32_t>(rom_.size());
        set_entry(0x000, index, address);
        rom_.insert(rom_.end(), frames.bytes().begin(), frames.bytes().end());
        return address;
    }
    /// Points a phrase at any address, e.g. one with no frame.
    void set_phrase_address(int index, uint32_t address) { set_entry(0x000, index, address); }

    void set_sequence_address(int index, uint32_t address) { set_entry(0x400, index, address); }

    uint32_t add_sequence(int index, const std::vector<std::pair<uint8_t, uint8_t>>& commands) {
        const auto address = static_cast<uint32_t>(rom_.size());
        set_entry(0x400, index, address);
        for (const auto& [reg, value] : commands) {
            rom_.push_back(reg);
            rom_.push_back(value);
        }
        return address;
    }
    std::vector<uint8_t>& rom() { return rom_; }

private:
    void set_entry(uint32_t table, int index, uint32_t address) {
        const uint32_t at = table + 4 * index;
        rom_[at + 1] = static_cast<uint8_t>(address >> 16);
        rom_[at + 2] = static_cast<uint8_t>(address >> 8);
        rom_[at + 3] = static_cast<uint8_t>(address);
    }
    std::vector<uint8_t> rom_;
};

}  // namespace vx4k::test
