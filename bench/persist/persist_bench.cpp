#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/rom_activation.h"
#include "frontend/video.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

using namespace vx4k;

namespace fs = std::filesystem;

namespace {

// The first title on the synthetic cartridge, running after `warm_up` frames.
struct RunningTitle {
  explicit RunningTitle(int warm_up) {
    set = synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge");
    data = synthetic::fresh_temp_folder("persist_bench");
    prepare_host(host, title_adapters()[0], data);
    ok = activate_rom(host, set.string());
    host.loop.game_running = true;
    for (int i = 0; ok && i < warm_up; ++i) run_host_frame(host, 0);
    fetch_frame(host);
  }
  ~RunningTitle() {
    host.adapter.shutdown();
    release_board();
    fs::remove_all(data);
  }
  fs::path set, data;
  HostState host;
  bool ok = false;
};

// A slot save as the frame loop sees it. Argument 0: the whole save on the frame loop, as an adapter
// without two-step states has it (and as the title had it before); 1: the title's capture, with
// the rest finished on the host's worker, which is waited for outside the timing.
void BM_SaveSlot(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(120);
  if (!title->ok) return state.SkipWithError("the title did not load");
  HostState& h = title->host;
  if (state.range(0) == 0) h.adapter.capture_state = nullptr;
  for (auto _ : state) {
    save_slot(h, 1);
    state.PauseTiming();
    report_saves(h, true);
    state.ResumeTiming();
  }
  auto file = fs::file_size(slot_path(h, 1));
  state.counters["file_bytes"] = static_cast<double>(file);
}
BENCHMARK(BM_SaveSlot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The adapter's part of a save: the board's state blob alone, without container and files.
void BM_SaveStateBlob(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(120);
  if (!title->ok) return state.SkipWithError("the title did not load");
  size_t size = 0;
  for (auto _ : state) std::free(title->host.adapter.save_state(&size));
  state.counters["blob_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveStateBlob)->Unit(benchmark::kMillisecond);

// The adapter's part of a load: the board restores the blob, after saving its own backup.
void BM_LoadStateBlob(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(120);
  if (!title->ok) return state.SkipWithError("the title did not load");
  size_t size = 0;
  void* blob = title->host.adapter.save_state(&size);
  char error[128];
  for (auto _ : state) {
    if (!title->host.adapter.load_state(blob, size, error, sizeof error)) {
      std::free(blob);
      return state.SkipWithError(error);
    }
  }
  std::free(blob);
}
BENCHMARK(BM_LoadStateBlob)->Unit(benchmark::kMillisecond);

// One rewind snapshot per four frames of play, as the host takes them; the frames are run
// outside the timing. Argument 0: the whole snapshot on the frame loop (capture_rewind); 1: the
// frame loop's part when the compression is left to the worker (capture_rewind_body), the
// compression itself outside the timing.
void BM_CaptureRewind(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(120);
  const Adapter& adapter = title->host.adapter;
  if (!title->ok) return state.SkipWithError("the title did not load");
  size_t size = 0;
  std::free(adapter.capture_rewind(&size));
  uint32_t frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 4; ++i) run_host_frame(title->host, (++frame / 7) & 0xFF);
    state.ResumeTiming();
    if (state.range(0) == 0) {
      std::free(adapter.capture_rewind(&size));
    } else {
      void* body = adapter.capture_rewind_body();
      state.PauseTiming();
      std::free(adapter.finish_rewind(body, &size));
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_CaptureRewind)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadSlot(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(120);
  if (!title->ok) return state.SkipWithError("the title did not load");
  save_slot(title->host, 1);
  for (auto _ : state) {
    if (!load_slot(title->host, 1)) return state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond);

// One minute of play at 60 frames a second with rewind on at the default budget: the history's
// bytes and entries afterwards, and the time per frame with the captures included.
void BM_RewindMinute(benchmark::State& state) {
  auto title = std::make_unique<RunningTitle>(60);
  if (!title->ok) return state.SkipWithError("the title did not load");
  HostState& h = title->host;
  h.settings.rewind = 1;
  h.settings.rewind_mb = 64;
  for (auto _ : state) {
    reset_history(h);
    for (int i = 0; i < 3600; ++i) run_host_frame(h, static_cast<uint32_t>(i / 7) & 0xFF);
  }
  RewindHistory& history = persist_state(h).rewind;
  state.counters["history_MiB"] = static_cast<double>(history.total_bytes()) / (1 << 20);
  state.counters["entries"] = static_cast<double>(history.count());
  state.counters["bytes_per_entry"] = static_cast<double>(history.total_bytes()) / history.count();
}
BENCHMARK(BM_RewindMinute)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
