#include <cstdlib>
#include <cstring>

#include "frontend/host_main.h"
#include "test_adapter.h"

using namespace vx4k;

// The host around the test title, for end-to-end runs and window checks. VX4K_TEST_FPS sets the
// title's frame rate, so that suite runs of many frames stay short; VX4K_TEST_VERSIONS=2 offers
// the title in two versions through an application record.
int main(int argc, char* argv[]) {
  Adapter adapter = make_test_adapter();
  if (const char* fps = std::getenv("VX4K_TEST_FPS")) adapter.fps = std::atof(fps);
  if (const char* stop = std::getenv("VX4K_TEST_STOP_AT")) test_adapter_log().fail_at_frame = std::atoi(stop);
  const char* versions = std::getenv("VX4K_TEST_VERSIONS");
  if (!versions || std::strcmp(versions, "2") != 0) return frontend_run_single(&adapter, argc, argv);

  Adapter pair[2] = {adapter, adapter};
  pair[1].id = "other";
  pair[1].title = "Other Game";
  pair[1].profile_name = "other";
  FrontendApp app{};
  app.app_id = "testsuite";
  app.product_title = "Test Suite: Two";
  app.adapters = pair;
  app.adapter_count = 2;
  app.item_noun = "Game";
  app.select_label = "Select Game";
  return frontend_run(&app, argc, argv);
}
