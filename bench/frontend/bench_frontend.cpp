#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frontend/host_main.h"
#include "frontend/host_state.h"
#include "frontend/platform/files.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "test_adapter.h"

using namespace vx4k;

namespace {

// The colour mapping of one 320 x 240 frame through the 256-entry table.
void BM_ColourMapping(benchmark::State& state) {
  ColourTable table = build_colour_table(120, 90);
  std::vector<uint32_t> in(320 * 240), out(320 * 240);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>(i * 2654435761u) & 0xF8F8F8u;
  for (auto _ : state) {
    map_colours(table, in.data(), out.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_ColourMapping)->Unit(benchmark::kMicrosecond);

// One window frame at 1280 x 800: upload the picture, then draw it with scanlines and a mask over
// the gradient background, on the software renderer the headless driver offers.
void BM_UploadAndRender(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  SDL_Init(SDL_INIT_VIDEO);
  auto h = std::make_unique<HostState>();
  h->adapter = make_test_adapter();
  h->settings = default_settings(settings_context(*h));
  h->settings.scanlines = 40;
  h->settings.mask = static_cast<int>(state.range(0));
  h->window = SDL_CreateWindow("bench", 0, 0, 1280, 800, 0);
  h->renderer = SDL_CreateRenderer(h->window, -1, 0);
  h->video.game = SDL_CreateTexture(h->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
  h->frame32.assign(320 * 240, 0);
  h->corrected.assign(320 * 240, 0);
  h->loop.game_running = true;
  h->adapter.get_frame32(h->frame32.data());
  for (auto _ : state) {
    upload_frame(*h);
    render_all(*h);
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(h->renderer, &info);
  state.SetLabel(info.name);
  release_video(*h);
  SDL_DestroyRenderer(h->renderer);
  SDL_DestroyWindow(h->window);
  SDL_Quit();
}
BENCHMARK(BM_UploadAndRender)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The loop's pacing over 600 frames at the exact game rate with vsync off: the whole host runs
// headless around the test title, and the frame interval comes from its time stamps. The first
// second is left out: start-up work delays the first frames and the catch-up after it would
// shorten the measured interval.
void BM_PacingOver600Frames(benchmark::State& state) {
  auto root = std::filesystem::temp_directory_path() / ("vx4k_bench_pacing_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "Brightmoss" / "Test Game");
  std::ofstream(root / "Brightmoss" / "Test Game" / "settings.ini") << "[display]\nvsync = 0\npacing = 0\n";
  std::string rom = (root / "testgame.zip").string();
  write_file_safely(rom, "rom", 3);
  setenv("XDG_DATA_HOME", root.c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  double mean_ms = 0;
  for (auto _ : state) {
    test_adapter_log() = TestAdapterLog{};
    Adapter adapter = make_test_adapter();
    const char* args[] = {"bench", "--rom", rom.c_str(), "--no-menu", "--frames", "661"};
    frontend_run_single(&adapter, 6, const_cast<char**>(args));
    const auto& ticks = test_adapter_log().frame_ticks;
    const size_t first = ticks.size() - 601;
    double seconds = static_cast<double>(ticks.back() - ticks[first]) / SDL_GetPerformanceFrequency();
    mean_ms = seconds * 1000.0 / 600.0;
  }
  const double target_ms = 1000.0 / 60.024;
  state.counters["mean_interval_ms"] = mean_ms;
  state.counters["error_percent"] = (mean_ms - target_ms) / target_ms * 100.0;
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PacingOver600Frames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
