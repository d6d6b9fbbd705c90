#include <cstdlib>

#include "frontend/host.h"
#include "test_adapter.h"

// The host around the test title, for end-to-end runs and window checks. VX4K_TEST_FPS sets the
// title's frame rate, so that suite runs of many frames stay short.
int main(int argc, char* argv[]) {
  Adapter adapter = make_test_adapter();
  if (const char* fps = std::getenv("VX4K_TEST_FPS")) adapter.fps = std::atof(fps);
  if (const char* stop = std::getenv("VX4K_TEST_STOP_AT")) test_adapter_log().fail_at_frame = std::atoi(stop);
  return frontend_run_single(&adapter, argc, argv);
}
