#pragma once
// The host around the persistence tests' small machine, for the targets that feed files to the
// host's own loaders: a data folder in the scratch folder, a loaded game, and a snapshot of the
// machine to tell whether a refused file changed anything.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "frontend/host_state.h"
#include "test_machine.h"

namespace vx4k::fuzz {

struct MachineSnapshot {
  uint32_t frame = 0;
  uint32_t accumulator = 0;
  uint32_t input = 0;
  std::vector<uint8_t> ram;
  bool operator==(const MachineSnapshot&) const = default;
};

MachineSnapshot snapshot(const TestMachine& machine);

// One host for the whole run; the machine runs a few frames first so that its state is not the
// power-on one. Id "fuzz", title "Test Machine"; the app's second version has id "other".
HostState& test_machine_host();

}  // namespace vx4k::fuzz
