// The host the interface benchmarks draw with: the test title, its settings and the font, drawn by
// SDL's software renderer into a 1280 x 800 surface.
#pragma once
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>

#include "frontend/host_state.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "test_adapter.h"
#include "ui/pages.h"

namespace vx4k {

class BenchHost {
 public:
  BenchHost() : surface_(SDL_CreateRGBSurfaceWithFormat(0, 1280, 800, 32, SDL_PIXELFORMAT_ARGB8888)) {
    h = std::make_unique<HostState>();
    h->renderer = SDL_CreateSoftwareRenderer(surface_);
    h->adapter = make_test_adapter();
    h->settings = default_settings(settings_context(*h));
    h->frequency = h->clock->frequency();
    install_ui_hooks(h->hooks);
  }
  ~BenchHost() {
    if (h->hooks.free_browser) h->hooks.free_browser(*h);
    h->hooks.release_ui(*h);
    release_video(*h);
    SDL_DestroyRenderer(h->renderer);
    SDL_FreeSurface(surface_);
  }
  // False (with the benchmark marked as failed) when the font atlas cannot be made.
  bool build_font(benchmark::State& state) {
    if (h->hooks.build_font(*h)) return true;
    state.SkipWithError("no font atlas");
    return false;
  }

  std::unique_ptr<HostState> h;

 private:
  SDL_Surface* surface_;
};

}  // namespace vx4k
