// The running board on the test cartridge: frames per second with and without translation, the
// size and time of full states, the size of rewind snapshots, and peak memory. Then the
// cartridge's saturation scene, where neither the processor nor the blitter ever waits for the
// vblank: frames per second and the host time of a frame split into its parts, with and without
// translation and with the drawing on its worker thread or on the emulation thread, and how often
// the processor enters translated code and steps through the interpreter. A program that only
// sleeps gives the cost of a frame in which the processor does nothing, on both executors.
//   machine_bench [frames [scene_frames]]     (0 frames skips that part)
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/busy_meter.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"

using namespace vx4k;

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The peak resident size since the last reset_peak, so that the scene's figures are not the
// cartridge's; the process's peak where the kernel keeps no resettable one.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

uint32_t inputs_for(int frame) { return (frame / 40) % 2 ? 0x8 : 0x1; }

double cpu_seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double thread_seconds() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }

uint32_t status(vx4k::Board& board, int index) {
  return vx4k::cartridge::status_word(board.bus().main_ram().data(), index);
}

// Stands between the bus and the blitter and adds up the emulation thread's processor time in
// register writes: the kick's estimate and dirty marking, and the drawing itself when it runs
// inline. Time blocked waiting for the worker is not processor time and is left out.
class TimedBlitterPort final : public BlitterPort {
 public:
  explicit TimedBlitterPort(ep1c12_device& device) : device_(device) {}
  uint32_t read(uint32_t offset, uint32_t mask) override { return device_.read(offset, mask); }
  void write(uint32_t offset, uint32_t data, uint32_t mask) override {
    const double started = thread_seconds();
    device_.write(offset, data, mask);
    seconds += thread_seconds() - started;
  }
  void config_write(uint8_t value) override { device_.config_write(value); }
  double seconds = 0;

 private:
  ep1c12_device& device_;
};

// Frames before the measured ones: boot, the scene's textures and the translator's first modules.
constexpr int kSceneWarmUp = 90;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Full states and rewind snapshots of the running board. A save is split as the host splits it:
// the capture on the frame loop, the compression (and the file) on the host's worker; the whole
// of it on one thread is what a save cost before the split. A load includes its backup save.
// Rewind snapshots likewise: the body on the frame loop, its compression on the worker.
void state_figures(vx4k::Board& board, const char* label, uint32_t (*inputs)(int)) {
  constexpr int kRepeats = 20;
  std::vector<uint8_t> blob;
  double capture_ms = 0, finish_ms = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    vx4k::StateWriter pending = board.capture_state();
    const auto captured = Clock::now();
    blob = pending.take();
    capture_ms += ms_between(start, captured);
    finish_ms += ms_between(captured, Clock::now());
  }
  const auto load_start = Clock::now();
  for (int i = 0; i < kRepeats; ++i) board.load_state(blob.data(), blob.size());
  const double load_ms = ms_between(load_start, Clock::now()) / kRepeats;
  std::printf(
      "%sfull state %zu bytes, save %.2f ms, load %.2f ms (save on the frame loop; the whole save on one "
      "thread %.2f ms)\n",
      label, blob.size(), capture_ms / kRepeats, load_ms, (capture_ms + finish_ms) / kRepeats);
  // Taken before any rewind history exists.
  std::printf("%speak memory without rewind: %.0f MiB\n", label, peak_mib());

  size_t snapshot_bytes = 0, snapshots = 0;
  double body_ms = 0, pack_ms = 0;
  constexpr int kFrames = 1200;
  for (int f = 0; f < kFrames; ++f) {
    board.bus().set_inputs(inputs(f));
    board.run_frame();
    if (f % 4 == 0) {
      const auto start = Clock::now();
      const std::vector<uint8_t> body = board.capture_rewind_body();
      const auto taken = Clock::now();
      snapshot_bytes += vx4k::Board::pack_rewind(body).size();
      body_ms += ms_between(start, taken);
      pack_ms += ms_between(taken, Clock::now());
      ++snapshots;
    }
  }
  std::printf("%srewind: %zu snapshots, average %.0f bytes, %.2f MiB per minute of play\n", label, snapshots,
              static_cast<double>(snapshot_bytes) / static_cast<double>(snapshots),
              static_cast<double>(snapshot_bytes) / static_cast<double>(snapshots) * 15 * 60 / (1 << 20));
  std::printf("%srewind capture on the frame loop, per frame: %.2f ms\n", label, body_ms / kFrames);
  std::printf("%srewind capture whole on one thread, per frame: %.2f ms\n", label, (body_ms + pack_ms) / kFrames);
}

uint32_t scene_inputs(int) { return CART_SCENE_BUTTON; }

