/*
 * Builds one host around the small test machine on first use, with a set loaded and five frames
 * run, and copies that machine's state out so that two moments can be compared.
 */
#include "test_machine_host.h"

#include "frontend/host_state.h"
#include "fuzz_check.h"
#include "host_frames.h"

namespace vx4k::fuzz {

MachineSnapshot snapshot(const TestMachine& machine) {
  return {machine.frame, machine.accumulator, machine.input, machine.ram};
}

HostState& test_machine_host() {
  static HostState* host = [] {
    static const Adapter versions[2] = {test_machine_adapter("fuzz", false), test_machine_adapter("other", false)};
    static FrontendApp app{"fuzz", "Fuzz", "", versions, 2, "Version", "Choose"};
    auto* h = new HostState();
    prepare_host(*h, versions[0], scratch_folder() / "host");
    h->app = &app;
    char error[64] = "";
    FUZZ_CHECK(h->adapter.load_rom("set", error, sizeof error));
    // The second argument is 0 at first and then 0x9E3779B9, its later multiples wrapping at 32
    // bits.
    for (uint32_t i = 0; i < 5; ++i) run_host_frame(*h, i * 0x9E3779B9u);
    return h;
  }();
  return *host;
}

}  // namespace vx4k::fuzz
