// Randomly generated SH-3 programs run twice, on the interpreter alone and with translation,
// compared after every slice and every frame.
//
// A program is machine code, made from a seed: a main loop in RAM that calls routines in RAM and
// ROM (through bsr, bsrf, jsr and tail jumps, entered under several address aliases), routines
// with counted loops, forward skips on conditional and delayed branches, straight runs over data,
// pushes and pops, stores, mask changes and TRAPA, an interrupt handler and a trap handler, and
// stores that rewrite instructions of code that has already run (and so has been translated).
// Every rewrite keeps the program well formed: an immediate byte, the kind of a conditional branch,
// a word from a table of plain instructions, or the same word written back.
//
// The run hands both machines the same slices of cycles and raises and lowers the same interrupt
// lines between slices, some in hold mode (dropped when the core takes them) and some as levels.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "recomp_fixture.h"

namespace vx4k::test {

struct GeneratedProgram {
  struct Section {
    uint32_t address = 0;         // physical, in ROM or RAM
    std::vector<uint16_t> words;  // big-endian instruction words as the core reads them
  };
  uint32_t seed = 0;
  std::vector<Section> sections;
  uint32_t entry = 0;  // where execution starts, region bits included
  uint32_t vbr = 0;
  uint32_t data = 0;  // r14 at the start; stores go near it
  uint32_t gbr = 0;
  uint32_t stack = 0;
  std::array<uint32_t, 14> registers{};  // r0-r13 at the start
  std::vector<uint8_t> data_bytes;       // the data area's first contents
};

inline constexpr uint32_t kRandomDataBase = 0x0C300000u;  // physical start of the data area
inline constexpr uint32_t kRandomDataSize = 0x10000u;

GeneratedProgram generate_program(uint32_t seed);

// Loads the program into a machine and sets the starting state.
void load_program(Machine& machine, const GeneratedProgram& program);

struct LockstepOptions {
  int frames = 24;
  int frame_cycles = 6000;
  bool threaded = false;  // compile on the worker thread, as the board does
};

struct LockstepReport {
  uint64_t frames = 0;
  uint64_t instructions = 0;  // run by the interpreter-only machine
  uint64_t native_entries = 0;
  uint64_t native_cycles = 0;
  uint64_t interp_cycles = 0;
  uint64_t interrupts = 0;  // taken by the translating machine
  uint32_t modules = 0;
  uint32_t invalidations = 0;
  std::string difference;  // empty when both machines agreed all along
};

LockstepReport run_lockstep(const GeneratedProgram& program, const LockstepOptions& options);

}  // namespace vx4k::test