bool run_scene(const std::filesystem::path& folder, int frames, bool translated, bool worker) {
  setenv("VX4K_BLIT_THREAD", worker ? "1" : "0", 1);
  vx4k::Board board;
  board.translator_switched_on = translated;
  std::string error;
  if (!board.load_set(0, folder.string(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  board.power_on(nullptr, 0, nullptr, 0);
  unsetenv("VX4K_BLIT_THREAD");
  TimedBlitterPort blitter(board.blitter());
  board.bus().attach_blitter(&blitter);
  vx4k::cartridge::BusyMeter meter(board);
  std::chrono::steady_clock::duration sound{};
  for (int f = 0; f < kSceneWarmUp; ++f) {
    board.bus().set_inputs(CART_SCENE_BUTTON);
    board.run_frame();
  }
  const uint64_t first_frame = board.frame_count();
  const uint64_t native_before = board.cpu().native_cycles(), interp_before = board.cpu().interp_cycles();
  const uint64_t entries_before = board.cpu().native_entries(), steps_before = board.cpu().interp_steps();
  const uint64_t spins_before = board.bus().idle_spins();
  const uint32_t lists_before = status(board, CART_ST_SCENE_LISTS);
  blitter.seconds = 0;
  board.sound_host_time = &sound;
  const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), main_start = thread_seconds();
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    board.bus().set_inputs(CART_SCENE_BUTTON);
    board.run_frame();
  }
  board.blitter().wait_idle();
  const double elapsed = seconds_since(start);
  const double main_cpu = thread_seconds() - main_start;
  const double process_cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  board.sound_host_time = nullptr;
  board.bus().attach_blitter(&board.blitter());

  const double sound_s = std::chrono::duration<double>(sound).count();
  const double per_frame = 1000.0 / frames;
  const double native = static_cast<double>(board.cpu().native_cycles() - native_before);
  const double total = native + static_cast<double>(board.cpu().interp_cycles() - interp_before);
  const vx4k::cartridge::BusyShare share = meter.share(first_frame, board.frame_count());
  const double lists = status(board, CART_ST_SCENE_LISTS) - lists_before;
  // Entries into translated code and interpreted steps per frame: how often native code hands
  // back to the execution loop.
  const double entries = static_cast<double>(board.cpu().native_entries() - entries_before) / frames;
  const double steps = static_cast<double>(board.cpu().interp_steps() - steps_before) / frames;
  std::printf(
      "%-11s %-17s %7.0f %8.2f %8.2f %8.2f %8.2f %9.2f %8.2f %7.1f %6.1f %6.1f %6llu %6.2f %6.2f %6u %8.0f %8.0f\n",
      translated ? "translated" : "interpreter", worker ? "worker" : "emulation thread", frames / elapsed,
      elapsed * per_frame, (main_cpu - blitter.seconds - sound_s) * per_frame, blitter.seconds * per_frame,
      sound_s * per_frame, (process_cpu - main_cpu) * per_frame, (elapsed - main_cpu) * per_frame,
      total > 0 ? 100.0 * native / total : 0.0, 100.0 * share.lowest, 100.0 * share.average,
      static_cast<unsigned long long>(board.bus().idle_spins() - spins_before), lists / frames,
      static_cast<double>(board.blitter().last_busy_duration()) * 1e-6, status(board, CART_ST_SCENE_WAIT), entries,
      steps);
  return true;
}

// A program that halts at once: SLEEP in a loop with interrupts masked (as they are after
// reset), the state a finished program idles in. Host time per frame, which is the board's cost
// of frames in which the processor does nothing.
double halted_ms_per_frame(int frames, bool translated) {
  synthetic::RegionImages images;
  images.program = {0x00, 0x1B, 0xAF, 0xFD, 0x00, 0x09};  // SLEEP; BRA back to it; NOP
  const auto folder = synthetic::cached_folder(0, images, "halted");
  vx4k::Board board;
  board.translator_switched_on = translated;
  std::string error;
  if (!board.load_set(0, folder.string(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 0;
  }
  board.power_on(nullptr, 0, nullptr, 0);
  for (int f = 0; f < 10; ++f) board.run_frame();
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) board.run_frame();
  return seconds_since(start) * 1000.0 / frames;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
  const int scene_frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const auto folder = synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge");

  for (bool translated : {false, true}) {
    if (frames <= 0) break;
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

    state_figures(board, "", inputs_for);
    std::printf("peak memory with rewind baselines: %.0f MiB\n", peak_mib());
  }
  if (frames > 0) {
    const double interpreted = halted_ms_per_frame(frames, false), translated = halted_ms_per_frame(frames, true);
    std::printf("halted program, %d frames: interpreter %.3f ms/frame, translated %.3f ms/frame (%.2fx)\n", frames,
                interpreted, translated, interpreted > 0 ? translated / interpreted : 0.0);
  }
  if (scene_frames <= 0) return 0;

  reset_peak();
  {
    vx4k::Board board;
    std::string error;
    if (!board.load_set(0, folder.string(), error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    board.power_on(nullptr, 0, nullptr, 0);
    for (int f = 0; f < kSceneWarmUp; ++f) {
      board.bus().set_inputs(CART_SCENE_BUTTON);
      board.run_frame();
    }
    state_figures(board, "saturation scene ", scene_inputs);
  }

  std::printf(
      "\nsaturation scene, %d frames after %d of warm-up; host time per frame in ms: SH-3 is the\n"
      "emulation thread's processor time less the blitter's register writes and the sound; draw is\n"
      "the other threads' processor time; wait is the emulation thread's time off the processor\n",
      scene_frames, kSceneWarmUp);
  std::printf("%-11s %-17s %7s %8s %8s %8s %8s %9s %8s %7s %6s %6s %6s %6s %6s %6s %8s %8s\n", "mode", "drawing on",
              "frame/s", "wall", "SH-3", "blit-reg", "sound", "draw-thr", "wait", "native%", "busy<", "busy~", "idle",
              "lists", "list-ms", "polls", "entries", "interp");
  reset_peak();
  for (bool translated : {true, false})
    for (bool worker : {true, false})
      if (!run_scene(folder, scene_frames, translated, worker)) return 1;
  std::printf("saturation scene runs (no rewind) peak memory: %.0f MiB\n", peak_mib());
  return 0;
}
