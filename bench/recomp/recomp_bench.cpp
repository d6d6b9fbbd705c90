// Translated code against the interpreter and against qemu-sh4eb on the core's CPU-bound guest
// kernels, and the cost of compiling module text.
//
// MIPS are guest instructions per CPU second (the machine is shared with other work, so wall
// time would measure that too). Instructions are counted by interpreted runs. The emulator runs
// the same kernel code as a Linux program; its CPU time comes from the kernel's accounting of
// child processes, minus a run with zero iterations for its start-up, and its instruction count
// is the per-iteration count of the interpreted runs scaled to its longer runs.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "bench/cpu/kernels/qemu_run.h"
#include "recomp/templates.h"
#include "tests/recomp/recomp_fixture.h"

namespace vx4k::test {
namespace {

constexpr int kFrameCycles = 1705984;  // one frame at 102.4 MHz

struct Kernel {
  const char* name;
  uint32_t id;
  uint32_t iterations;       // one measured run here
  uint32_t qemu_iterations;  // one emulator run (long enough to dwarf its start-up)
};

const Kernel kKernels[] = {
    {"particles", kKernelParticles, 400, 20000},
    {"crc32", kKernelCrc32, 300, 12000},
    {"quicksort", kKernelQuicksort, 2, 80},
};

const std::vector<uint8_t>& kernel_image() {
  static const std::vector<uint8_t> image = read_sh_image(KERNELS_IMAGE);
  return image;
}

void run_to_exit(Machine& m) {
  while (!m.bus.exited) m.run(kFrameCycles, kFrameCycles);
}

uint64_t instructions(const Kernel& k, uint32_t iterations) {
  static std::map<std::pair<uint32_t, uint32_t>, uint64_t> cache;
  auto [it, fresh] = cache.try_emplace({k.id, iterations}, 0);
  if (fresh) {
    Machine m(false);
    m.start_kernel(kernel_image(), k.id, iterations);
    run_to_exit(m);
    it->second = m.cpu.interp_steps();
  }
  return it->second;
}

void run_iterations(benchmark::State& state, Machine& m, const Kernel& k) {
  for (auto _ : state) {
    m.start_kernel(kernel_image(), k.id, k.iterations);
    run_to_exit(m);
  }
  state.counters["MIPS"] = benchmark::Counter(
      static_cast<double>(instructions(k, k.iterations)) * static_cast<double>(state.iterations()) / 1e6,
      benchmark::Counter::kIsRate);
}

void BM_Interpreter(benchmark::State& state, const Kernel& k) {
  Machine m(false);
  run_iterations(state, m, k);
}

void BM_Translated(benchmark::State& state, const Kernel& k) {
  Machine m(true);
  std::string error;
  m.start_kernel(kernel_image(), k.id, k.iterations);
  m.recompiler->pretranslate({m.s().pc}, error);
  run_to_exit(m);  // translates everything the kernel reaches
  const uint64_t native_before = m.cpu.native_cycles();
  const uint64_t interp_before = m.cpu.interp_cycles();
  run_iterations(state, m, k);
  const double native = static_cast<double>(m.cpu.native_cycles() - native_before);
  const double interp = static_cast<double>(m.cpu.interp_cycles() - interp_before);
  state.counters["native%"] = native * 100 / (native + interp);
  state.counters["compile_ms"] = m.recompiler->counters().compile_ms;
}

double run_qemu_seconds(const Kernel& k, uint32_t iterations) {
  return bench::run_qemu_seconds(KERNELS_QEMU, k.id, iterations);
}

void BM_Qemu(benchmark::State& state, const Kernel& k) {
  const uint64_t base = instructions(k, 0);
  const double per_iteration = static_cast<double>(instructions(k, k.iterations) - base) / k.iterations;
  const double count = per_iteration * k.qemu_iterations;
  for (auto _ : state) {
    const double run = run_qemu_seconds(k, k.qemu_iterations);
    const double start_up = run_qemu_seconds(k, 0);
    if (run < 0 || start_up < 0) {
      state.SkipWithError("qemu-sh4eb failed");
      return;
    }
    state.SetIterationTime(std::max(run - start_up, 1e-3));
  }
  state.counters["MIPS"] =
      benchmark::Counter(count * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A module of `blocks` random translated instructions, with a conditional branch every eighth.
// Times are CPU time of this thread.
void BM_CompileModule(benchmark::State& state) {
  const int blocks = static_cast<int>(state.range(0));
  Machine m(true);
  std::mt19937 rng(7);
  std::vector<uint16_t> plain;
  for (uint32_t op = 0; op < 65536; ++op)
    if (!template_for(key_table()[op]).untranslatable && classify(static_cast<uint16_t>(op)).kind == BranchKind::Plain)
      plain.push_back(static_cast<uint16_t>(op));
  const uint32_t base = 0x8C100000u;
  for (int i = 0; i < blocks; ++i) {
    const uint16_t op = i % 8 == 7 ? static_cast<uint16_t>(0x8900 | (rng() % 0x40)) : plain[rng() % plain.size()];
    m.code(base + 2 * i, {op});
  }
  // Branch targets may overshoot the end: give them somewhere to stop.
  for (int i = 0; i < 128; ++i) m.code(base + 2 * (blocks + i), {0x001B});
  double emit_seconds = 0, compile_seconds = 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    m.recompiler->attach(m.memory());
    TranslationJob job;
    const double t0 = thread_cpu_seconds();
    m.recompiler->build_module({base}, job);
    const double t1 = thread_cpu_seconds();
    compile_module(job);
    const double t2 = thread_cpu_seconds();
    if (!job.error.empty()) {
      state.SkipWithError(job.error.c_str());
      return;
    }
    m.recompiler->install(job);
    entries = job.entries.size();
    emit_seconds += t1 - t0;
    compile_seconds += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["compile_ms_per_1000"] = compile_seconds / n * 1e3 / static_cast<double>(entries) * 1000;
  state.counters["emit_us_per_block"] = emit_seconds / n * 1e6 / static_cast<double>(entries);
}

}  // namespace
}  // namespace vx4k::test

using namespace vx4k::test;

int main(int argc, char** argv) {
  for (const Kernel& k : kKernels) {
    const std::string name = k.name;
    benchmark::RegisterBenchmark(("Interpreter/" + name).c_str(), BM_Interpreter, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Translated/" + name).c_str(), BM_Translated, k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Qemu/" + name).c_str(), BM_Qemu, k)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("CompileModule", BM_CompileModule)
      ->Arg(1000)
      ->Arg(5000)
      ->Arg(20000)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
