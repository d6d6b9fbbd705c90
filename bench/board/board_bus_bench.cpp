// Guest MIPS of the same RAM-heavy kernel on the core's plain test bus and on the board: the
// difference is what the board's bus and scheduler cost on RAM and ROM accesses.
#include <benchmark/benchmark.h>

#include "tests/board/board_rig.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k {
namespace {

constexpr uint32_t kEntry = 0x8C000000;

void count_mips(benchmark::State& state, uint64_t instructions) {
  state.counters["MIPS"] = benchmark::Counter(static_cast<double>(instructions) / 1e6, benchmark::Counter::kIsRate);
}

void BM_KernelOnTestBus(benchmark::State& state) {
  test::ShTestBus bus;
  Sh3Cpu cpu(bus.handlers());
  bus.load(test::ShTestBus::kRamBase, test::read_sh_image(RAM_KERNEL));
  bus.attach(cpu);
  cpu.reset();
  cpu.state().pc = kEntry;
  const uint64_t before = cpu.interp_steps();
  for (auto _ : state) {
    // One slice of the board's length: 1/60 s at 102.4 MHz.
    cpu.state().icount = 1'706'666;
    cpu.execute();
  }
  count_mips(state, cpu.interp_steps() - before);
}
BENCHMARK(BM_KernelOnTestBus)->Unit(benchmark::kMillisecond);

void BM_KernelOnBoard(benchmark::State& state) {
  test::BoardRig rig;
  rig.load_ram(BoardBus::kRamBase, test::read_sh_image(RAM_KERNEL));
  rig.cpu->set_fetch_window(0, {0, BoardBus::kRomSize, rig.program.data()});
  rig.cpu->set_fetch_window(1, {BoardBus::kRamBase, BoardBus::kRamSize, rig.bus.main_ram().data()});
  rig.cpu->state().pc = kEntry;
  const uint64_t before = rig.cpu->interp_steps();
  for (auto _ : state) rig.scheduler.timeslice();
  count_mips(state, rig.cpu->interp_steps() - before);
}
BENCHMARK(BM_KernelOnBoard)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx4k

BENCHMARK_MAIN();
