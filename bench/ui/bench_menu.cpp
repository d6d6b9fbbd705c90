#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/host_state.h"
#include "frontend/draw.h"
#include "frontend/menu.h"
#include "frontend/messages.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "test_adapter.h"
#include "ui/menu.h"
#include "ui/pages.h"

using namespace vx4k;

namespace {

// One window frame with the menu open at 1280 x 800, drawn by SDL's software renderer into a surface:
// the background, the page with its text and, for the pause page, the dimmed game behind it. The
// argument is the page id.
void BM_MenuFrame(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 800, 32, SDL_PIXELFORMAT_ARGB8888);
  auto h = std::make_unique<HostState>();
  h->renderer = SDL_CreateSoftwareRenderer(surface);
  h->adapter = make_test_adapter();
  h->settings = default_settings(settings_context(*h));
  h->frequency = h->clock->frequency();
  h->features.effective[kFeatureSaveStates] = true;
  install_ui_hooks(h->hooks);
  if (!h->hooks.build_font(*h)) {
    state.SkipWithError("no font atlas");
    return;
  }
  h->video.game = SDL_CreateTexture(h->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240);
  h->frame32.assign(320 * 240, 0);
  h->corrected.assign(320 * 240, 0);
  h->adapter.get_frame32(h->frame32.data());
  upload_frame(*h);
  h->loop.game_ready = true;
  h->loop.game_running = page == kPagePause;
  open_menu(*h, page);
  for (auto _ : state) render_all(*h);
  h->hooks.release_ui(*h);
  release_video(*h);
  SDL_DestroyRenderer(h->renderer);
  SDL_FreeSurface(surface);
}
BENCHMARK(BM_MenuFrame)->ArgName("page")->Arg(kPageMain)->Arg(kPagePause)->Arg(kPageControls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
