// Generated programs of many blocks, run on the interpreter alone and with translation in
// lockstep: the state record after every slice, and the processor's saved state and RAM after
// every frame, must be identical. scripts/recomp-soak runs the same generator for longer.
#include <gtest/gtest.h>

#include "random_programs.h"

namespace vx4k::test {
namespace {

TEST(RandomPrograms, GenerationIsReproducible) {
  const GeneratedProgram a = generate_program(41), b = generate_program(41), c = generate_program(42);
  ASSERT_EQ(a.sections.size(), b.sections.size());
  for (std::size_t i = 0; i < a.sections.size(); ++i) EXPECT_EQ(a.sections[i].words, b.sections[i].words);
  EXPECT_EQ(a.entry, b.entry);
  EXPECT_NE(a.sections[2].words, c.sections[2].words);
}

TEST(RandomPrograms, TranslatedRunsMatchTheInterpreter) {
  LockstepReport total;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    LockstepOptions options;
    options.threaded = seed % 4 == 0;
    const LockstepReport r = run_lockstep(generate_program(seed), options);
    ASSERT_EQ("", r.difference);
    total.frames += r.frames;
    total.native_entries += r.native_entries;
    total.native_cycles += r.native_cycles;
    total.interp_cycles += r.interp_cycles;
    total.interrupts += r.interrupts;
    total.invalidations += r.invalidations;
  }
  // The programs exercised what they are made for: native code, interrupts, rewritten code.
  EXPECT_GT(total.native_cycles * 10, total.interp_cycles);
  EXPECT_GT(total.interrupts, 1000u);
  EXPECT_GT(total.invalidations, 50u);
}

}  // namespace
}  // namespace vx4k::test
