#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "bench_host.h"
#include "ui/menu.h"
#include "ui/pages.h"

using namespace vx4k;

namespace {

// One window frame with the menu open at 1280 x 800, drawn by SDL's software renderer into a surface:
// the background, the page with its text and, for the pause page, the dimmed game behind it. The
// argument is the page id.
void BM_MenuFrame(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  BenchHost host;
  auto& h = host.h;
  h->features.effective[kFeatureSaveStates] = true;
  if (!host.build_font(state)) return;
  h->video.game = SDL_CreateTexture(h->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
  h->frame32.assign(320 * 240, 0);
  h->corrected.assign(320 * 240, 0);
  h->adapter.get_frame32(h->frame32.data());
  upload_frame(*h);
  h->loop.game_ready = true;
  h->loop.game_running = page == kPagePause;
  open_menu(*h, page);
  for (auto _ : state) render_all(*h);
}
BENCHMARK(BM_MenuFrame)->ArgName("page")->Arg(kPageMain)->Arg(kPagePause)->Arg(kPageControls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
