#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "frontend/draw.h"
#include "frontend/host_state.h"
#include "frontend/menu.h"
#include "frontend/settings_io.h"
#include "frontend/video.h"
#include "bench_host.h"
#include "ui/menu.h"
#include "ui/pages.h"
#include "ui/rom_listing.h"

using namespace vx4k;

namespace {

constexpr int kEntries = 10000;

// A folder of 10,000 entries: a tenth folders, the rest split between archives and other files, so
// that the game-files filter hides about half of them.
class BigFolder {
 public:
  BigFolder() : path_(std::filesystem::temp_directory_path() / ("vx4k_bench_browser_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "Entry " + std::to_string(i * 7919 % kEntries);
      if (i % 10 == 0) {
        std::filesystem::create_directory(path_ / name);
      } else {
        std::ofstream(path_ / (name + (i % 2 ? ".ZIP" : ".txt")));
      }
    }
  }
  ~BigFolder() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Opening the folder in the browser: listing, sorting and picking the rows the game-files filter shows.
void BM_ListSortFilter(benchmark::State& state) {
  BigFolder folder;
  const GameFileFilter filter("testgame.zip", nullptr, false);
  for (auto _ : state) {
    auto listing = list_for_browser(folder.path());
    int shown = 0;
    for (const FolderEntry& entry : *listing) shown += filter.shown(entry);
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_ListSortFilter)->Unit(benchmark::kMillisecond);

// One window frame of the browser showing that folder at 1280 x 800 on the software renderer.
void BM_BrowserFrame(benchmark::State& state) {
  BigFolder folder;
  BenchHost host;
  auto& h = host.h;
  if (!host.build_font(state)) return;
  h->settings.browse_dir = folder.path();
  open_menu(*h, kPageRomBrowser);
  render_all(*h);
  for (auto _ : state) render_all(*h);
  state.counters["rows"] = ui_state(*h).row_count[kPageRomBrowser];
}
BENCHMARK(BM_BrowserFrame)->Unit(benchmark::kMillisecond);

}  // namespace
