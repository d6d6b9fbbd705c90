// Random SH-3 instruction blocks for the differential test against qemu-sh4eb.
//
// A block runs from a fixed slot address with r15 pointing at the runner's context and r14 at
// the middle of a scratch area. The generator runs every instruction it emits on a lockstep
// core, so it always knows the exact register values: memory operands are set up to land in
// the scratch area, conditional branches know which way they go, and divide steps avoid the
// encodings the oracle gets wrong. All branches go forward, so every path reaches the exit
// sequence at the end.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cpu/sh3.h"
#include "tests/cpu/qemu/diff_layout.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k::test {

struct DiffBlock {
  uint32_t code_address = 0;
  uint32_t exit_address = 0;        // where the exit sequence starts
  std::vector<uint16_t> code;       // prologue, body, exit sequence
  std::array<uint32_t, 15> r{};     // r0..r14 on entry
  bool t = false;
  bool s = false;
  uint32_t pr = 0, mach = 0, macl = 0, gbr = 0;
  std::vector<uint8_t> scratch;     // DIFF_SCRATCH_SIZE bytes
};

// What a block leaves behind, in the runner's output order.
struct DiffOutcome {
  std::array<uint32_t, DIFF_OUT_WORDS> words{};
  std::vector<uint8_t> scratch;
  bool operator==(const DiffOutcome&) const = default;
};

class DiffGenerator {
 public:
  explicit DiffGenerator(uint64_t seed);
  DiffBlock generate(uint32_t code_address);

 private:
  uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(rng_); }
  uint32_t value();
  int dest() { return static_cast<int>(pick(14)); }   // r0..r13
  int source() { return static_cast<int>(pick(15)); } // r0..r14
  void emit(uint16_t op);
  void catch_up();
  uint16_t alu_op();
  uint16_t slot_op();
  void set_base(int reg, int offset);
  void item();
  void memory_item();
  void branch_item();
  void literal_item();

  std::mt19937_64 rng_;
  ShTestBus bus_;
  Sh3Cpu cpu_;
  DiffBlock block_;
  uint32_t pos_ = 0;
};

// Runs a block on the core (over `bus`, which must hold nothing else at the block's addresses).
DiffOutcome run_on_core(const DiffBlock& block, ShTestBus& bus, Sh3Cpu& cpu);

// Sets up memory and registers for a block exactly as the runner does.
void load_block(const DiffBlock& block, ShTestBus& bus, Sh3Cpu& cpu);

// Runs blocks under qemu-sh4eb with the runner program; false and `error` on failure.
bool run_on_qemu(const std::string& runner, const std::vector<DiffBlock>& blocks, std::vector<DiffOutcome>& out,
                 std::string& error);

std::string describe(const DiffBlock& block);

}  // namespace vx4k::test
