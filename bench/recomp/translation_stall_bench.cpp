// What translating a large batch costs the frame loop: a guest kernel runs translated, frame
// after frame, while misses at the start of a ~24,000-instruction stretch of code are translated
// as the board does after each frame (compiling on the worker thread). Reports the slowest frame
// of each round, emulation and per-frame upkeep together, against the median frame, and the
// emulation thread's CPU time for the translator's turn after the frame.
//   translation_stall_bench [rounds]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "recomp/templates.h"
#include "tests/recomp/recomp_fixture.h"

using namespace vx4k;
using namespace vx4k::test;

namespace {

constexpr int kFrameCycles = 1705984;  // one frame at 102.4 MHz
constexpr int kBatchInstructions = 24000;
constexpr uint32_t kBatchBase = 0x8C200000u;
constexpr uint32_t kRoundStride = 0x10000u;  // each round translates fresh code

using Clock = std::chrono::steady_clock;

// Random translated instructions with a forward conditional branch every eighth, then stops.
void write_batch(Machine& m, uint32_t base, std::mt19937& rng) {
  static const std::vector<uint16_t> plain = [] {
    std::vector<uint16_t> ops;
    for (uint32_t op = 0; op < 65536; ++op)
      if (!template_for(key_table()[op]).untranslatable &&
          classify(static_cast<uint16_t>(op)).kind == BranchKind::Plain)
        ops.push_back(static_cast<uint16_t>(op));
    return ops;
  }();
  for (int i = 0; i < kBatchInstructions; ++i) {
    const uint16_t op = i % 8 == 7 ? static_cast<uint16_t>(0x8900 | (rng() % 0x40)) : plain[rng() % plain.size()];
    m.code(base + 2 * i, {op});
  }
  for (int i = 0; i < 128; ++i) m.code(base + 2 * (kBatchInstructions + i), {0x001B});
}

double thread_cpu_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct FrameTimes {
  double wall = 0;        // the frame as the player waits for it
  double cpu = 0;         // the emulation thread's own CPU time in it (the machine has few cores
                          // and other work, so wall time also counts the worker and the neighbours)
  double upkeep_cpu = 0;  // of which the translator's turn after the frame
};

FrameTimes run_frame(Machine& m) {
  FrameTimes t;
  const double cpu_start = thread_cpu_ms();
  const auto start = Clock::now();
  m.s().icount = kFrameCycles;
  m.cpu.execute();
  const double upkeep_start = thread_cpu_ms();
  std::string error;
  if (!m.recompiler->translate_misses(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  const double end = thread_cpu_ms();
  t.wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  t.cpu = end - cpu_start;
  t.upkeep_cpu = end - upkeep_start;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  Machine m(true);
  m.recompiler->set_threaded(true);
  m.start_kernel(read_sh_image(KERNELS_IMAGE), kKernelCrc32, 1u << 30);
  std::string error;
  if (!m.recompiler->pretranslate({m.s().pc}, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // Let the kernel's own code settle into native code first.
  for (int f = 0; f < 30; ++f) run_frame(m);
  while (m.recompiler->job_pending()) run_frame(m);

  std::mt19937 rng(7);
  std::vector<double> walls, cpus;
  double worst_wall = 0, worst_cpu = 0, worst_upkeep = 0;
  for (int round = 0; round < rounds; ++round) {
    const uint32_t base = kBatchBase + kRoundStride * static_cast<uint32_t>(round);
    write_batch(m, base, rng);
    const uint32_t installed = m.recompiler->counters().entries_installed;
    int index = 0;
    m.recompiler->lookup(base, &index);  // queued as the dispatcher queues a miss
    std::vector<FrameTimes> frames;
    while (frames.size() < 4 || m.recompiler->job_pending()) frames.push_back(run_frame(m));
    const std::size_t install_frame = frames.size() - 1;
    for (int f = 0; f < 4; ++f) frames.push_back(run_frame(m));
    double round_wall = 0, round_cpu = 0, round_upkeep = 0;
    for (const FrameTimes& t : frames) {
      round_wall = std::max(round_wall, t.wall);
      round_cpu = std::max(round_cpu, t.cpu);
      round_upkeep = std::max(round_upkeep, t.upkeep_cpu);
      walls.push_back(t.wall);
      cpus.push_back(t.cpu);
    }
    std::printf(
        "round %d: %u instructions installed after %zu frames; taking the batch %.1f ms of upkeep, installing it "
        "%.1f ms; slowest frame %.1f ms, most cpu in a frame %.1f ms\n",
        round, m.recompiler->counters().entries_installed - installed, install_frame + 1, frames[0].upkeep_cpu,
        frames[install_frame].upkeep_cpu, round_wall, round_cpu);
    worst_wall = std::max(worst_wall, round_wall);
    worst_cpu = std::max(worst_cpu, round_cpu);
    worst_upkeep = std::max(worst_upkeep, round_upkeep);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::printf(
      "slowest frame %.1f ms (median %.1f ms); most cpu in a frame %.1f ms (median %.1f ms); longest upkeep "
      "%.1f ms (%zu frames)\n",
      worst_wall, walls[walls.size() / 2], worst_cpu, cpus[cpus.size() / 2], worst_upkeep, walls.size());
  return 0;
}
