#pragma once
// The real board on the test cartridge, for the targets that feed bytes to the board's own
// loaders: loaded once per process through the adapter (on the interpreter), run past its boot
// with one save made, so its NAND, EEPROM, RAM and video RAM all hold something.
#include <cstdint>
#include <vector>

#include "board/board.h"

namespace vx4k::fuzz {

Board& cartridge_board();

// The machine's whole state as the board saves it: what a refused input must leave unchanged.
std::vector<uint8_t> machine_state(Board& board);

}  // namespace vx4k::fuzz
