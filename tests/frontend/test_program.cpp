/*
 * Starts the test host as a whole program through the shell and judges it from outside, by its
 * exit code, its captured output and the files it leaves. A test calls run with its arguments and
 * then reads the log and settings below the scratch folder. That folder lives as long as the test,
 * so a second run starts from what the first one saved unless the test rewrites or removes it.
 * SDL's dummy drivers let the program run without a screen or sound device.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/platform/files.h"

namespace vx4k {

namespace {

// Runs the test host as its own process with a private home and data folder.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = std::filesystem::temp_directory_path() / ("vx4k_program_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "data");
    rom_ = (root_ / "testgame.zip").string();
    // These three bytes are enough for the test title to accept the file as its ROM.
    write_file_safely(rom_, "rom", 3);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Returns the program's exit code, or -1 if it did not end by itself. The assignments in
  // extra_env come after the fixed ones, and env lets the later one win, so a test can replace a
  // driver. They are not quoted as a whole, so one string can hold several.
  int run(const std::vector<std::string>& args, const std::string& extra_env = "") {
    std::string command = "env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + (root_ / "home").string() +
                          "' XDG_DATA_HOME='" + (root_ / "data").string() + "' VX4K_TEST_FPS=600 " + extra_env +
                          " timeout 120 '" + TEST_HOST_PATH + "'";
    // The single quotes keep spaces in a path together; an argument must not contain a single
    // quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    // Both files are overwritten by the next run, so read them before calling run again.
    command += " >'" + (root_ / "stdout.txt").string() + "' 2>'" + (root_ / "stderr.txt").string() + "'";
    int status = std::system(command.c_str());
    // std::system gives a wait status, in which the exit code has to be unpacked. -1 matches none
    // of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Holds for the host with a single title. With two versions the folder has another name, and
  // that test builds its own path.
  std::filesystem::path data_folder() { return root_ / "data" / "Brightmoss" / "Test Game"; }
  // A missing file reads as empty text, so a check for a message fails instead of stopping the
  // test program.
  std::string file(const std::filesystem::path& path) { return read_whole_file(path.string()).value_or(""); }

  std::filesystem::path root_;
  std::string rom_;
};

TEST_F(ProgramTest, RunsTheFrameLimitHeadlessAndWritesSettingsAndLog) {
  // Fatal on purpose: without a finished run the files checked below say nothing. The program's
  // own error output is printed with the failure.
  ASSERT_EQ(run({"--rom", rom_, "--no-menu", "--frames", "600"}), 0) << file(root_ / "stderr.txt");
  std::string log = file(data_folder() / "frontend.log");
  EXPECT_NE(log.find("] Test Game starting; data folder " + data_folder().string() + "/\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] profile: none found for 'testgame' (using adapter defaults)\n"), std::string::npos);
  EXPECT_NE(log.find("] renderer: "), std::string::npos);
  EXPECT_NE(log.find("] ROM loaded: " + rom_ + " (fingerprint 1234ABCD)\n"), std::string::npos);
  EXPECT_NE(log.find("] exit: 600 frames, "), std::string::npos);
  // The log goes to the file and to the error stream alike, and nothing else may be written to
  // that stream.
  EXPECT_EQ(log, file(root_ / "stderr.txt"));
  std::string settings = file(data_folder() / "settings.ini");
  // --rom holds for this run only.
  EXPECT_EQ(settings.rfind(
                "# Settings written by the frontend. Safe to edit while the game is closed.\n\n[paths]\nrom = \n", 0),
            0u)
      << settings;
  EXPECT_NE(settings.find("[hotkeys]\nmenu = 41,-1,-1\n"), std::string::npos);
  for (const char* folder : {"states", "screenshots", "movies"}) EXPECT_TRUE(is_folder((data_folder() / folder).string()));
  EXPECT_FALSE(is_folder((data_folder() / "nvram").string()));  // the test title keeps no NVRAM
}

// An unattended run that cannot finish what it was asked fails and says why; one that would wait
// for ever (timeout's 124) fails too.
TEST_F(ProgramTest, UnattendedRunsThatCannotFinishFail) {
  std::string shot = (root_ / "out.png").string();
  EXPECT_EQ(run({"--rom", rom_, "--no-menu", "--frames", "3", "--screenshot", shot}), 1);
  std::string log = file(data_folder() / "frontend.log");
  EXPECT_NE(log.find("] screenshot " + shot + " not written: this build cannot write PNG files\n"), std::string::npos)
      << log;
  // The frames ran to the end, so the exit code of 1 comes from the screenshot alone.
  EXPECT_NE(log.find("] exit: 3 frames, "), std::string::npos);

  // Neither the log nor the settings of the first run may satisfy the checks on the second.
  std::filesystem::remove_all(data_folder());
  // Without a ROM no frame would ever be counted, so the limit of 3 could not be reached; the
  // program has to give up by itself.
  EXPECT_EQ(run({"--no-menu", "--frames", "3"}), 1);
  const std::string line =
      "] --frames 3: no game can start: No ROM selected. Choose ROM Selection and pick testgame.zip.\n";
  EXPECT_NE(file(data_folder() / "frontend.log").find(line), std::string::npos) << file(data_folder() / "frontend.log");
  EXPECT_NE(file(root_ / "stderr.txt").find(line), std::string::npos);
}

TEST_F(ProgramTest, CommandLineOptionsHoldForOneRunAndSettingsSurviveTheNextStart) {
  // The stored values differ from those on the command line below (rotation 2 against 1, scale 2
  // against 3, fullscreen off against on), so one that leaks into the file shows.
  const std::string stored = "[paths]\nrom = " + rom_ + "\n[display]\nfullscreen = 0\nwindow_scale = 2\nrotation = 2\n";
  // The program has not run yet, so its folder has to be made by hand.
  std::filesystem::create_directories(data_folder());
  write_file_safely((data_folder() / "settings.ini").string(), stored.data(), stored.size());
  const std::string other_rom = (root_ / "other.zip").string();
  write_file_safely(other_rom, "rom", 3);
  ASSERT_EQ(run({"--rom", other_rom, "--no-menu", "--frames", "2", "--rotate", "1", "--scale", "3", "--fullscreen"}), 0)
      << file(root_ / "stderr.txt");
  EXPECT_NE(file(data_folder() / "frontend.log").find("] ROM loaded: " + other_rom), std::string::npos);
  std::string settings = file(data_folder() / "settings.ini");
  // The run used the other ROM, yet the file still names the stored one.
  EXPECT_NE(settings.find("[paths]\nrom = " + rom_ + "\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("fullscreen = 0\nwindow_scale = 2\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("rotation = 2\n"), std::string::npos) << settings;
  // Inside an AppImage the executable's folder is a read-only mount, so --portable is not honoured.
  ASSERT_EQ(run({"--portable", "--no-menu", "--frames", "2"}, "APPIMAGE=/tmp/x.AppImage"), 0);
  std::string log = file(data_folder() / "frontend.log");
  // This run gets no ROM argument. Loading the first ROM shows that the settings came from the
  // usual data folder and that the earlier run left the path alone.
  EXPECT_NE(log.find("] ROM loaded: " + rom_), std::string::npos) << "the ROM path comes from the settings";
  EXPECT_NE(file(data_folder() / "settings.ini").find("rotation = 2\n"), std::string::npos);
}

TEST_F(ProgramTest, CommandLineErrorsStopBeforeAnythingStarts) {
  // One option is unknown, the other lacks its value.
  for (const char* option : {"--bogus", "--rom"}) {
    SCOPED_TRACE(option);
    // Usage errors end with 2, which sets them apart from a run that started and failed with 1.
    EXPECT_EQ(run({option}), 2);
    const std::string err = file(root_ / "stderr.txt");
    EXPECT_NE(err.find("Usage: " + std::string(TEST_HOST_PATH) + " [options] [ROM path]\n"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(data_folder())) << "nothing is started or written";
  }
}

TEST_F(ProgramTest, UnreadableStateFileIsLoggedAndTheProgramGoesOn) {
  std::string missing = (root_ / "missing.fes").string();
  // Unlike a screenshot that cannot be written, a state that cannot be read does not change the
  // exit code.
  ASSERT_EQ(run({"--rom", rom_, "--state", missing, "--no-menu", "--frames", "3"}), 0);
  EXPECT_NE(file(data_folder() / "frontend.log").find("] --state " + missing + " rejected: cannot read file\n"),
            std::string::npos);
}

TEST_F(ProgramTest, TheStartTitleIsTheOneWhoseSetIsUsable) {
  // The name shown in the log has a colon, "Test Suite: Two"; in the folder name it is replaced by
  // a dash.
  auto folder = root_ / "data" / "Brightmoss" / "Test Suite - Two";
  // --version and --rom hold for this run only: nothing of them is remembered.
  ASSERT_EQ(run({"--version", "other", "--rom", rom_, "--no-menu", "--frames", "2"}, "VX4K_TEST_VERSIONS=2"), 0);
  std::string settings = file(folder / "settings.ini");
  EXPECT_NE(settings.find("[paths]\nrom_testgame = \nrom_other = \n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("[ui]\nversion = testgame\n"), std::string::npos) << settings;
  // The section belongs to the version that ran, even though that version is not remembered.
  EXPECT_NE(settings.find("[gameplay.other]\ndsw1 = 0xFFFE\n"), std::string::npos);

  // The remembered title has no set, the other one has: the program starts on that one, and
  // remembers it.
  const std::string stored = "[paths]\nrom_testgame = \nrom_other = " + rom_ + "\n[ui]\nversion = testgame\n";
  // Replaces the whole file, so the second run starts from these few entries and defaults for the
  // rest.
  write_file_safely((folder / "settings.ini").string(), stored.data(), stored.size());
  ASSERT_EQ(run({"--no-menu", "--frames", "2"}, "VX4K_TEST_VERSIONS=2"), 0) << file(root_ / "stderr.txt");
  std::string log = file(folder / "frontend.log");
  EXPECT_NE(log.find("] Test Suite: Two starting; data folder "), std::string::npos) << log;
  EXPECT_NE(log.find("] no usable ROM set for Test Game; starting with Other Game, whose set is ready\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] version: Other Game (other)\n"), std::string::npos);
  EXPECT_NE(log.find("] profile: none found for 'other' (using adapter defaults)\n"), std::string::npos);
  EXPECT_NE(log.find("] ROM loaded: " + rom_), std::string::npos);
  EXPECT_NE(log.find("] exit: 2 frames"), std::string::npos);
  // A version picked because its set is ready is saved, whereas one given on the command line is
  // not.
  EXPECT_NE(file(folder / "settings.ini").find("[ui]\nversion = other\n"), std::string::npos);
}

TEST_F(ProgramTest, HelpPrintsTheOptions) {
  ASSERT_EQ(run({"--help"}), 0);
  // Asked-for help goes to standard output; the usage text after an error goes to the error
  // stream.
  std::string out = file(root_ / "stdout.txt");
  EXPECT_EQ(out.rfind("Usage: " + std::string(TEST_HOST_PATH) +
                          " [options] [ROM path]\n  --rom PATH        ROM archive (testgame.zip)\n",
                      0),
            0u);
  EXPECT_FALSE(std::filesystem::exists(data_folder()));
  // The version option is listed only when there is more than one version to choose from.
  ASSERT_EQ(run({"--help"}, "VX4K_TEST_VERSIONS=2"), 0);
  out = file(root_ / "stdout.txt");
  EXPECT_NE(out.find("  --version ID      start with this version: testgame other\n"
                     "                    (--rom then sets that version's ROM)\n"),
            std::string::npos)
      << out;
}

// A sound device that cannot be opened (here SDL's disk driver with a file it cannot create) used to
// be mentioned in the log only; the player is told at start, and the game runs silently.
TEST_F(ProgramTest, AnAudioDeviceThatCannotOpenIsToldAtStart) {
  // The folder is never created, so the disk driver cannot create its file there.
  const std::string unwritable = (root_ / "no-such-folder" / "sound.raw").string();
  // This second SDL_AUDIODRIVER overrides the dummy driver that run sets first.
  ASSERT_EQ(run({"--rom", rom_, "--no-menu", "--frames", "30"},
                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + unwritable + "'"),
            0)
      << file(root_ / "stderr.txt");
  const std::string log = file(data_folder() / "frontend.log");
  // Two lines are expected: this one with the reason, and the next with the sentence meant for the
  // player.
  EXPECT_NE(log.find("] audio disabled: "), std::string::npos) << log;
  EXPECT_NE(log.find("] No audio output device - the game runs without sound\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] exit: 30 frames, "), std::string::npos);
}

}  // namespace

}  // namespace vx4k
