// Faults around the real title on the synthetic cartridge: a full disk, a data folder that refuses
// writes, a settings file that cannot be written, a set that goes away between its check and its
// load, a zip whose entry is cut short, a translator that stops compiling mid-game. Every time the
// program carries on, says what happened as the host does (toast, error text, log), and leaves the
// files that were there as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>

#include "base/platform.h"
#include "board/board.h"
#include "board/romset.h"
#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "frontend/rom_activation.h"
#include "frontend/settings_io.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kButtonA = 0x10;

std::string read_text(const fs::path& path) { return read_whole_file(path.string()).value_or(""); }

bool has_temporary_file(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

// Writes beyond `bytes` fail as on a full disk (EFBIG instead of ENOSPC; the program sees a short write).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

// Every open for writing under `prefix` fails as in a read-only folder; root ignores file modes, so
// the refusal comes from the file layer.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& prefix) {
    prefix_ = prefix;
    set_write_refusal([](const std::string& path) { return path.starts_with(prefix_) ? EROFS : 0; });
  }
  ~ReadOnly() { set_write_refusal(nullptr); }

 private:
  static inline std::string prefix_;
};

class TitleFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_folder_ = new fs::path(synthetic::cached_folder(0, cartridge::region_images(0), "cartridge"));
  }
  static void TearDownTestSuite() { delete set_folder_; }
  void SetUp() override {
    force_interpreter = true;
    folder_ = synthetic::fresh_temp_folder("persist_faults");
    h_ = std::make_unique<HostState>();
    prepare_host(*h_, title_adapters()[0], folder_);
    h_->paths.log = (folder_ / "frontend.log").string();
    log_open(h_->paths.log);
    ASSERT_TRUE(activate_rom(*h_, set_folder_->string())) << h_->status;
    h_->loop.game_running = true;
  }
  void TearDown() override {
    log_close();
    h_->adapter.shutdown();
    h_.reset();
    release_board();
    fs::remove_all(folder_);
  }
  // Runs frames, pressing button A in the middle ones (the cartridge saves to its NAND and EEPROM
  // on the press); returns the cartridge's count of completed main-loop frames.
  uint32_t run(int frames, bool save = false) {
    for (int i = 0; i < frames; ++i) run_host_frame(*h_, save && i == frames / 2 ? kButtonA : 0);
    return cartridge::status_word(adapter_board()->bus().main_ram().data(), CART_ST_FRAME);
  }
  std::string log_text() const { return read_text(h_->paths.log); }
  // A slot file, an NVRAM file and a settings file of the running game, written before the fault.
  void save_everything() {
    run(30, true);
    save_slot(*h_, 1);
    report_saves(*h_, true);  // the title finishes its saves in the background
    ASSERT_EQ(h_->toast, "Saved to slot 1");
    save_nvram_file(*h_);
    ASSERT_TRUE(save_settings(*h_));
    slot_ = slot_path(*h_, 1);
    nvram_ = nvram_path(*h_);
    slot_before_ = read_text(slot_);
    nvram_before_ = read_text(nvram_);
    settings_before_ = read_text(h_->paths.settings);
    ASSERT_GT(nvram_before_.size(), 520u);
    run(10, true);
    ASSERT_TRUE(h_->adapter.nvram_changed());
  }
  void expect_files_as_before() {
    EXPECT_EQ(read_text(slot_), slot_before_);
    EXPECT_EQ(read_text(nvram_), nvram_before_);
    EXPECT_EQ(read_text(h_->paths.settings), settings_before_);
    EXPECT_FALSE(has_temporary_file(folder_));
  }
  // The game goes on (past its boot, after a new activation), and the slot written before the
  // fault still loads.
  void expect_game_goes_on() {
    const uint32_t frame = run(12);
    EXPECT_GT(run(5), frame);
    EXPECT_TRUE(load_slot(*h_, 1)) << h_->menu.error_text;
    EXPECT_EQ(h_->toast, "Loaded slot 1");
  }

  static fs::path* set_folder_;
  fs::path folder_;
  std::unique_ptr<HostState> h_;
  std::string slot_, nvram_, slot_before_, nvram_before_, settings_before_;
};

fs::path* TitleFaults::set_folder_ = nullptr;

TEST_F(TitleFaults, FullDiskKeepsTheFilesAndTheGame) {
  save_everything();
  {
    FileSizeLimit limit(4096);
    save_slot(*h_, 1);
    report_saves(*h_, true);  // the title finishes its saves in the background
    EXPECT_EQ(h_->toast, "Save failed: cannot write " + slot_);
    save_nvram_file(*h_);
  }
  EXPECT_NE(log_text().find("NVRAM save failed: " + nvram_), std::string::npos);
  EXPECT_EQ(read_text(slot_), slot_before_);
  EXPECT_EQ(read_text(nvram_), nvram_before_);
  EXPECT_FALSE(has_temporary_file(folder_));
  expect_game_goes_on();
}

TEST_F(TitleFaults, ReadOnlyDataFolderKeepsTheFilesAndTheGame) {
  save_everything();
  {
    ReadOnly read_only(folder_.string());
    save_slot(*h_, 1);
    report_saves(*h_, true);  // the title finishes its saves in the background
    EXPECT_EQ(h_->toast, "Save failed: cannot write " + slot_);
    save_nvram_file(*h_);
    h_->settings.volume = 7;
    EXPECT_FALSE(save_settings(*h_));
    start_recording(*h_);
    EXPECT_TRUE(h_->toast.starts_with("Cannot write " + h_->paths.movies)) << h_->toast;
    EXPECT_EQ(persist_state(*h_).recording, nullptr);
    expect_files_as_before();
  }
  const std::string log = log_text();
  EXPECT_NE(log.find("NVRAM save failed: " + nvram_), std::string::npos);
  EXPECT_NE(log.find("could not write settings to " + h_->paths.settings), std::string::npos);
  expect_game_goes_on();
}

