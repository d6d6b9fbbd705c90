#pragma once
#include <functional>
#include <string>

namespace vx4k {

struct HostState;

// Saves the NVRAM of the title being left, then loads the ROM at `path` in its place and the NVRAM
// file of the title it holds. False (with the reason as the status text) when the set did not load:
// the title loaded before, if any, is then still loaded and a ready game stays ready. An empty path
// shuts the title down.
bool activate_rom(HostState& h, const std::string& path);

// The current version's start: its unplayable reason as the status text, or the activation of its
// ROM path, or a status text that asks for a ROM.
void activate_current_rom(HostState& h);

// Ends the current version and makes `index` the current one, with its record, profile, settings
// and ROM.
void switch_version(HostState& h, int index);

// The version to start on: the remembered one when its set is usable, else the first other one
// (in order) whose set is, else the remembered one still. `usable` is asked lazily, in that order.
int start_version(int remembered, int count, const std::function<bool(int)>& usable);

// At start, when the remembered version has no usable set and another one has (found by the
// search or stored), that one becomes the current version. Not when the command line named the
// version or its ROM: the user asked for that one.
void start_on_usable_version(HostState& h);

}  // namespace vx4k
