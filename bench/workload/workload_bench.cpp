// The real-program workload on both executors: host time to the result (translation and its
// compiling included, as a player waits for it), the share of instructions run natively after 1,
// 2.7 (160 frames), 5 and 30 s of emulated time, the translator's compile time, and host time per
// frame once the program sleeps, and the same work once warm: the board put back to the state it had
// when the program started and run to the result again, with the translations of the first run
// still in place; then the same work under qemu-sh4eb and built for the host.
//   workload_bench [--quick]   (--quick: 300 emulated frames at most, a rough figure)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "recomp/sh3_recompiler.h"
#include "tests/workload/workload_set.h"

namespace {

using Clock = std::chrono::steady_clock;
using vx4k::Board;

constexpr double kFramesPerSecond = 60.024;
constexpr long kShareFrames[] = {60, 160, 300, 1800};  // 1, 2.7, 5 and 30 s of emulated time
constexpr long kHaltedFrom = 10;                       // frames after the result before timing the sleep

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

uint32_t status(Board& board, int index) { return vx4k::workload::status_word(board.bus().main_ram().data(), index); }

double native_percent(Board& board) {
  const double native = static_cast<double>(board.cpu().native_cycles());
  const double all = native + static_cast<double>(board.cpu().interp_cycles());
  return all > 0 ? 100.0 * native / all : 0.0;
}

// The work again from the state saved when the program started: loading it keeps every translation
// whose code still matches memory, so this is the speed once the translator has caught up.
int run_warm(Board& board, const std::vector<uint8_t>& started, const char* name, long result_frame) {
  if (started.empty() || !board.load_state(started.data(), started.size())) {
    std::fprintf(stderr, "workload_bench: the state at the program's start did not load on the %s\n", name);
    return 1;
  }
  const uint64_t native_before = board.cpu().native_cycles(), interp_before = board.cpu().interp_cycles();
  const uint64_t entries_before = board.cpu().native_entries();
  long frames = 0;
  const Clock::time_point start = Clock::now();
  while (status(board, WORK_ST_STAGE) != WORK_STAGE_DONE) {
    if (frames > 2 * result_frame) {
      std::fprintf(stderr, "workload_bench: no result from the %s once warm\n", name);
      return 1;
    }
    board.run_frame();
    ++frames;
  }
  const double seconds = seconds_since(start);
  const double native = static_cast<double>(board.cpu().native_cycles() - native_before);
  const double all = native + static_cast<double>(board.cpu().interp_cycles() - interp_before);
  const double entries = static_cast<double>(board.cpu().native_entries() - entries_before);
  std::printf(
      "workload %s once warm: result after %ld more frames in %.3f s (%.2f x real time); native share %.1f %%; "
      "%.0f entries to native code per frame, one per %.0f cycles run natively\n",
      name, frames, seconds, frames / kFramesPerSecond / seconds, all > 0 ? 100.0 * native / all : 0.0,
      entries / static_cast<double>(frames), entries > 0 ? native / entries : 0.0);
  return 0;
}

int run_board(const std::string& set, bool translated, bool quick) {
  Board board;
  board.translator_switched_on = translated;
  std::string error;
  if (!board.load_set(0, set, error)) {
    std::fprintf(stderr, "workload_bench: %s\n", error.c_str());
    return 1;
  }
  board.power_on(nullptr, 0, nullptr, 0);
  const char* name = translated ? "translated" : "interpreter";

  std::string shares;
  long frame = 0, result_frame = 0;
  double result_seconds = 0, result_compile_ms = 0, halted_seconds = 0;
  const long last = quick ? 300 : kShareFrames[3];
  Clock::time_point halted_start;
  std::vector<uint8_t> started;
  const Clock::time_point start = Clock::now();
  while (frame < last || result_frame == 0 || frame < result_frame + kHaltedFrom + 60) {
    if (frame > 20 * last) {
      std::fprintf(stderr, "workload_bench: no result from the %s after %ld frames\n", name, frame);
      return 1;
    }
    board.run_frame();
    ++frame;
    if (started.empty() && status(board, WORK_ST_MAGIC) == WORK_STATUS_MAGIC)
      started = board.save_blob(Board::BlobMode::kFull);
    if (result_frame == 0 && status(board, WORK_ST_STAGE) == WORK_STAGE_DONE) {
      result_frame = frame;
      result_seconds = seconds_since(start);
      if (board.translator()) result_compile_ms = board.translator()->counters().compile_ms;
    }
    if (result_frame && frame == result_frame + kHaltedFrom) halted_start = Clock::now();
    for (long at : kShareFrames) {
      if (frame != at) continue;
      char share[48];
      std::snprintf(share, sizeof share, "%s%.1f %% after %ld frames", shares.empty() ? "" : ", ",
                    native_percent(board), at);
      shares += share;
    }
  }
  halted_seconds = seconds_since(halted_start);
  const long halted_frames = frame - result_frame - kHaltedFrom;
  if (status(board, WORK_ST_FAULT) != 0) {
    std::fprintf(stderr, "workload_bench: the program faulted (%08X) on the %s\n", status(board, WORK_ST_FAULT), name);
    return 1;
  }
  const double compile_ms = board.translator() ? board.translator()->counters().compile_ms : 0.0;
  std::printf(
      "workload %s: result after %ld frames in %.3f s (%.2f x real time); native share %s; "
      "compile %.0f ms to the result, %.0f ms in all; halted %.3f ms per frame over %ld frames\n",
      name, result_frame, result_seconds, result_frame / kFramesPerSecond / result_seconds, shares.c_str(),
      result_compile_ms, compile_ms, 1000.0 * halted_seconds / static_cast<double>(halted_frames), halted_frames);
  return run_warm(board, started, name, result_frame);
}

int run_program(const char* label, const std::string& command) {
  const Clock::time_point start = Clock::now();
  const int status = std::system((command + " > /dev/null").c_str());
  const double seconds = seconds_since(start);
  if (status != 0) {
    std::fprintf(stderr, "workload_bench: %s failed\n", command.c_str());
    return 1;
  }
  std::printf("workload %s: %.3f s\n", label, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const std::string set = vx4k::synthetic::cached_folder(0, vx4k::workload::region_images(), "workload").string();
  int failures = 0;
  failures += run_board(set, false, quick);
  failures += run_board(set, true, quick);
  failures += run_program("qemu-sh4eb", "qemu-sh4eb " VX4K_WORKLOAD_QEMU);
  failures += run_program("host", VX4K_WORKLOAD_HOST);
  return failures ? 1 : 0;
}
