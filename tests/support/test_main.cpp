#include <gtest/gtest.h>

#include <cstdlib>

// Every test process runs headless and knows where the sources and the build live, whether it is
// started by ctest or by hand.
int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("VX4K_SOURCE_DIR", VX4K_SOURCE_DIR, 0);
  setenv("VX4K_BINARY_DIR", VX4K_BINARY_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
