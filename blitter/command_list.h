#pragma once
// The blitter's command list as the device's passes walk it: draws, uploads and clip changes,
// read word by word from the copy of main RAM taken at kick.

#include <cstdint>
#include <cstddef>

#include "base/memory_image.h"

namespace vx4k {

/// No list of real commands can be this long without running over the same words again: the
/// shortest command is two words and RAM holds 4 Mi words. A list that never ends is cut here
/// instead of hanging the emulation.
inline constexpr uint32_t kMaxListCommands = 4'194'304;

/// The word at byte address `addr` of an 8 MiB copy of main RAM in the RAM image layout.
inline uint16_t image_word(const uint16_t* image, uint32_t addr) { return image[((addr & 0x7FFFFFu) >> 1) ^ 3]; }

struct UploadHeader {
  uint32_t x, y, width, height;
  uint32_t data_addr;
};

/// Walks at most `max_commands` commands of a list from `addr`, reading words through `read` and
/// handing each command to `visit`: draw(words), upload(header) or set_clip(argument). A visitor
/// with an at(address) member learns where each command starts before it is handed over.
template <class Read, class Visitor>
void walk_list(uint32_t addr, Read&& read, Visitor&& visit, uint32_t max_commands = kMaxListCommands) {
  addr = physical_address(addr);
  for (uint32_t commands = 0; commands < max_commands; ++commands) {
    const uint16_t first = read(addr);
    const uint32_t op = first >> 12;
    if (op != 0x1 && op != 0x2 && op != 0xC) return;
    if constexpr (requires { visit.at(addr); }) visit.at(addr);
    switch (op) {
      case 0x1: {
        uint16_t words[10] = {first};
        for (uint32_t k = 1; k < 10; ++k) words[k] = read(addr + 2 * k);
        visit.draw(words);
        addr += 20;
        break;
      }
      case 0x2: {
        const UploadHeader u{read(addr + 8) & 0x1FFFu, read(addr + 10) & 0xFFFu, (read(addr + 12) & 0x1FFFu) + 1,
                             (read(addr + 14) & 0xFFFu) + 1, addr + 16};
        visit.upload(u);
        addr = u.data_addr + 2 * u.width * u.height;
        break;
      }
      default:
        visit.set_clip(read(addr + 2));
        addr += 4;
        break;
    }
  }
}

}  // namespace vx4k
