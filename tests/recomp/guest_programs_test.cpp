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
  const char* image;
};

class GuestPrograms : public ::testing::TestWithParam<Program> {};

void run_image(Machine& m, const std::vector<uint8_t>& image, bool worker) {
  m.bus.load(ShTestBus::kRamBase, image);
  m.cpu.reset();
  m.s().pc = 0x80000000u | ShTestBus::kRamBase;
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
  const std::vector<uint8_t> image = read_sh_image(GetParam().image);
  ASSERT_FALSE(image.empty());
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "worker thread" : "synchronous");
    Machine reference(false);
    Machine native(true);
    run_image(reference, image, false);
    run_image(native, image, worker);
    if (HasFatalFailure()) return;
    EXPECT_EQ(reference.bus.exit_code, native.bus.exit_code);
    EXPECT_EQ(0, std::memcmp(&reference.s(), &native.s(), sizeof(S_)));
    EXPECT_EQ(reference.bus.ram(), native.bus.ram());
    // The worker's compile time decides how long the interpreter runs meanwhile.
    if (!worker) EXPECT_GT(native.cpu.native_cycles(), 4 * native.cpu.interp_cycles());
    EXPECT_GT(native.cpu.native_cycles(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, GuestPrograms,
                         ::testing::Values(Program{"crc", CRC_IMAGE}, Program{"sieve", SIEVE_IMAGE},
                                           Program{"matmul", MATMUL_IMAGE}, Program{"sort", SORT_IMAGE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx4k::test
