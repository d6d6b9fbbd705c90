// Random instruction blocks run on the core and under qemu-sh4eb must leave the same registers,
// MACH/MACL, T and scratch memory. VX4K_DIFF_BLOCKS and VX4K_DIFF_SEED widen the run (the
// qemu_diff script uses them for long runs). VX4K_DIFF_KEEP leaves the runner's input file in
// the temporary folder, to replay a batch under qemu-sh4eb with its own tracing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/cpu/diff_generator.h"

namespace vx4k::test {
namespace {

uint64_t env_number(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

const char* const kRegisterNames[DIFF_OUT_WORDS] = {"r0",  "r1",  "r2",  "r3",  "r4", "r5", "r6",
                                                    "r7",  "r8",  "r9",  "r10", "r11", "r12", "r13",
                                                    "r14", "T",   "PR",  "MACH", "MACL", "GBR"};

std::string differences(const DiffOutcome& core, const DiffOutcome& qemu) {
  std::string text;
  char line[96];
  for (int i = 0; i < DIFF_OUT_WORDS; ++i) {
    if (core.words[i] != qemu.words[i]) {
      std::snprintf(line, sizeof line, "  %s: core %08x qemu %08x\n", kRegisterNames[i], core.words[i], qemu.words[i]);
      text += line;
    }
  }
  for (std::size_t i = 0; i < core.scratch.size(); ++i) {
    if (core.scratch[i] != qemu.scratch[i]) {
      std::snprintf(line, sizeof line, "  scratch+%03zx: core %02x qemu %02x\n", i, core.scratch[i], qemu.scratch[i]);
      text += line;
    }
  }
  return text;
}

TEST(QemuDiffTest, RandomBlocksMatchTheOracle) {
  const uint64_t total = env_number("VX4K_DIFF_BLOCKS", 2500);
  const uint64_t seed = env_number("VX4K_DIFF_SEED", 1);
  DiffGenerator generator(seed);
  ShTestBus bus;
  Sh3Cpu cpu(bus.handlers());
  bus.attach(cpu);
  uint64_t compared = 0, mismatched = 0;
  const uint64_t steps_before = cpu.interp_steps();
  while (compared < total) {
    const uint64_t batch = std::min<uint64_t>(total - compared, DIFF_SLOT_COUNT);
    std::vector<DiffBlock> blocks;
    for (uint64_t i = 0; i < batch; ++i)
      blocks.push_back(generator.generate(DIFF_CODE_BASE + static_cast<uint32_t>(i) * DIFF_SLOT_SIZE));
    std::vector<DiffOutcome> oracle;
    std::string error;
    ASSERT_TRUE(run_on_qemu(VX4K_DIFF_RUNNER, blocks, oracle, error)) << error;
    for (uint64_t i = 0; i < batch; ++i) {
      const DiffOutcome core = run_on_core(blocks[i], bus, cpu);
      if (core == oracle[i]) continue;
      if (++mismatched <= 3)
        ADD_FAILURE() << "block " << compared + i << " differs:\n" << differences(core, oracle[i]) << describe(blocks[i]);
    }
    compared += batch;
  }
  const uint64_t instructions = cpu.interp_steps() - steps_before;
  std::printf("qemu differential: seed %llu, %llu blocks, %llu instructions on the core, %llu mismatches\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(compared),
              static_cast<unsigned long long>(instructions), static_cast<unsigned long long>(mismatched));
  EXPECT_EQ(mismatched, 0u);
}

}  // namespace
}  // namespace vx4k::test
