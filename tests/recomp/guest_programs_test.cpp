// Compiled guest programs run to the end twice, interpreted and with translation (misses
// translated between frames, as the board does): same result, same final state and memory, and
// most cycles spent in native code.
#include <gtest/gtest.h>

#include <cstring>

#include "recomp_fixture.h"

namespace vx4k::test {
namespace {

struct Program {
  const char* name;
  uint32_t kernel;
  uint32_t iterations;
};

class GuestPrograms : public ::testing::TestWithParam<Program> {};

void run_image(Machine& m, const std::vector<uint8_t>& image, const Program& p, bool worker) {
  m.start_kernel(image, p.kernel, p.iterations);
  if (m.recompiler) {
    m.recompiler->set_threaded(worker);
    std::string error;
    ASSERT_TRUE(m.recompiler->pretranslate({m.s().pc}, error)) << error;
  }
  // Frames of 20,000 cycles keep several translation rounds inside even the short programs.
  for (int frame = 0; frame < 20000 && !m.bus.exited; ++frame) m.run(20000, 20000);
  ASSERT_TRUE(m.bus.exited);
  ASSERT_EQ("", m.failure);
}

TEST_P(GuestPrograms, TranslatedRunMatchesTheInterpreter) {
  const std::vector<uint8_t> image = read_sh_image(KERNELS_IMAGE);
  ASSERT_FALSE(image.empty());
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker thread" : "synchronous");
    Machine reference(false);
    Machine native(true);
    run_image(reference, image, GetParam(), false);
    run_image(native, image, GetParam(), worker);
    if (HasFatalFailure()) return;
    EXPECT_EQ(reference.bus.exit_code, native.bus.exit_code);
    EXPECT_EQ(0, std::memcmp(&reference.s(), &native.s(), sizeof(S_)));
    EXPECT_EQ(reference.bus.ram(), native.bus.ram());
    // The worker's compile time decides how long the interpreter runs meanwhile.
    if (!worker) {
      EXPECT_GT(native.cpu.native_cycles(), 4 * native.cpu.interp_cycles());
    }
    EXPECT_GT(native.cpu.native_cycles(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GuestPrograms,
                         ::testing::Values(Program{"particles", kKernelParticles, 6}, Program{"crc32", kKernelCrc32, 4},
                                           Program{"quicksort", kKernelQuicksort, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx4k::test
