/*
 * Runs the persistence code (slots, autosave, NVRAM, rewind, movies, screenshots) against a
 * scripted machine and real files in a temporary folder. The fixture activates a ROM on a fresh
 * host, and the cases then alternate scripted frames with save, load or playback calls. They judge
 * the result by picture hashes, the machine's own fields, toasts and file contents. The machine is
 * one global object shared by the host and the checks, so it outlives the host and has to be reset
 * before each case.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "frontend/host_state.h"
#include "frontend/platform/files.h"
#include "frontend/rom_activation.h"
#include "frontend/video.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "test_machine.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

// A missing file and an empty one both give an empty string, so cases that compare two reads first
// assert that the earlier one is not empty.
std::string read_text(const fs::path& path) {
  auto data = read_whole_file(path.string());
  return data ? *data : std::string();
}

// The existence check comes first because the recursive iterator throws on a missing folder; a
// folder that was never made holds no temporary file.
bool has_temporary_file(const fs::path& folder) {
  if (!fs::exists(folder)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

// The input word of frame i in the scripted runs.
uint32_t scripted_input(int i) { return static_cast<uint32_t>(i * 7 % 13) | (i % 5 == 0 ? 1u : 0u); }

// Every case starts with revision A active, no saved files and the machine at its defaults. The
// host's app pointer is left alone here; a case that needs the adapter list sets it to app_
// itself.
class PersistHost : public ::testing::Test {
 protected:
  // The global machine is reset before activation, which already works on it. app_ points at the
  // member array adapters_, so that array has to live as long as the host does.
  void SetUp() override {
    test_machine() = TestMachine{};
    folder_ = synthetic::fresh_temp_folder("persist_host");
    h_ = std::make_unique<HostState>();
    HostState& h = *h_;
    adapters_[0] = test_machine_adapter("tm_a", true);
    adapters_[1] = test_machine_adapter("tm_b", true);
    adapters_[1].title = "Test Machine B";
    app_.adapters = adapters_;
    app_.adapter_count = 2;
    prepare_host(h, adapters_[0], folder_);
    ASSERT_TRUE(activate_rom(h, "revA.zip"));
  }
  // The host goes first, since its destruction may still finish pending saves into the folder that
  // is removed next.
  void TearDown() override {
    h_.reset();
    fs::remove_all(folder_);
  }

  void frame(uint32_t live) { run_host_frame(*h_, live); }
  // Runs frames first to first + count - 1 and returns the picture hash after each one. The input
  // depends on the frame number alone, so repeating a range from a restored state has to repeat
  // its hashes. Frame 5, for example, gets 35 % 13 = 9, with bit 0 already set.
  std::vector<uint64_t> run_scripted(int first, int count) {
    std::vector<uint64_t> hashes;
    for (int i = first; i < first + count; ++i) {
      frame(scripted_input(i));
      hashes.push_back(picture_hash(h_->adapter));
    }
    return hashes;
  }
  // Follows the host's folder naming for adapter tm_a: fingerprint 0xA0A0A0A0 gives
  // states/tm_a-A0A0A0A0.
  fs::path state_dir(uint32_t fingerprint) const {
    char name[64];
    std::snprintf(name, sizeof name, "tm_a-%08X", fingerprint);
    return folder_ / "states" / name;
  }

  fs::path folder_;
  std::unique_ptr<HostState> h_;
  Adapter adapters_[2]{};
  FrontendApp app_{};
};

// Saves after frame 49, records the hashes of frames 50 to 109, runs on to frame 139 and loads.
// Replaying 50 to 109 with the same inputs then has to give the same hashes, which shows that the
// whole machine state came back and not just the picture.
TEST_F(PersistHost, LoadingASlotGivesTheFramesThatFollowedTheSave) {
  HostState& h = *h_;
  run_scripted(0, 50);
  fetch_frame(h);
  h.hooks.save_slot(h, 4);
  EXPECT_EQ(h.toast, "Saved to slot 4");
  std::vector<uint64_t> after_save = run_scripted(50, 60);
  run_scripted(110, 30);

  ASSERT_TRUE(load_slot(h, 4));
  EXPECT_EQ(h.toast, "Loaded slot 4");
  EXPECT_TRUE(h.loop.game_running);
  EXPECT_TRUE(h.input.blocked_until_released);
  // Frame 139 ran with input 11 and the last frame before the save with 5, so 0 shows that the
  // load clears the controls instead of keeping either word.
  EXPECT_EQ(test_machine().input, 0u);
  EXPECT_EQ(run_scripted(50, 60), after_save);
}

TEST_F(PersistHost, SecondSaveKeepsTheFirstAsBackupAndNoTemporaryFile) {
  HostState& h = *h_;
  run_scripted(0, 10);
  save_slot(h, 3);
  std::string first = read_text(state_dir(0xA0A0A0A0) / "slot03.fest");
  ASSERT_FALSE(first.empty());
  run_scripted(10, 10);
  save_slot(h, 3);
  std::string second = read_text(state_dir(0xA0A0A0A0) / "slot03.fest");
  // If both saves were equal, the backup check below would pass even when the backup held the
  // wrong one.
  EXPECT_NE(second, first);
  EXPECT_EQ(read_text(state_dir(0xA0A0A0A0) / "slot03.fest.bak"), first);
  EXPECT_TRUE(h.menu.rescan_slots);
  EXPECT_FALSE(has_temporary_file(folder_));
}

// Slot 0 stands for the autosave, which end_game writes when its second argument is true. The five
// extra frames move the counter on, so it matches saved_frame only if the load really restored it.
TEST_F(PersistHost, AutosaveIsLoggedAndContinued) {
  HostState& h = *h_;
  h.loop.game_running = true;
  run_scripted(0, 10);
  uint32_t saved_frame = test_machine().frame;
  end_game(h, true);
  EXPECT_FALSE(h.loop.game_running);
  EXPECT_TRUE(fs::exists(state_dir(0xA0A0A0A0) / "autosave.fest"));
  run_scripted(10, 5);
  ASSERT_TRUE(load_slot(h, 0));
  EXPECT_EQ(h.toast, "Continued from autosave");
  EXPECT_EQ(test_machine().frame, saved_frame);
}

// An empty slot only raises a toast: the load returns false, the machine keeps its frame and RAM,
// and the menu stays closed.
TEST_F(PersistHost, EmptySlotsChangeNothing) {
  HostState& h = *h_;
  run_scripted(0, 5);
  TestMachine before = test_machine();
  EXPECT_FALSE(load_slot(h, 7));
  EXPECT_EQ(h.toast, "Slot 7 is empty");
  EXPECT_FALSE(load_slot(h, 0));
  EXPECT_EQ(h.toast, "No autosave yet");
  EXPECT_EQ(test_machine().frame, before.frame);
  EXPECT_EQ(test_machine().ram, before.ram);
  EXPECT_FALSE(h.loop.menu_open);
}

TEST_F(PersistHost, StateOfAnotherVersionOpensTheErrorPage) {
  HostState& h = *h_;
  h.app = &app_;
  // Only the adapter is swapped, no ROM is activated, so the fingerprint stays A0A0A0A0. The file
  // therefore lands under tm_b and differs from a tm_a state by the game it belongs to, not by the
  // ROM revision.
  h.adapter = adapters_[1];
  run_scripted(0, 5);
  save_slot(h, 2);
  fs::path foreign = folder_ / "states" / "tm_b-A0A0A0A0" / "slot02.fest";
  ASSERT_TRUE(fs::exists(foreign)) << h.toast;
  // Nothing has been saved for tm_a yet, and copy_file does not create the folders of its target.
  fs::create_directories(state_dir(0xA0A0A0A0));
  fs::copy_file(foreign, state_dir(0xA0A0A0A0) / "slot02.fest");
  h.adapter = adapters_[0];
  uint32_t frame_before = test_machine().frame;

  EXPECT_FALSE(load_slot(h, 2));
  EXPECT_EQ(h.menu.error_title, "Cannot load state");
  EXPECT_EQ(h.menu.error_text,
            "Slot 2 could not be loaded:\nstate belongs to another game or version (Test Machine B)\n\n"
            "The running game was not changed.");
  EXPECT_EQ(h.menu.top(), kPageError);
  EXPECT_EQ(test_machine().frame, frame_before);
}

TEST_F(PersistHost, ScanMarksUsableDamagedAndMissingSlots) {
  HostState& h = *h_;
  run_scripted(0, 5);
  save_slot(h, 1);
  save_slot(h, 0);
  std::string damaged = read_text(state_dir(0xA0A0A0A0) / "slot01.fest");
  // One flipped bit leaves the length unchanged, so the checksum has to reveal the damage. The
  // copy goes to slot 5 while slot 1 stays intact for comparison.
  damaged[200] ^= 0x40;
  ASSERT_TRUE(write_file_safely((state_dir(0xA0A0A0A0) / "slot05.fest").string(), damaged.data(), damaged.size()));
  scan_slots(h);
  const auto& slots = persist_state(h).slots;
  EXPECT_TRUE(slots[0].exists && slots[0].usable);
  EXPECT_TRUE(slots[1].exists && slots[1].usable);
  // Half of the 320x240 picture in each direction.
  EXPECT_EQ(slots[1].info.thumbnail_width, 160);
  EXPECT_EQ(slots[1].info.thumbnail_height, 120);
  EXPECT_TRUE(slots[5].exists);
  EXPECT_FALSE(slots[5].usable);
  EXPECT_STREQ(slots[5].message, "file is damaged (checksum mismatch)");
  EXPECT_FALSE(slots[2].exists);
  // The two saves asked for a rescan; the scan has to withdraw that request.
  EXPECT_FALSE(h.menu.rescan_slots);
}

// The hook takes a whole container as a string and hands back just the machine's payload, here
// 4112 bytes. A container cut to 87 bytes has to be refused with a reason instead of giving a
// partial payload.
TEST_F(PersistHost, StateFileOfTheCommandLineGivesThePayload) {
  HostState& h = *h_;
  run_scripted(0, 5);
  std::vector<uint8_t> container;
  ASSERT_TRUE(container_of_running_game(h, container));
  std::string payload, reason;
  std::string file(container.begin(), container.end());
  ASSERT_TRUE(h.hooks.open_state_file(h, file, payload, reason));
  EXPECT_EQ(payload.size(), 4u + 12 + 4096);
  EXPECT_FALSE(h.hooks.open_state_file(h, file.substr(0, 87), payload, reason));
  EXPECT_EQ(reason, "file is truncated");
}

// A file-size limit makes every write past it fail, as a full disk does, even for root.
class FileSizeLimit {
 public:
  // Going past the limit raises SIGXFSZ, which by default ends the process; once it is ignored,
  // the write returns an error instead. The limit covers every thread of the process, so a
  // background writer meets it too.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old handler returns, so no write can meet the limit while the
  // signal is deadly again.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST_F(PersistHost, FailedWritesKeepThePreviousFilesAndLeaveNoTemporary) {
  HostState& h = *h_;
  h.loop.game_running = true;
  test_machine().nvram_dirty = true;
  save_nvram_file(h);
  run_scripted(0, 5);
  save_slot(h, 6);
  fs::path slot = state_dir(0xA0A0A0A0) / "slot06.fest";
  std::string slot_before = read_text(slot);
  fs::path nvram = folder_ / "nvram" / "tm_a-A0A0A0A0.nv";
  std::string nvram_before = read_text(nvram);
  ASSERT_FALSE(slot_before.empty());
  ASSERT_EQ(nvram_before.size(), 64u);

  run_scripted(5, 20);
  // The new NVRAM differs from the file, so a write that slipped through would show in the
  // comparison below.
  test_machine().nvram[0] ^= 0xFF;
  test_machine().nvram_dirty = true;
  {
    // 32 bytes is below every file tried here: the NVRAM has 64, the slot's payload alone 4112,
    // and a PNG's signature and header chunk already take 33.
    FileSizeLimit limit(32);
    save_slot(h, 6);
    save_nvram_file(h);
    // Any bytes will do as pixels. A 16x16 RGB picture reads 768 of them, and the slot file is
    // longer than that.
    const auto* pixels = reinterpret_cast<const uint8_t*>(slot_before.data());
    EXPECT_FALSE(h.hooks.write_png((folder_ / "shot.png").string(), pixels, 16, 16));
  }
  // The checks wait until the limit is lifted. The toast still names the slot, so the failed NVRAM
  // write after it did not replace the message.
  EXPECT_EQ(h.toast, "Save failed: cannot write " + slot.string());
  EXPECT_EQ(read_text(slot), slot_before);
  EXPECT_EQ(read_text(nvram), nvram_before);
  EXPECT_FALSE(fs::exists(folder_ / "shot.png"));
  EXPECT_FALSE(has_temporary_file(folder_));
}

// With the save finished in the background, whatever the worker has done when the main thread
// asks: a load at once gives the state saved last and leaves the one before as the backup, the
// messages come when reported and never claim a save that failed, and a host that goes away
// finishes its pending saves first.
TEST_F(PersistHost, SavesFinishedInTheBackground) {
  HostState& h = *h_;
  // This changes the host's own copy of the adapter; adapters_[0] keeps its plain form and is used
  // near the end to read the files back without a host.
  add_two_step_saves(h.adapter);
  const fs::path slot = state_dir(0xA0A0A0A0) / "slot05.fest";
  run_scripted(0, 10);
  save_slot(h, 5);
  // Copied at once, because the toast will have changed by the time it is checked.
  const std::string first_toast = h.toast;
  run_scripted(10, 10);
  fetch_frame(h);
  // The first save of slot 5 may still be pending here. The two have to reach the disk in order,
  // or the backup would hold the newer state.
  save_slot(h, 5);
  std::vector<uint64_t> after_save = run_scripted(20, 30);
  ASSERT_TRUE(load_slot(h, 5)) << h.menu.error_text;
  EXPECT_EQ(first_toast, "") << "reported only once the file is written";
  EXPECT_EQ(h.toast, "Loaded slot 5");
  EXPECT_EQ(run_scripted(20, 30), after_save);
  const std::string second = read_text(slot), backup = read_text(slot.string() + ".bak");
  ASSERT_FALSE(backup.empty());
  EXPECT_NE(second, backup);

  h.toast.clear();
  h.menu.rescan_slots = false;
  test_machine().finish_fails = true;
  save_slot(h, 6);
  // The failure has to be reported before finish_fails is set back below, otherwise the pending
  // save could still succeed.
  report_saves(h, true);
  EXPECT_EQ(h.toast, "Save failed: could not serialize the game state");
  EXPECT_FALSE(h.menu.rescan_slots);
  EXPECT_FALSE(fs::exists(state_dir(0xA0A0A0A0) / "slot06.fest"));
  test_machine().finish_fails = false;

  {
    FileSizeLimit limit(32);
    save_slot(h, 5);
    // Reporting happens inside the block because the worker may write late; with the limit already
    // lifted, the save could go through.
    report_saves(h, true);
  }
  EXPECT_EQ(h.toast, "Save failed: cannot write " + slot.string());
  EXPECT_EQ(read_text(slot), second);
  EXPECT_FALSE(has_temporary_file(folder_));

  run_scripted(50, 5);
  save_slot(h, 7);
  save_slot(h, 5);
  const uint32_t frame = test_machine().frame;
  // Destroys the host with two saves possibly unwritten. The machine is global and survives, and
  // its frame number was noted before.
  h_.reset();
  for (const char* name : {"slot07.fest", "slot05.fest"}) {
    SCOPED_TRACE(name);
    const std::string file = read_text(state_dir(0xA0A0A0A0) / name);
    ContainerPayload payload;
    char error[kLoadErrorCapacity] = "";
    ASSERT_TRUE(read_state_container(reinterpret_cast<const uint8_t*>(file.data()), file.size(), adapters_[0], &app_,
                                     nullptr, payload, error, sizeof error))
        << error;
    // Cleared so that the expected frame number can only come from the loaded file. The payload is
    // passed as an offset and length into the file's bytes, so file has to outlive the call.
    test_machine().frame = 0;
    ASSERT_TRUE(adapters_[0].load_state(file.data() + payload.offset, payload.length, error, sizeof error));
    EXPECT_EQ(test_machine().frame, frame);
  }
  // The failed save under the limit did not touch the backup chain: slot 5 still held second, and
  // the last save moved exactly that to the backup.
  EXPECT_EQ(read_text(slot.string() + ".bak"), second);
}

// The host looks at the NVRAM once every 120 frames, so 119 frames leave no file and each later
// run of 120 contains exactly one look.
TEST_F(PersistHost, NvramIsWrittenWhenMissingOrChanged) {
  fs::path nvram = folder_ / "nvram" / "tm_a-A0A0A0A0.nv";
  test_machine().nvram_dirty = false;
  run_scripted(0, 119);
  EXPECT_FALSE(fs::exists(nvram));
  frame(0);  // the 120th frame: no file yet, so it is written whatever nvram_changed says
  ASSERT_TRUE(fs::exists(nvram));
  auto written_at = fs::last_write_time(nvram);
  // Moving the time back an hour makes a rewrite visible even where the file system's clock is
  // coarse. The time is then read again because the file system may round what it stores.
  fs::last_write_time(nvram, written_at - std::chrono::hours(1));
  written_at = fs::last_write_time(nvram);
  for (int i = 0; i < 120; ++i) frame(0);  // nothing changed: nothing written
  EXPECT_EQ(fs::last_write_time(nvram), written_at);
  for (int i = 0; i < 120; ++i) frame(1);  // input 1 writes the NVRAM
  EXPECT_NE(fs::last_write_time(nvram), written_at);
  EXPECT_EQ(read_text(nvram), std::string(test_machine().nvram.begin(), test_machine().nvram.end()));
}

// A reported size one past the capacity makes the save write nothing at all, not even a shortened
// file.
TEST_F(PersistHost, OversizedNvramIsNeverWritten) {
  HostState& h = *h_;
  test_machine().nvram_size_reported = kNvramCapacity + 1;
  save_nvram_file(h);
  EXPECT_FALSE(fs::exists(folder_ / "nvram" / "tm_a-A0A0A0A0.nv"));
}

// State folders and NVRAM names carry the ROM's fingerprint, so revisions A and B keep separate
// files. Filling the NVRAM with AA for one and BB for the other shows which file each activation
// saved and restored.
TEST_F(PersistHost, AnotherRomRevisionUsesOtherFiles) {
  HostState& h = *h_;
  test_machine().nvram.assign(64, 0xAA);
  test_machine().nvram_dirty = true;
  save_slot(h, 1);
  ASSERT_TRUE(activate_rom(h, "revB.zip"));  // saves revision A's NVRAM on the way out
  EXPECT_TRUE(fs::exists(folder_ / "nvram" / "tm_a-A0A0A0A0.nv"));
  EXPECT_TRUE(h.menu.rescan_slots);
  scan_slots(h);
  // Revision A's slot 1 exists on disk, but the scan looks in revision B's folder.
  EXPECT_FALSE(persist_state(h).slots[1].exists);
  test_machine().nvram.assign(64, 0xBB);
  test_machine().nvram_dirty = true;
  save_slot(h, 1);
  // Leaving revision B writes its BB bytes, then revision A's AA bytes are read back.
  ASSERT_TRUE(activate_rom(h, "revA.zip"));
  EXPECT_EQ(test_machine().nvram, std::vector<uint8_t>(64, 0xAA));
  EXPECT_EQ(read_text(folder_ / "nvram" / "tm_a-B0B0B0B0.nv"), std::string(64, '\xBB'));
  EXPECT_TRUE(fs::exists(state_dir(0xA0A0A0A0) / "slot01.fest"));
  EXPECT_TRUE(fs::exists(state_dir(0xB0B0B0B0) / "slot01.fest"));
}

TEST_F(PersistHost, NvramFilesOnActivationAreRestoredOrLeftUntouched) {
  HostState& h = *h_;
  fs::create_directories(folder_ / "nvram");
  fs::path nvram = folder_ / "nvram" / "tm_a-A0A0A0A0.nv";
  // The unnamed stream closes at the end of the statement, so all 5 bytes are on disk before the
  // activation reads them.
  std::ofstream(nvram, std::ios::binary) << "short";
  test_machine().nvram.assign(64, 0x11);
  h.loop.game_ready = false;  // nothing to save on the way out
  testing::internal::CaptureStderr();
  ASSERT_TRUE(activate_rom(h, "revA.zip"));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("] NVRAM file " + nvram.string() + " ignored (unexpected size 5)\n"), std::string::npos) << log;
  EXPECT_EQ(test_machine().nvram, std::vector<uint8_t>(64, 0x11));
  // The refused file is set aside before the game's own NVRAM can be saved over it.
  EXPECT_NE(log.find("] NVRAM file " + nvram.string() + " kept as " + nvram.string() + ".rejected\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(read_text(fs::path(nvram.string() + ".rejected")), "short");
  test_machine().nvram_dirty = true;
  save_nvram_file(h);
  // The refused file has been moved away, so the regular name is free for the machine's own 64
  // bytes.
  EXPECT_EQ(read_text(nvram), std::string(64, '\x11'));
  EXPECT_EQ(read_text(fs::path(nvram.string() + ".rejected")), "short");

  fs::path kept = folder_ / "nvram" / "tm_a-B0B0B0B0.nv";
  std::ofstream(kept, std::ios::binary) << std::string(64, '\x22');
  testing::internal::CaptureStderr();
  ASSERT_TRUE(activate_rom(h, "revB.zip"));
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("] NVRAM restored from " + kept.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] ROM loaded: revB.zip (fingerprint B0B0B0B0)\n"), std::string::npos) << log;
  EXPECT_EQ(test_machine().nvram, std::vector<uint8_t>(64, 0x22));
}

// An empty name returns false, but the running game is still closed in full: its NVRAM is written,
// the core shut down once and the host marked as having no game.
TEST_F(PersistHost, ActivatingNoRomStillSavesAndShutsDown) {
  HostState& h = *h_;
  test_machine().nvram.assign(64, 0x5A);
  int shutdowns = test_machine().shutdowns;
  EXPECT_FALSE(activate_rom(h, ""));
  EXPECT_EQ(h.status, "No ROM selected.");
  EXPECT_EQ(read_text(folder_ / "nvram" / "tm_a-A0A0A0A0.nv"), std::string(64, '\x5A'));
  EXPECT_EQ(test_machine().shutdowns, shutdowns + 1);
  EXPECT_FALSE(h.loop.game_ready);
}

// Captures come every 4 frames, so 240 frames give 60, at 4, 8 and so on up to 240. Each step
// restores the newest capture and drops it, from 240 down to 8, which makes 59 restores. The
// capture of frame 4 stays in the history, and further turns change nothing.
TEST_F(PersistHost, RewindHeldTwoSecondsWalksBackThroughTheCaptures) {
  HostState& h = *h_;
  h.settings.rewind = 1;
  // The setting was changed after the ROM was activated, so the history has to be started again to
  // take it up.
  reset_history(h);
  run_scripted(0, 240);
  RewindHistory& history = persist_state(h).rewind;
  ASSERT_EQ(history.count(), 60u);
  for (int turn = 0; turn < 120; ++turn) h.hooks.rewind_step(h);  // two seconds of loop turns
  std::vector<uint32_t> expected;
  for (uint32_t f = 240; f >= 8; f -= 4) expected.push_back(f);
  EXPECT_EQ(test_machine().restored_frames, expected);
  EXPECT_EQ(history.count(), 1u);
  EXPECT_EQ(test_machine().frame, 8u);

  // A slot load leaves the adapter's baseline behind, so the history starts over.
  save_slot(h, 1);
  int resets = test_machine().rewind_resets;
  ASSERT_TRUE(load_slot(h, 1));
  EXPECT_EQ(test_machine().rewind_resets, resets + 1);
  EXPECT_EQ(history.count(), 0u);
}

TEST_F(PersistHost, FullRingAndALoweredLimit) {
  HostState& h = *h_;
  h.settings.rewind = 1;
  h.settings.rewind_mb = 32;
  reset_history(h);
  // 16388 frames give 4097 captures, one more than the ring holds. For the ring to fill, an entry
  // may take at most 8 KiB under the 32 MB limit; for the later 16 MB limit to bite, it has to
  // take more than 4 KiB.
  for (int i = 0; i < 4 * 4097; ++i) frame(0);
  RewindHistory& history = persist_state(h).rewind;
  ASSERT_EQ(history.count(), RewindHistory::kCapacity);  // the 4097th capture replaced the oldest
  uint64_t entry = history.total_bytes() / history.count();
  h.settings.rewind_mb = 16;  // the Extras page lowers the limit below what is held
  EXPECT_EQ(history.count(), RewindHistory::kCapacity);
  // Four frames bring one more capture, and only that applies the lower limit, dropping entries
  // until the rest fit.
  for (int i = 0; i < 4; ++i) frame(0);
  EXPECT_EQ(history.count(), (uint64_t{16} << 20) / entry);
  EXPECT_LE(history.total_bytes(), uint64_t{16} << 20);
}

TEST_F(PersistHost, ExtrasRowsShowTheHistoryAndStepTheLimit) {
  HostState& h = *h_;
  h.adapter.fps = 60;
  h.settings.rewind = 1;
  h.settings.rewind_mb = 64;
  reset_history(h);
  EXPECT_EQ(rewind_history_text(h), "0.0 s, 0.0 MB");
  // 120 frames make 30 captures, and at 60 frames per second they span 2.0 seconds.
  for (int i = 0; i < 4 * 30; ++i) frame(0);
  uint64_t bytes = persist_state(h).rewind.total_bytes();
  char expected[64];
  std::snprintf(expected, sizeof expected, "2.0 s, %.1f MB", static_cast<double>(bytes) / (1 << 20));
  EXPECT_EQ(rewind_history_text(h), expected);

  // Steps are 16 MB and the result stays within 16 to 512: 500 + 16 = 516 becomes 512, and 20 - 16
  // = 4 becomes 16.
  struct Step {
    int from, direction, to;
  } steps[] = {{64, 1, 80}, {64, -1, 48}, {16, -1, 16}, {512, 1, 512}, {500, 1, 512}, {20, -1, 16}};
  for (const Step& s : steps) {
    h.settings.rewind_mb = s.from;
    change_rewind_limit(h, s.direction);
    EXPECT_EQ(h.settings.rewind_mb, s.to) << s.from << " " << s.direction;
    // Changed through this function, the limit reaches the history's budget at once, without
    // waiting for a capture.
    EXPECT_EQ(persist_state(h).rewind.budget_bytes(), uint64_t(s.to) << 20);
  }
}

TEST_F(PersistHost, ScanGivesThumbnailTexturesWhenARendererExists) {
  HostState& h = *h_;
  // A software renderer drawing into a surface gives real textures without a window.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(surface, nullptr);
  h.renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(h.renderer, nullptr) << SDL_GetError();
  run_scripted(0, 3);
  fetch_frame(h);
  save_slot(h, 9);
  scan_slots(h);
  SDL_Texture* thumbnail = persist_state(h).slots[9].thumbnail;
  ASSERT_NE(thumbnail, nullptr);
  int w = 0, hh = 0;
  Uint32 format = 0;
  SDL_QueryTexture(thumbnail, &format, nullptr, &w, &hh);
  EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_RGB565));
  EXPECT_EQ(std::make_pair(w, hh), std::make_pair(160, 120));
  // The thumbnail's first pixel is the picture's first pixel reduced to RGB565.
  EXPECT_EQ(persist_state(h).slots[9].info.thumbnail[0], rgb565(h.frame32[0]));
  fs::remove(state_dir(0xA0A0A0A0) / "slot09.fest");
  scan_slots(h);
  EXPECT_EQ(persist_state(h).slots[9].thumbnail, nullptr);
  // Textures belong to their renderer, so they are freed before it is destroyed. The pointer is
  // then cleared so that the host does not keep a dead renderer.
  free_thumbnails(h);
  SDL_DestroyRenderer(h.renderer);
  h.renderer = nullptr;
  SDL_FreeSurface(surface);
}

// Recording starts after 17 frames, so the movie has to carry its own starting state. The 50
// unrelated frames before playback move the machine away from it, and equal hashes then need both
// the restored state and the recorded inputs.
TEST_F(PersistHost, MovieOfThreeHundredFramesPlaysBackFrameForFrame) {
  HostState& h = *h_;
  run_scripted(0, 17);
  start_recording(h);
  ASSERT_NE(persist_state(h).recording, nullptr);
  EXPECT_EQ(persist_state(h).movie_status.rfind("REC movie-tm_a-", 0), 0u);
  std::vector<uint64_t> recorded = run_scripted(17, 300);
  stop_movie(h);
  EXPECT_EQ(h.toast, "Recording saved");
  EXPECT_TRUE(persist_state(h).movie_status.empty());

  run_scripted(400, 50);
  play_latest_movie(h);
  ASSERT_TRUE(persist_state(h).playback.playing()) << h.toast << h.menu.error_text;
  EXPECT_EQ(persist_state(h).movie_status.rfind("PLAY movie-tm_a-", 0), 0u);
  std::vector<uint64_t> played;
  for (int i = 0; i < 300; ++i) {
    // Scripted words never exceed 13, so this one could not pass for a recorded input.
    frame(0xFFFF);  // live controls are ignored while the movie plays
    played.push_back(picture_hash(h.adapter));
  }
  EXPECT_EQ(played, recorded);
  frame(0xFFFF);
  EXPECT_EQ(test_machine().input, 0u);  // the frame after the last word runs with 0
  EXPECT_FALSE(persist_state(h).playback.playing());
  EXPECT_EQ(h.toast, "Playback finished");
}

// A movie without a single input word is still valid: playback restores the starting state, and
// the first frame finds no word, runs with 0 and ends it.
TEST_F(PersistHost, RecordingStoppedAtOnceRestoresAndEndsAtTheFirstFrame) {
  HostState& h = *h_;
  run_scripted(0, 6);
  uint32_t start_frame = test_machine().frame;
  start_recording(h);
  stop_movie(h);
  run_scripted(6, 6);
  play_latest_movie(h);
  ASSERT_TRUE(persist_state(h).playback.playing());
  EXPECT_EQ(test_machine().frame, start_frame);
  frame(0x55);
  EXPECT_EQ(test_machine().input, 0u);
  EXPECT_FALSE(persist_state(h).playback.playing());
  EXPECT_TRUE(persist_state(h).movie_status.empty());
}

TEST_F(PersistHost, CutRecordingStillPlays) {
  HostState& h = *h_;
  start_recording(h);
  run_scripted(0, 10);
  // The file is read through another handle below, so words still in the stream's buffer have to
  // be written out first.
  std::fflush(persist_state(h).recording);
  std::vector<std::string> movies;
  for (const auto& e : fs::directory_iterator(folder_ / "movies")) movies.push_back(e.path().string());
  ASSERT_EQ(movies.size(), 1u);
  std::string whole = read_text(movies[0]);
  stop_movie(h);
  // Ten words of 4 bytes make 40; losing 6 bytes leaves 34, which is 8 whole words and 2 stray
  // bytes. Words 0 to 7 therefore play, and the ninth frame ends the movie.
  std::string cut = whole.substr(0, whole.size() - 6);  // the last word and a half are lost
  ASSERT_TRUE(write_file_safely(movies[0], cut.data(), cut.size()));
  play_latest_movie(h);
  ASSERT_TRUE(persist_state(h).playback.playing());
  for (int i = 0; i < 8; ++i) frame(0);
  EXPECT_TRUE(persist_state(h).playback.playing());
  // Word 7 is 49 % 13 = 10, which the live 0 could not have given.
  EXPECT_EQ(test_machine().input, scripted_input(7));
  frame(0);
  EXPECT_FALSE(persist_state(h).playback.playing());
}

TEST_F(PersistHost, MovieChoiceAndRefusals) {
  HostState& h = *h_;
  play_latest_movie(h);
  EXPECT_EQ(h.toast, "No recorded movies yet");

  fs::create_directories(folder_ / "movies");
  // Another version's movie, later by name, is never chosen.
  std::ofstream(folder_ / "movies" / "movie-tm_b-29991231-235959.femv", std::ios::binary) << "FEMOVIE1";
  // The explicit length keeps the zero bytes, at which a plain literal would end. The tag is right
  // but no state follows, so the fault shows on the error page.
  std::ofstream(folder_ / "movies" / "movie-tm_a-20200101-000000.femv", std::ios::binary)
      << std::string("FEMOVIE1\0\0\0\0", 12);
  play_latest_movie(h);
  EXPECT_EQ(h.menu.error_title, "Cannot play movie");
  EXPECT_EQ(h.menu.error_text, "file is truncated");
  EXPECT_FALSE(persist_state(h).playback.playing());

  // Each further file has a later time in its name, so it is the one chosen next. Faults in the
  // movie's own layout, such as this wrong tag, raise a toast.
  std::ofstream(folder_ / "movies" / "movie-tm_a-20200101-000001.femv", std::ios::binary) << "FEMOVIE2xxxx";
  play_latest_movie(h);
  EXPECT_EQ(h.toast, "Movie file is not valid");
  std::ofstream(folder_ / "movies" / "movie-tm_a-20200101-000002.femv", std::ios::binary)
      << std::string("FEMOVIE1\x10\0\0\0abc", 15);
  play_latest_movie(h);
  EXPECT_EQ(h.toast, "Movie file is truncated");
}

// The movie's name carries the adapter but not the revision, so it is still chosen under revision
// B. The check of its starting state refuses it, before the machine has changed.
TEST_F(PersistHost, MovieOfAnotherRevisionIsRefused) {
  HostState& h = *h_;
  start_recording(h);
  run_scripted(0, 3);
  stop_movie(h);
  ASSERT_TRUE(activate_rom(h, "revB.zip"));
  uint32_t frame_before = test_machine().frame;
  play_latest_movie(h);
  EXPECT_EQ(h.menu.error_title, "Cannot play movie");
  EXPECT_EQ(h.menu.error_text, "state was made with a different ROM revision");
  EXPECT_EQ(test_machine().frame, frame_before);
}

// Decodes with an outside program, so an error in the encoder cannot cancel itself out. The buffer
// has one byte to spare, which makes output that is too long fail the caller's size check, as does
// the empty result of a failed command.
std::vector<uint8_t> decode_png(const fs::path& path, int width, int height) {
  std::string command = "convert " + path.string() + " -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::vector<uint8_t> decoded(static_cast<size_t>(width) * height * 3 + 1);
  decoded.resize(fread(decoded.data(), 1, decoded.size(), pipe));
  return pclose(pipe) == 0 ? decoded : std::vector<uint8_t>{};
}

TEST_F(PersistHost, ScreenshotShowsThePictureAsTheDisplayTurnsIt) {
  HostState& h = *h_;
  run_scripted(0, 3);
  fetch_frame(h);
  h.settings.rotation = 3;
  // The name ends in the last three digits of this counter, so 2042 gives 042.
  h.loop.frames_since_start = 2042;
  take_screenshot(h);
  std::vector<fs::path> shots;
  for (const auto& e : fs::directory_iterator(folder_ / "screenshots")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  std::string name = shots[0].filename().string();
  EXPECT_EQ(name.rfind("tm_a-shot-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 8), "-042.png");
  // The toast names the folder as well, so that the file can be found.
  EXPECT_EQ(h.toast, "Screenshot saved: " + name + " in " + h.paths.screenshots);

  std::vector<uint8_t> rgb = decode_png(shots[0], 240, 320);
  ASSERT_EQ(rgb.size(), 240u * 320 * 3);
  // A quarter turn counter-clockwise: output (x, y) is source (319 - y, x), so the first row is the
  // source's last column, top to bottom.
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      // Output (0, 0) reads index 319, the top right of the source; output (239, 319) reads 239 *
      // 320 = 76480, the bottom left.
      uint32_t p = h.frame32[static_cast<size_t>(x) * 320 + (319 - y)];
      const uint8_t* got = &rgb[3 * (static_cast<size_t>(y) * 240 + x)];
      ASSERT_EQ(got[0], static_cast<uint8_t>(p >> 16)) << x << "," << y;
      ASSERT_EQ(got[1], static_cast<uint8_t>(p >> 8)) << x << "," << y;
      ASSERT_EQ(got[2], static_cast<uint8_t>(p)) << x << "," << y;
    }
  }
  // Each channel has five significant bits and the low three stay 0, so full brightness is 248 and
  // not 255.
  for (uint8_t channel : rgb) ASSERT_EQ(channel & 7, 0);
}

}  // namespace

}  // namespace vx4k
