// Compiled C programs run on the core through the harness and must compute what the same
// source computes on the host.
#include <gtest/gtest.h>

#include "tests/support/sh/sh_test_bus.h"

extern "C" {
#include "bench/cpu/kernels/kernels.h"
}

namespace vx4k::test {
namespace {

struct KernelCase {
  const char* name;
  unsigned id;
  unsigned iterations;
};

const KernelCase kKernels[] = {
    {"particles", KERNEL_PARTICLES, 20},
    {"crc32", KERNEL_CRC32, 3},
    {"quicksort", KERNEL_QUICKSORT, 1},
};

class ProgramTest : public ::testing::TestWithParam<KernelCase> {};

TEST_P(ProgramTest, MatchesTheHostBuildOfTheSameSource) {
  const KernelCase& k = GetParam();
  const std::vector<uint8_t> image = read_sh_image(VX4K_KERNEL_IMAGE);
  ASSERT_FALSE(image.empty()) << VX4K_KERNEL_IMAGE;
  ShTestBus bus;
  Sh3Cpu cpu(bus.handlers());
  // run_sh_image is given no kernel choice, so the id and the iteration count must be in memory
  // before it starts. run_kernel takes the same pair on the host; a different value on either side
  // would compare two different computations.
  bus.poke32(0x0C7F0000, k.id);
  bus.poke32(0x0C7F0004, k.iterations);
  const ShRunResult result = run_sh_image(cpu, bus, image, 500'000'000);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, run_kernel(k.id, k.iterations));
  // A matching exit code alone could come from a program that did almost no work, hence the floor
  // of more than 10,000 instructions.
  EXPECT_GT(result.instructions, 10'000u);
}

// GoogleTest accepts only letters, digits and underscores in these generated names and needs them
// unique, so the names in kKernels must keep to that.
INSTANTIATE_TEST_SUITE_P(Kernels, ProgramTest, ::testing::ValuesIn(kKernels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HarnessTest, ConsolePortAndExitCode) {
  const std::vector<uint8_t> image = read_sh_image(VX4K_HELLO_IMAGE);
  ASSERT_FALSE(image.empty()) << VX4K_HELLO_IMAGE;
  ShTestBus bus;
  Sh3Cpu cpu(bus.handlers());
  const ShRunResult result = run_sh_image(cpu, bus, image, 1'000'000);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 42u);
  EXPECT_EQ(bus.output, "hello from the core\n");
}

}  // namespace
}  // namespace vx4k::test
