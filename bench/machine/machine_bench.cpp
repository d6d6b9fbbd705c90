// The running board on the test cartridge: frames per second with and without translation, the
// size and time of full states, the size of rewind snapshots, and peak memory.
//   machine_bench [frames]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

using namespace vx4k;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

uint32_t inputs_for(int frame) { return (frame / 40) % 2 ? 0x8 : 0x1; }

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  const auto folder = synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge");

  for (bool translated : {false, true}) {
    vx4k::Board board;
    board.translator_switched_on = translated;
    std::string error;
    if (!board.load_set(0, folder.string(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    board.power_on(nullptr, 0, nullptr, 0);
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
      board.bus().set_inputs(inputs_for(f));
      board.run_frame();
    }
    const double elapsed = seconds_since(start);
    const double native = static_cast<double>(board.cpu().native_cycles());
    const double total = native + static_cast<double>(board.cpu().interp_cycles());
    std::printf("%-11s %d frames in %.2f s: %.0f frames/s, %.1f x real time, native share %.1f %%\n",
                translated ? "translated" : "interpreter", frames, elapsed, frames / elapsed, frames / elapsed / 60.024,
                total > 0 ? 100.0 * native / total : 0.0);
    if (translated) continue;

    const auto save_start = Clock::now();
    std::vector<uint8_t> blob;
    constexpr int kRepeats = 20;
    for (int i = 0; i < kRepeats; ++i) blob = board.save_blob(vx4k::Board::BlobMode::kFull);
    const double save_ms = 1000 * seconds_since(save_start) / kRepeats;
    const auto load_start = Clock::now();
    for (int i = 0; i < kRepeats; ++i) board.load_state(blob.data(), blob.size());
    const double load_ms = 1000 * seconds_since(load_start) / kRepeats;
    std::printf("full state %zu bytes, save %.1f ms, load %.1f ms (load includes its backup save)\n", blob.size(),
                save_ms, load_ms);
    std::printf("peak memory without rewind: %.0f MiB\n", peak_mib());

    size_t snapshot_bytes = 0, snapshots = 0;
    for (int f = 0; f < 1200; ++f) {
      board.bus().set_inputs(inputs_for(f));
      board.run_frame();
      if (f % 4 == 0) {
        snapshot_bytes += board.capture_rewind().size();
        ++snapshots;
      }
    }
    std::printf("rewind: %zu snapshots, average %.0f bytes, %.2f MiB per minute of play\n", snapshots,
                static_cast<double>(snapshot_bytes) / static_cast<double>(snapshots),
                static_cast<double>(snapshot_bytes) / static_cast<double>(snapshots) * 15 * 60 / (1 << 20));
    std::printf("peak memory with rewind baselines: %.0f MiB\n", peak_mib());
  }
  return 0;
}
