// Which ROM set each version uses: the states the version pages show, the ROM browser, the search
// for a set at start-up, offering a picked or dropped path, and switching versions.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/host_state.h"
#include "frontend/rom_activation.h"

namespace vx4k {

enum RomState { kRomReady = 1, kRomNotSet = 2, kRomNotUsable = 3, kRomNotPlayable = 4 };

// What the version pages show of one version: its ROM state and, from its profile, the card's
// accent, maker and year.
struct VersionRom {
  int state = kRomNotSet;
  std::string text;  // why it is not ready, or the warning of a ready set that is not the known dump
  uint32_t accent = 0;
  std::string manufacturer;
  std::string year;
};

// Recomputes every version's state: the current version's path is copied into its slot first, and
// the others' sets are checked by their adapters. Their profiles are read again too.
void refresh_rom_states(HostState& h);

// The version chosen in the version selection: switched to at once, or after a question when a
// game runs; the main page follows.
void choose_version(HostState& h, int index);

// The error page's text for a set that cannot be used: the file, why, and the name expected.
std::string rom_error_text(const std::string& file, const std::string& reason, const std::string& rom_name);

// The ROM browser page and its listing.
void page_rom_browser(HostState& h);
void free_browser(HostState& h);
// A path picked in the browser or dropped on the window, for the browser's target version.
void offer_rom_path(HostState& h, const std::string& path);
// Completes a version's empty or stale ROM path from the usual places.
void find_rom(HostState& h, int version, std::string& path);

}  // namespace vx4k
