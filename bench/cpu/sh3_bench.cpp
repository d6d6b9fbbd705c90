// Interpreter speed in guest MIPS on CPU-bound kernels, with the same kernels run under
// qemu-sh4eb (a JIT, the speed-of-light anchor) in the same run. The guest instruction count of
// every measured run comes from the core's own counter: qemu runs the identical kernel code, so
// its MIPS are the core's count over qemu's time (minus qemu's start-up, measured with zero
// iterations). Times are CPU times (the core's thread, qemu's process), so other load on a
// shared machine does not distort the comparison.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/cpu/kernels/qemu_run.h"
#include "tests/support/sh/sh_test_bus.h"

extern "C" {
#include "bench/cpu/kernels/kernels.h"
}

namespace vx4k {
namespace {

using test::ShTestBus;

struct Kernel {
  const char* name;
  unsigned id;
  unsigned core_iterations;  // one interpreter measurement
  unsigned qemu_iterations;  // one qemu measurement (long enough to dwarf its start-up)
};

const Kernel kKernels[] = {
    {"particles", KERNEL_PARTICLES, 400, 20000},
    {"crc32", KERNEL_CRC32, 300, 12000},
    {"quicksort", KERNEL_QUICKSORT, 2, 80},
};

std::map<std::string, double> core_mips, qemu_mips;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct CoreRun {
  uint64_t instructions;
  uint32_t checksum;
};

// Runs one kernel on the core; only the execution is timed (`seconds`).
CoreRun run_core(const Kernel& k, unsigned iterations, double* seconds = nullptr) {
  static const std::vector<uint8_t> image = test::read_sh_image(VX4K_KERNEL_IMAGE);
  static const auto bus = std::make_unique<ShTestBus>();
  static const auto cpu = std::make_unique<Sh3Cpu>(bus->handlers());
  if (image.empty()) {
    std::fprintf(stderr, "cannot read %s\n", VX4K_KERNEL_IMAGE);
    std::exit(1);
  }
  bus->poke32(0x0C7F0000, k.id);
  bus->poke32(0x0C7F0004, iterations);
  const double start = thread_seconds();
  const test::ShRunResult r = test::run_sh_image(*cpu, *bus, image, ~uint64_t{0} >> 1);
  if (seconds) *seconds += thread_seconds() - start;
  return {r.instructions, r.exit_code};
}

double run_qemu_seconds(const Kernel& k, unsigned iterations) {
  const double seconds = bench::run_qemu_seconds(VX4K_KERNEL_QEMU, k.id, iterations);
  if (seconds < 0) {
    std::fprintf(stderr, "qemu-sh4eb failed on kernel %s\n", k.name);
    std::exit(1);
  }
  return seconds;
}

void BM_Interpreter(benchmark::State& state, const Kernel& k) {
  uint64_t instructions = 0;
  double seconds = 0;
  for (auto _ : state) {
    const CoreRun r = run_core(k, k.core_iterations, &seconds);
    instructions += r.instructions;
    benchmark::DoNotOptimize(r.checksum);
  }
  state.counters["MIPS"] = benchmark::Counter(static_cast<double>(instructions) / 1e6, benchmark::Counter::kIsRate);
  core_mips[k.name] = static_cast<double>(instructions) / seconds / 1e6;
}

void BM_Qemu(benchmark::State& state, const Kernel& k) {
  static std::map<std::string, uint64_t> counted;
  if (!counted.count(k.name))
    counted[k.name] = run_core(k, k.qemu_iterations).instructions - run_core(k, 0).instructions;
  const uint64_t instructions = counted[k.name];
  double seconds = 0;
  for (auto _ : state) {
    const double t = run_qemu_seconds(k, k.qemu_iterations) - run_qemu_seconds(k, 0);
    state.SetIterationTime(t);
    seconds += t;
  }
  const double total = static_cast<double>(instructions) * static_cast<double>(state.iterations());
  state.counters["MIPS"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
  qemu_mips[k.name] = total / seconds / 1e6;
}

void register_all() {
  for (const Kernel& k : kKernels) {
    benchmark::RegisterBenchmark((std::string("Interpreter/") + k.name).c_str(), BM_Interpreter, k)
        ->Unit(benchmark::kMillisecond);
  }
  for (const Kernel& k : kKernels) {
    benchmark::RegisterBenchmark((std::string("Qemu/") + k.name).c_str(), BM_Qemu, k)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace vx4k

int main(int argc, char** argv) {
  vx4k::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-12s %12s %12s %10s\n", "kernel", "core MIPS", "qemu MIPS", "qemu/core");
  for (const auto& [name, core] : vx4k::core_mips) {
    const auto q = vx4k::qemu_mips.find(name);
    if (q == vx4k::qemu_mips.end())
      std::printf("%-12s %12.1f %12s %10s\n", name.c_str(), core, "-", "-");
    else
      std::printf("%-12s %12.1f %12.1f %10.1f\n", name.c_str(), core, q->second, q->second / core);
  }
  return 0;
}
