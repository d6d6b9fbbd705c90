// What the board offers its devices and what it asks of them, as narrow interfaces, so that a
// device library needs nothing of the board's.
#pragma once

#include <cstdint>

namespace vx4k {

// The blitter's register window (32-bit registers at offsets 0x00..0x54) and configuration port.
class BlitterPort {
 public:
  virtual uint32_t read(uint32_t offset, uint32_t mask) = 0;
  virtual void write(uint32_t offset, uint32_t data, uint32_t mask) = 0;
  virtual void config_write(uint8_t value) = 0;

 protected:
  ~BlitterPort() = default;
};

// The sound chip's byte ports 0..7.
class SoundPort {
 public:
  virtual void write(uint32_t port, uint8_t value) = 0;

 protected:
  ~SoundPort() = default;
};

}  // namespace vx4k
