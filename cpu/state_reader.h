// Sequential reader over a saved-state blob. A section that does not fit in what remains is
// zero-filled and flags the error without advancing. Once a section has failed, every later
// section is zero-filled as well: reading on from the failed section's position would load the
// bytes meant for it into the next, smaller sections, so a cut blob would plant misaligned data
// instead of a clean reset state.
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
    if (error || size - position < bytes) {
      std::memset(target, 0, bytes);
      error = true;
      return;
    }
    std::memcpy(target, data + position, bytes);
    position += bytes;
  }
};

}  // namespace vx4k
