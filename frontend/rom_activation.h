#pragma once
#include <string>

namespace vx4k {

struct HostState;

// Saves the NVRAM of the title being left and shuts it down, then loads the ROM at `path` and the
// NVRAM file of the title it holds. False (with the reason as the status text) when nothing loaded.
bool activate_rom(HostState& h, const std::string& path);

// The current version's start: its unplayable reason as the status text, or the activation of its
// ROM path, or a status text that asks for a ROM.
void activate_current_rom(HostState& h);

}  // namespace vx4k
