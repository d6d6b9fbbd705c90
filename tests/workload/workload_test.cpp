// The workload's three builds agree: SQLite driven by our harness on the board (interpreted and
// translated), the same code under qemu-sh4eb as a Linux program, and built for the host; and the
// compiler helpers the board build brings along agree with the host's on their edge cases.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "board/board.h"
#include "tests/workload/workload_set.h"

namespace vx4k {
namespace {

constexpr int kMaxFrames = 3000;

using Words = std::array<uint32_t, WORKLOAD_RESULT_WORDS>;

std::string words_text(const Words& words) {
  std::ostringstream text;
  text << std::hex << std::uppercase;
  for (uint32_t word : words) text << word << ' ';
  return text.str();
}

// The words a build prints, one hexadecimal word a line; empty when it printed something else.
Words printed_words(const std::string& command, std::string& output) {
  Words words{};
  output.clear();
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return words;
  char line[64];
  while (std::fgets(line, sizeof line, pipe.get())) output += line;
  std::istringstream in(output);
  for (uint32_t& word : words) in >> std::hex >> word;
  return words;
}

struct BoardRun {
  Words words{};
  uint32_t stage = 0, fault = 0, busy_frames = 0;
  int frames = 0;
  bool translated_code_ran = false;
};

uint32_t status(Board& board, int index) { return workload::status_word(board.bus().main_ram().data(), index); }

// Runs the board until the program reports its result (or kMaxFrames), then 30 frames more of
// its sleep.
BoardRun run_on_board(bool translated) {
  BoardRun run;
  Board board;
  board.translator_switched_on = translated;
  std::string error;
  const auto set = synthetic::cached_folder(0, workload::region_images(), "workload");
  EXPECT_TRUE(board.load_set(0, set.string(), error)) << error;
  board.power_on(nullptr, 0, nullptr, 0);
  while (run.frames < kMaxFrames && status(board, WORK_ST_STAGE) != WORK_STAGE_DONE &&
         status(board, WORK_ST_FAULT) == 0) {
    board.run_frame();
    ++run.frames;
  }
  for (int i = 0; i < 30; ++i) board.run_frame();
  run.stage = status(board, WORK_ST_STAGE);
  run.fault = status(board, WORK_ST_FAULT);
  run.busy_frames = status(board, WORK_ST_BUSY_FRAMES);
  for (int i = 0; i < WORKLOAD_RESULT_WORDS; ++i) run.words[i] = status(board, WORK_ST_RESULT + i);
  // Asleep with interrupts masked: the vblanks taken stop at the result's.
  EXPECT_EQ(status(board, WORK_ST_VBLANKS), run.busy_frames);
  run.translated_code_ran = board.cpu().native_cycles() > 0;
  return run;
}

std::string output_of(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) output.append(buffer, n);
  return output;
}

// The board's division, 64-bit, double and block-move helpers give what the host's give.
TEST(Workload, CompilerHelpersGiveTheHostsResults) {
  const std::string host = output_of(VX4K_HELPERS_CHECK_HOST);
  const std::string qemu = output_of("qemu-sh4eb " VX4K_HELPERS_CHECK_QEMU);
  ASSERT_GT(host.size(), 1000u);
  if (qemu == host) return;
  std::istringstream want(host), got(qemu);
  std::string want_line, got_line;
  for (int line = 1; std::getline(want, want_line); ++line) {
    std::getline(got, got_line);
    ASSERT_EQ(got_line, want_line) << "line " << line << " of the check's output";
  }
  FAIL() << "qemu-sh4eb printed more than the host";
}

TEST(Workload, BoardQemuAndHostGiveTheSameResult) {
  std::string host_output, qemu_output;
  const Words host = printed_words(VX4K_WORKLOAD_HOST, host_output);
  const Words qemu = printed_words("qemu-sh4eb " VX4K_WORKLOAD_QEMU, qemu_output);
  EXPECT_EQ(host[0], 0u) << "SQLite failed on the host: " << host_output;
  EXPECT_EQ(host[1], 3u) << host_output;  // every round ran
  EXPECT_EQ(qemu, host) << "qemu-sh4eb: " << qemu_output << "host: " << host_output;

  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "interpreted");
    const BoardRun board = run_on_board(translated);
    ASSERT_EQ(board.fault, 0u);
    ASSERT_EQ(board.stage, WORK_STAGE_DONE) << "no result after " << board.frames << " frames";
    EXPECT_EQ(board.words, host) << "board: " << words_text(board.words) << "host: " << words_text(host);
    // Real work across many frames, not a result in the first few.
    EXPECT_GT(board.busy_frames, 60u);
    EXPECT_EQ(board.translated_code_ran, translated);
    std::printf("%s: result after %u frames\n", translated ? "translated" : "interpreted", board.busy_frames);
  }
}

}  // namespace
}  // namespace vx4k
