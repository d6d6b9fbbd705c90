#pragma once
// A board stand-in for device tests: main RAM in the board's image layout, a command-list
// builder, and a busy timer that records how it was armed.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blitter/ep1c12.h"

namespace vx4k::test {

/// Sets or unsets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// Main RAM with a cursor for writing a command list word by word.
class ListRam {
public:
    ListRam() : words_(ep1c12_device::kRamSize / 8) {}
    const uint64_t* image() const { return words_.data(); }

    void put(uint32_t addr, uint16_t value) {
        uint64_t& w = words_[(addr & ep1c12_device::kRamMask) >> 3];
        const int shift = 48 - 16 * int((addr >> 1) & 3);
        w = (w & ~(uint64_t{0xFFFF} << shift)) | (uint64_t{value} << shift);
    }

    /// Starts a new list at `addr`.
    ListRam& at(uint32_t addr) {
        cursor_ = addr;
        return *this;
    }
    ListRam& word(uint16_t value) {
        put(cursor_, value);
        cursor_ += 2;
        return *this;
    }
    ListRam& draw(uint16_t op, uint16_t alphas, int src_x, int src_y, int dst_x, int dst_y,
                  int width, int height, uint16_t tint_r = 32 << 2,
                  uint16_t tint_gb = (32 << 10) | (32 << 2)) {
        return word(uint16_t(0x1000 | op)).word(alphas).word(uint16_t(src_x)).word(uint16_t(src_y))
            .word(uint16_t(dst_x)).word(uint16_t(dst_y)).word(uint16_t(width - 1))
            .word(uint16_t(height - 1)).word(tint_r).word(tint_gb);
    }
    /// An upload whose pixel i (row-major) is pixel(i).
    template <class F>
    ListRam& upload(int x, int y, int width, int height, F&& pixel) {
        word(0x2000).word(0).word(0).word(0).word(uint16_t(x)).word(uint16_t(y))
            .word(uint16_t(width - 1)).word(uint16_t(height - 1));
        for (int i = 0; i < width * height; ++i) word(pixel(i));
        return *this;
    }
    ListRam& clip(uint16_t arg) { return word(0xC000).word(arg); }
    ListRam& end() { return word(0x0000); }

private:
    std::vector<uint64_t> words_;
    uint32_t cursor_ = 0;
};

/// A device wired to a recording busy timer and a fixed DIP value.
struct BlitterRig {
    ListRam ram;
    std::vector<uint64_t> armed;
    uint8_t dip = 0;
    std::unique_ptr<ep1c12_device> device;

    BlitterRig() {
        device = std::make_unique<ep1c12_device>();
        device->connect({[this](uint64_t ns) { armed.push_back(ns); }, [this] { return dip; }});
        device->reset(ram.image());
    }

    void write(uint32_t offset, uint32_t value) { device->reg_write(offset, value, 0xFFFFFFFF); }
    /// Kicks the list at `addr` with clip origin (cx, cy) and returns its busy duration.
    uint64_t kick(uint32_t addr, uint32_t cx = 100, uint32_t cy = 100) {
        write(0x40, cx);
        write(0x44, cy);
        write(0x08, addr);
        write(0x04, 1);
        return device->last_busy_duration();
    }
    uint32_t pixel(int x, int y) {
        device->wait_idle();
        return device->video_ram()[size_t(y) * kVramWidth + size_t(x)];
    }
};

}  // namespace vx4k::test
