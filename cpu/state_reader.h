// Sequential reader over a saved-state blob. A section that does not fit in what remains is
// zero-filled and flags the error without advancing, so later sections still take their turn
// and a truncated blob never leaves stale data behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vx4k {

struct StateReader {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  bool error = false;

  void read(void* target, std::size_t bytes) {
    if (size - position < bytes) {
      std::memset(target, 0, bytes);
      error = true;
      return;
    }
    std::memcpy(target, data + position, bytes);
    position += bytes;
  }
};

}  // namespace vx4k
