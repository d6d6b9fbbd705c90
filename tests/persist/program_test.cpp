#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/platform/files.h"
#include "frontend/rom_activation.h"
#include "frontend/video.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

// The program itself, with its persistence installed at start, on the synthetic cartridge.
class ProgramPersistence : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = synthetic::fresh_temp_folder("persist_program");
    set_ = synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The program on the cartridge set, started at once.
  int run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--interpreter", "--no-menu", "--rom", set_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(all);
  }
  // The program with just these arguments; a run that would not end is stopped after two minutes
  // and counts as exit code 124.
  int run_program(const std::vector<std::string>& args) {
    std::string command = "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + (root_ / "home").string() +
                          "' XDG_DATA_HOME='" + (root_ / "data").string() + "' timeout 120 '" + PROGRAM_PATH + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >/dev/null 2>'" + (root_ / "stderr.txt").string() + "'";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string error_output() { return read_whole_file((root_ / "stderr.txt").string()).value_or(""); }
  fs::path data_folder() {
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "data")) {
      if (entry.path().filename() == "frontend.log") return entry.path().parent_path();
    }
    return {};
  }
  std::string log() { return read_whole_file((data_folder() / "frontend.log").string()).value_or(""); }

  fs::path root_, set_;
};

// A state made in this process starts the program, which then writes its exit screenshot and
// NVRAM; a damaged state is refused with the container's reason.
TEST_F(ProgramPersistence, StateFileScreenshotAndNvram) {
  force_interpreter = true;
  std::vector<uint8_t> container;
  {
    HostState h;
    prepare_host(h, title_adapters()[0], root_ / "maker");
    ASSERT_TRUE(activate_rom(h, set_.string()));
    for (int i = 0; i < 20; ++i) run_host_frame(h, 0);
    fetch_frame(h);
    ASSERT_TRUE(container_of_running_game(h, container));
    h.adapter.shutdown();
  }
  release_board();
  fs::path good = root_ / "good.fest", damaged = root_ / "damaged.fest";
  ASSERT_TRUE(write_file_safely(good.string(), container.data(), container.size()));
  container[120] ^= 1;
  ASSERT_TRUE(write_file_safely(damaged.string(), container.data(), container.size()));

  fs::path shot = root_ / "exit.png";
  ASSERT_EQ(run({"--state", good.string(), "--frames", "10", "--screenshot", shot.string()}), 0);
  EXPECT_EQ(log().find("rejected"), std::string::npos) << log();
  std::string command = "convert '" + shot.string() + "' -format '%w %h' info: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char size[64] = "";
  size_t got = fread(size, 1, sizeof size - 1, pipe);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(size, got), "320 240");
  bool nvram = false;
  for (const auto& entry : fs::directory_iterator(data_folder() / "nvram")) {
    nvram = nvram || entry.path().filename().string().rfind("orvale2-", 0) == 0;
  }
  EXPECT_TRUE(nvram);

  ASSERT_EQ(run({"--state", damaged.string(), "--frames", "1"}), 0);
  EXPECT_NE(log().find("--state " + damaged.string() + " rejected: file is damaged (checksum mismatch)"),
            std::string::npos)
      << log();
}

// Unattended runs that cannot do what they were asked end with an error and say why, instead of
// passing without their picture or waiting for ever.
TEST_F(ProgramPersistence, UnattendedRunsThatCannotFinishFail) {
  fs::path shot = root_ / "no such folder" / "exit.png";
  EXPECT_EQ(run({"--frames", "2", "--screenshot", shot.string()}), 1);
  EXPECT_NE(log().find("] screenshot " + shot.string() + " not written: the file could not be written\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("] exit: 2 frames, "), std::string::npos);

  fs::create_directories(root_ / "empty set");
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--no-menu", "--frames", "60"}, "No ROM set for Orvale II. Open ROM Configuration and pick orvale2.zip.\n"},
      {{"--no-menu", "--frames", "60", "--rom", (root_ / "empty set").string()}, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_ / "data");
    EXPECT_EQ(run_program(c.args), 1) << c.args.size();
    const std::string line = "] --frames 60: no game can start: " + c.reason;
    EXPECT_NE(log().find(line), std::string::npos) << log();
    EXPECT_NE(error_output().find(line), std::string::npos) << error_output();
  }
}

}  // namespace

}  // namespace vx4k
