// A long run of the real title on the synthetic cartridge through the host's own frame code, the way
// a player leans on it: random inputs, a save and a load every few seconds, rewind bursts, and input
// movies recorded and replayed. It prints the resident memory along the way and fails when a replay
// differs from its recording, a save or load fails, or the log holds an error. With --scene the
// cartridge runs its saturation scene all along (P1 button C held, so a reboot returns to it);
// without, that button is never pressed, so random play cannot enter the scene at a reboot.
//
//   soak [--minutes N] [--interpreter] [--scene] [--seed N] [--folder PATH]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/log.h"
#include "frontend/rom_activation.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"

namespace fs = std::filesystem;
using namespace vx4k;

namespace {

constexpr long kFramesPerMinute = 60 * 60;

struct Options {
  double minutes = 30;
  bool interpreter = false;
  bool scene = false;
  unsigned seed = 1;
  fs::path folder;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--minutes" && has_value)
      o.minutes = std::atof(argv[++i]);
    else if (arg == "--seed" && has_value)
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (arg == "--folder" && has_value)
      o.folder = argv[++i];
    else if (arg == "--interpreter")
      o.interpreter = true;
    else if (arg == "--scene")
      o.scene = true;
    else {
      std::fprintf(stderr, "usage: soak [--minutes N] [--interpreter] [--scene] [--seed N] [--folder PATH]\n");
      std::exit(2);
    }
  }
  return o;
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Held inputs that change every few frames, as a player's do, with coin and start now and then.
class RandomPlayer {
 public:
  RandomPlayer(unsigned seed, bool scene) : random_(seed), scene_(scene) {}
  uint32_t next() {
    if (hold_-- <= 0) {
      hold_ = static_cast<int>(random_() % 20);
      word_ = random_() & 0x3FFF;
    }
    return scene_ ? word_ | CART_SCENE_BUTTON : word_ & ~CART_SCENE_BUTTON;
  }
  std::mt19937& random() { return random_; }

 private:
  std::mt19937 random_;
  bool scene_;
  uint32_t word_ = 0;
  int hold_ = 0;
};

struct Totals {
  long frames = 0;
  int saves = 0;
  int loads = 0;
  int rewind_steps = 0;
  int movies = 0;
  int replays_matched = 0;
  int failures = 0;
};

void fail(Totals& totals, const char* what, const std::string& detail) {
  ++totals.failures;
  std::printf("FAIL at frame %ld: %s %s\n", totals.frames, what, detail.c_str());
}

// Records `length` frames of random play, then replays the movie and compares every picture.
void record_and_replay(HostState& h, RandomPlayer& player, int length, Totals& totals) {
  start_recording(h);
  if (persist_state(h).recording == nullptr) return fail(totals, "recording did not start:", h.toast);
  std::vector<uint32_t> recorded;
  for (int i = 0; i < length; ++i) {
    run_host_frame(h, player.next());
    recorded.push_back(host_picture_hash(h));
  }
  stop_movie(h);
  play_latest_movie(h);
  if (!persist_state(h).playback.playing()) return fail(totals, "playback did not start:", h.toast);
  int differing = 0;
  for (int i = 0; i < length; ++i) {
    run_host_frame(h, player.next());
    if (host_picture_hash(h) != recorded[i]) ++differing;
  }
  stop_movie(h);
  totals.frames += 2L * length;
  ++totals.movies;
  if (differing == 0)
    ++totals.replays_matched;
  else
    fail(totals, "replay differs in frames:", std::to_string(differing));
}

int logged_errors(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  int errors = 0;
  while (std::getline(in, line)) {
    for (const char* word : {"error", "Error", "failed", "Failed", "cannot", "Cannot", "refused", "stopped"}) {
      if (line.find(word) != std::string::npos) {
        std::printf("logged: %s\n", line.c_str());
        ++errors;
        break;
      }
    }
  }
  return errors;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.folder.empty()) o.folder = synthetic::fresh_temp_folder("soak");
  fs::create_directories(o.folder);
  const fs::path log = o.folder / "soak.log";
  log_open(log.string());

  force_interpreter = o.interpreter;
  fs::path set = synthetic::cached_folder(0, cartridge::region_images(0), "cartridge");
  auto h = std::make_unique<HostState>();
  prepare_host(*h, title_adapters()[0], o.folder);
  if (!activate_rom(*h, set.string())) {
    std::printf("FAIL: the set did not load: %s\n", h->status.c_str());
    return 1;
  }
  h->loop.game_running = true;
  h->settings.rewind = 1;
  reset_history(*h);

  RandomPlayer player(o.seed, o.scene);
  Totals totals;
  const long total_frames = static_cast<long>(o.minutes * kFramesPerMinute);
  long next_report = 0;
  std::printf("soak: %s%s, %.1f emulated minutes, seed %u\n", o.interpreter ? "interpreter" : "translator",
              o.scene ? ", saturation scene" : "", o.minutes, o.seed);
  std::printf("%8s %10s %12s %6s %6s %8s %7s\n", "minute", "frames", "rss_kib", "saves", "loads", "rewinds", "movies");
  while (totals.frames < total_frames) {
    if (totals.frames >= next_report) {
      std::printf("%8.1f %10ld %12ld %6d %6d %8d %7d\n", static_cast<double>(totals.frames) / kFramesPerMinute,
                  totals.frames, resident_kib(), totals.saves, totals.loads, totals.rewind_steps, totals.movies);
      std::fflush(stdout);
      next_report += kFramesPerMinute;
    }
    run_host_frame(*h, player.next());
    ++totals.frames;
    if (h->menu.error_text[0] != '\0') {
      fail(totals, "error page:", h->menu.error_text);
      break;
    }

    std::mt19937& random = player.random();
    // A save every few seconds, and now and then a load of one of the slots written so far.
    if (totals.frames % 300 == 0) {
      int slot = 1 + static_cast<int>(random() % 3);
      save_slot(*h, slot);
      ++totals.saves;
      if (random() % 2 == 0) {
        if (load_slot(*h, slot))
          ++totals.loads;
        else
          fail(totals, "load failed:", h->menu.error_text);
      }
    }
    // A rewind burst: up to two seconds held.
    if (totals.frames % 1800 == 900) {
      int turns = static_cast<int>(random() % 120);
      for (int turn = 0; turn < turns; ++turn) totals.rewind_steps += step_back(*h) ? 1 : 0;
    }
    // A movie of 10 to 40 seconds, recorded and played back, every 5 minutes.
    if (totals.frames % (5 * kFramesPerMinute) == 2 * kFramesPerMinute)
      record_and_replay(*h, player, 600 + static_cast<int>(random() % 1800), totals);
  }
  std::printf("%8.1f %10ld %12ld %6d %6d %8d %7d\n", static_cast<double>(totals.frames) / kFramesPerMinute,
              totals.frames, resident_kib(), totals.saves, totals.loads, totals.rewind_steps, totals.movies);
  h->adapter.shutdown();
  h.reset();
  release_board();
  log_close();

  int errors = logged_errors(log);
  std::printf("peak rss %ld KiB; replays matched %d of %d; errors logged %d; failures %d\n", peak_resident_kib(),
              totals.replays_matched, totals.movies, errors, totals.failures);
  return totals.failures == 0 && errors == 0 ? 0 : 1;
}
