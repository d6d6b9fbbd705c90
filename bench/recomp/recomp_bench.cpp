// Translated code against the interpreter and against a user-mode SH-4 emulator on the same
// CPU-bound guest kernels, and the cost of compiling module text.
//
// MIPS counters are guest instructions per CPU second (the machine is shared with other work,
// so wall time would measure that too). Instructions are counted by interpreted runs of the
// 1- and 200-round images; every round of a kernel does the same work, which gives the count
// of the 2,000-round build the emulator runs. The emulator's CPU time (user and system, from
// the kernel's accounting) is taken over a long and a short run, so its start-up cancels.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <map>
#include <random>

#include "recomp/templates.h"
#include "tests/recomp/recomp_fixture.h"

extern char** environ;

namespace vx4k::test {
namespace {

constexpr int kFrameCycles = 1705984;  // one frame at 102.4 MHz

struct Kernel {
  const char* short_image;  // 1 round
  const char* long_image;   // 200 rounds
  const char* short_elf;
  const char* emulator_long_elf;  // 2,000 rounds
};

const std::map<std::string, Kernel> kKernels = {
    {"crc", {CRC_1_IMAGE, CRC_200_IMAGE, CRC_1_ELF, CRC_2000_ELF}},
    {"sieve", {SIEVE_1_IMAGE, SIEVE_200_IMAGE, SIEVE_1_ELF, SIEVE_2000_ELF}},
    {"matmul", {MATMUL_1_IMAGE, MATMUL_200_IMAGE, MATMUL_1_ELF, MATMUL_2000_ELF}},
    {"sort", {SORT_1_IMAGE, SORT_200_IMAGE, SORT_1_ELF, SORT_2000_ELF}},
};

void start(Machine& m, const std::vector<uint8_t>& image) {
  m.bus.exited = false;
  m.bus.load(ShTestBus::kRamBase, image);
  m.cpu.reset();
  m.s().pc = 0x8C000000u;
}

void run_to_exit(Machine& m) {
  while (!m.bus.exited) m.run(kFrameCycles, kFrameCycles);
}

uint64_t instructions(const char* image_path) {
  static std::map<std::string, uint64_t> cache;
  auto [it, fresh] = cache.try_emplace(image_path, 0);
  if (fresh) {
    Machine m(false);
    start(m, read_sh_image(image_path));
    run_to_exit(m);
    it->second = m.cpu.interp_steps();
  }
  return it->second;
}

void report(benchmark::State& state, uint64_t count) {
  state.counters["MIPS"] = benchmark::Counter(static_cast<double>(count) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
}

void run_iterations(benchmark::State& state, Machine& m, const std::vector<uint8_t>& image) {
  for (auto _ : state) {
    start(m, image);
    run_to_exit(m);
  }
}

void BM_Interpreter(benchmark::State& state, const std::string& name) {
  const Kernel& k = kKernels.at(name);
  const auto image = read_sh_image(k.long_image);
  const uint64_t count = instructions(k.long_image);
  Machine m(false);
  run_iterations(state, m, image);
  report(state, count);
}

void BM_Translated(benchmark::State& state, const std::string& name) {
  const Kernel& k = kKernels.at(name);
  const auto image = read_sh_image(k.long_image);
  const uint64_t count = instructions(k.long_image);
  Machine m(true);
  std::string error;
  start(m, image);
  m.recompiler->pretranslate({m.s().pc}, error);
  run_to_exit(m);  // translates everything the kernel reaches
  const uint64_t native_before = m.cpu.native_cycles();
  const uint64_t interp_before = m.cpu.interp_cycles();
  run_iterations(state, m, image);
  const double native = static_cast<double>(m.cpu.native_cycles() - native_before);
  const double interp = static_cast<double>(m.cpu.interp_cycles() - interp_before);
  report(state, count);
  state.counters["native%"] = native * 100 / (native + interp);
  state.counters["compile_ms"] = m.recompiler->counters().compile_ms;
}

double run_process_cpu_seconds(const char* program, const char* elf) {
  pid_t pid;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(elf), nullptr};
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_UserModeEmulator(benchmark::State& state, const std::string& name) {
  const Kernel& k = kKernels.at(name);
  const uint64_t one = instructions(k.short_image);
  const uint64_t per_round = (instructions(k.long_image) - one) / 199;
  const uint64_t count = per_round * 1999;
  for (auto _ : state) {
    const double t_long = run_process_cpu_seconds("qemu-sh4eb", k.emulator_long_elf);
    const double t_short = run_process_cpu_seconds("qemu-sh4eb", k.short_elf);
    if (t_long < 0 || t_short < 0) {
      state.SkipWithError("qemu-sh4eb could not be started");
      return;
    }
    state.SetIterationTime(std::max(t_long - t_short, 1e-3));
  }
  report(state, count);
}

double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A module of `blocks` random translated instructions, with a conditional branch every eighth.
// Times are CPU time of this thread, so that other load on the machine does not count.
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
  state.counters["compile_us_per_block"] = compile_seconds / n * 1e6 / static_cast<double>(entries);
  state.counters["emit_us_per_block"] = emit_seconds / n * 1e6 / static_cast<double>(entries);
}

}  // namespace
}  // namespace vx4k::test

using namespace vx4k::test;

int main(int argc, char** argv) {
  for (const auto& [name, kernel] : kKernels) {
    benchmark::RegisterBenchmark(("Interpreter/" + name).c_str(), BM_Interpreter, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Translated/" + name).c_str(), BM_Translated, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("QemuSh4eb/" + name).c_str(), BM_UserModeEmulator, name)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("CompileModule", BM_CompileModule)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