TEST_F(TitleFaults, SettingsFileThatCannotBeWrittenStaysAsItWas) {
  save_everything();
  {
    ReadOnly read_only(h_->paths.settings);
    h_->settings.window_scale = 5;
    EXPECT_FALSE(save_settings(*h_));
  }
  EXPECT_NE(log_text().find("could not write settings to " + h_->paths.settings), std::string::npos);
  expect_files_as_before();
  expect_game_goes_on();
}

TEST_F(TitleFaults, SetThatGoesAwayBetweenCheckAndLoadIsReported) {
  save_everything();
  // A set of its own, linked to the shared files, so that one of them can go.
  const fs::path set = folder_ / "set";
  fs::create_directories(set);
  for (const auto& entry : fs::directory_iterator(*set_folder_))
    fs::create_hard_link(entry, set / entry.path().filename());
  char reason[512] = "";
  ASSERT_TRUE(h_->adapter.validate_rom(set.string().c_str(), reason, sizeof reason)) << reason;
  fs::remove(set / "u23");

  EXPECT_FALSE(activate_rom(*h_, set.string()));
  EXPECT_TRUE(h_->status.ends_with("): missing u23")) << h_->status;
  EXPECT_NE(log_text().find("ROM " + set.string() + " rejected: " + h_->status), std::string::npos);
  // Leaving the game saved its changed NVRAM; nothing else was written.
  EXPECT_EQ(read_text(slot_), slot_before_);
  EXPECT_NE(read_text(nvram_), nvram_before_);
  EXPECT_FALSE(has_temporary_file(folder_));

  ASSERT_TRUE(activate_rom(*h_, set_folder_->string())) << h_->status;
  h_->loop.game_running = true;
  expect_game_goes_on();
}

// Finds the central directory record and the local header of `name` and shortens the entry's stored
// data by `cut` bytes in both; the directory's size and CRC-32 of the contents stay as they were.
void cut_zip_entry(std::string& zip, const std::string& name, uint32_t cut) {
  auto get32 = [&zip](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8 |
                                 static_cast<uint8_t>(zip[at + 2]) << 16 | static_cast<uint8_t>(zip[at + 3]) << 24);
  };
  auto put32 = [&zip](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(value >> (8 * i));
  };
  for (size_t at = zip.rfind("PK\x01\x02"); at != std::string::npos; at = zip.rfind("PK\x01\x02", at - 1)) {
    const size_t name_length = static_cast<uint8_t>(zip[at + 28]) | static_cast<uint8_t>(zip[at + 29]) << 8;
    if (zip.compare(at + 46, name_length, name) != 0) continue;
    const uint32_t local = get32(at + 42);
    put32(at + 20, get32(at + 20) - cut);
    put32(local + 18, get32(local + 18) - cut);
    return;
  }
  FAIL() << name << " is not in the archive";
}

TEST_F(TitleFaults, ZipWithAnEntryCutShortIsReported) {
  save_everything();
  std::string zip = read_text(synthetic::fixture_zip(0));
  ASSERT_FALSE(zip.empty());
  cut_zip_entry(zip, "u24", 4096);
  const fs::path archive = folder_ / "cut.zip";
  ASSERT_TRUE(write_file_safely(archive.string(), zip.data(), zip.size()));

  char reason[512] = "";
  ASSERT_TRUE(h_->adapter.validate_rom(archive.string().c_str(), reason, sizeof reason)) << reason;
  EXPECT_FALSE(activate_rom(*h_, archive.string()));
  EXPECT_EQ(h_->status.rfind("cut.zip: u24 is damaged (", 0), 0u) << h_->status;
  EXPECT_EQ(read_text(slot_), slot_before_);
  EXPECT_TRUE(h_->loop.game_ready) << "the title loaded before is still loaded";

  ASSERT_TRUE(activate_rom(*h_, set_folder_->string())) << h_->status;
  h_->loop.game_running = true;
  expect_game_goes_on();
}

std::atomic<bool> compiles_fail{false};

void compile_until_told_to_fail(TranslationJob& job) {
  if (compiles_fail) job.source += "this is not C;\n";
  compile_module(job);
}

TEST(TranslatorFault, CompileFailureMidGameLeavesTheGameOnTheInterpreter) {
  const fs::path set = synthetic::cached_folder(0, cartridge::region_images(0), "cartridge");
  Board board;
  board.translator_compile = compile_until_told_to_fail;
  std::string error;
  ASSERT_TRUE(board.load_set(0, set.string(), error)) << error;
  board.power_on(nullptr, 0, nullptr, 0);
  ASSERT_TRUE(board.native_hook_installed()) << board.translator_failure;
  auto frame_count = [&board] { return cartridge::status_word(board.bus().main_ram().data(), CART_ST_FRAME); };
  for (int i = 0; i < 30; ++i) board.run_frame();
  ASSERT_TRUE(board.translator_failure.empty());

  // Every button reaches code the translator has not seen yet.
  compiles_fail = true;
  for (int i = 0; i < 200 && board.translator_failure.empty(); ++i) {
    board.bus().input_bits = i % 4 == 0 ? 0x3F0u : 0;
    board.run_frame();
  }
  compiles_fail = false;
  EXPECT_EQ(board.translator_failure.find("TinyCC: "), 0u) << board.translator_failure;
  EXPECT_FALSE(board.native_hook_installed());
  EXPECT_FALSE(board.translator_switched_on);
  const uint32_t frame = frame_count();
  for (int i = 0; i < 5; ++i) board.run_frame();
  EXPECT_EQ(frame_count(), frame + 5);
}

}  // namespace

}  // namespace vx4k
