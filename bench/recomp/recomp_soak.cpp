// The random-program lockstep of the translator tests, run for longer (scripts/recomp-soak):
// generated programs on the interpreter alone and with translation, compared after every slice
// and every frame.
//
//   recomp_soak [--programs N] [--first-seed S] [--frames F] [--frame-cycles C] [--seconds T]
//
// Prints a line of figures every 100 programs and at the end, and each difference as it is found
// (with its seed, so that `--first-seed S --programs 1` repeats it). Exits 1 when any differed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/recomp/random_programs.h"

using namespace vx4k::test;

namespace {

struct Totals {
  uint64_t programs = 0, frames = 0, instructions = 0, native_cycles = 0, interp_cycles = 0, interrupts = 0;
  uint64_t modules = 0, invalidations = 0, differences = 0;
};

void print(const Totals& t, double seconds) {
  const double cycles = static_cast<double>(t.native_cycles + t.interp_cycles);
  std::printf(
      "%llu programs, %llu frames, %llu instructions, native share %.1f %%, %llu interrupts taken, %llu modules, "
      "%llu invalidations, %llu differences, %.0f s\n",
      static_cast<unsigned long long>(t.programs), static_cast<unsigned long long>(t.frames),
      static_cast<unsigned long long>(t.instructions),
      cycles > 0 ? 100.0 * static_cast<double>(t.native_cycles) / cycles : 0.0,
      static_cast<unsigned long long>(t.interrupts), static_cast<unsigned long long>(t.modules),
      static_cast<unsigned long long>(t.invalidations), static_cast<unsigned long long>(t.differences), seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t programs = 1000;
  uint32_t first = 1000;
  double limit = 0;
  LockstepOptions options;
  options.frames = 40;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--programs") {
      programs = std::strtoull(value, nullptr, 10);
    } else if (flag == "--first-seed") {
      first = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (flag == "--frames") {
      options.frames = std::atoi(value);
    } else if (flag == "--frame-cycles") {
      options.frame_cycles = std::atoi(value);
    } else if (flag == "--seconds") {
      limit = std::atof(value);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  Totals t;
  for (uint64_t i = 0; i < programs; ++i) {
    if (limit > 0 && elapsed() > limit) break;
    const uint32_t seed = first + static_cast<uint32_t>(i);
    // Every fourth program compiles on a worker thread, as the board does, so installs land late.
    options.threaded = seed % 4 == 0;
    const LockstepReport r = run_lockstep(generate_program(seed), options);
    ++t.programs;
    t.frames += r.frames;
    t.instructions += r.instructions;
    t.native_cycles += r.native_cycles;
    t.interp_cycles += r.interp_cycles;
    t.interrupts += r.interrupts;
    t.modules += r.modules;
    t.invalidations += r.invalidations;
    if (!r.difference.empty()) {
      ++t.differences;
      std::printf("DIFFERENCE %s\n", r.difference.c_str());
    }
    if (t.programs % 100 == 0) print(t, elapsed());
  }
  print(t, elapsed());
  return t.differences ? 1 : 0;
}
