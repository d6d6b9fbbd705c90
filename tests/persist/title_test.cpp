#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/rom_activation.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

// Coin, start and the stick in a pattern that changes every few frames.
uint32_t scripted_input(int i) { return (static_cast<uint32_t>(i / 3) * 2654435761u >> 20) & 0x3FFF; }

// The real title on the synthetic cartridge, run by the host's persistence around it.
class TitlePersistence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_folder_ = new fs::path(synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge"));
  }
  static void TearDownTestSuite() { delete set_folder_; }
  void SetUp() override {
    force_interpreter = true;
    folder_ = synthetic::fresh_temp_folder("persist_title");
    h_ = std::make_unique<HostState>();
    prepare_host(*h_, title_adapters()[0], folder_);
    ASSERT_TRUE(activate_rom(*h_, set_folder_->string())) << h_->status;
    h_->loop.game_running = true;
  }
  void TearDown() override {
    h_->adapter.shutdown();
    h_.reset();
    release_board();
    fs::remove_all(folder_);
  }
  std::vector<uint32_t> run(int first, int count) {
    std::vector<uint32_t> hashes;
    for (int i = first; i < first + count; ++i) {
      run_host_frame(*h_, scripted_input(i));
      hashes.push_back(host_picture_hash(*h_));
    }
    return hashes;
  }

  static fs::path* set_folder_;
  fs::path folder_;
  std::unique_ptr<HostState> h_;
};

fs::path* TitlePersistence::set_folder_ = nullptr;

TEST_F(TitlePersistence, SlotLoadGivesTheFramesThatFollowedTheSave) {
  HostState& h = *h_;
  run(0, 40);
  save_slot(h, 1);
  report_saves(h, true);  // the title finishes its saves in the background
  ASSERT_EQ(h.toast, "Saved to slot 1");
  std::vector<uint32_t> after_save = run(40, 60);
  run(100, 20);
  ASSERT_TRUE(load_slot(h, 1)) << h.menu.error_text;
  EXPECT_EQ(run(40, 60), after_save);
}

// The title finishes its saves on the host's worker: a load right after the save still gives the
// saved moment, and a host that goes away with a save pending leaves the whole file behind.
TEST_F(TitlePersistence, PendingSavesLoadAtOnceAndOutliveTheHost) {
  HostState& h = *h_;
  run(0, 40);
  save_slot(h, 1);
  std::vector<uint32_t> after_save = run(40, 30);
  ASSERT_TRUE(load_slot(h, 1)) << h.menu.error_text;
  EXPECT_EQ(run(40, 30), after_save);

  save_slot(h, 2);
  h.persist.reset();
  after_save = run(70, 10);
  ASSERT_TRUE(load_slot(h, 2)) << h.menu.error_text;
  EXPECT_EQ(run(70, 10), after_save);
}

TEST_F(TitlePersistence, MovieOfThreeHundredFramesReplaysEveryFrame) {
  HostState& h = *h_;
  run(0, 10);
  start_recording(h);
  ASSERT_NE(persist_state(h).recording, nullptr) << h.toast;
  std::vector<uint32_t> recorded = run(10, 300);
  stop_movie(h);
  run(310, 15);
  play_latest_movie(h);
  ASSERT_TRUE(persist_state(h).playback.playing()) << h.toast << h.menu.error_text;
  std::vector<uint32_t> played;
  for (int i = 0; i < 300; ++i) {
    run_host_frame(h, 0x3FFF);  // the live controls are ignored while the movie plays
    played.push_back(host_picture_hash(h));
  }
  EXPECT_EQ(played, recorded);
}

TEST_F(TitlePersistence, RewindHeldTwoSecondsWalksBackThroughTheCapturedMoments) {
  HostState& h = *h_;
  h.settings.rewind = 1;
  reset_history(h);
  std::vector<uint32_t> hashes = run(0, 240);
  RewindHistory& history = persist_state(h).rewind;
  ASSERT_EQ(history.count(), 60u);
  // Each turn restores the next earlier captured moment, newest first: after 30 turns the machine
  // is at frame 124 and runs on exactly as it did from there.
  h.settings.rewind = 0;
  for (int turn = 0; turn < 30; ++turn) ASSERT_TRUE(step_back(h)) << "turn " << turn;
  EXPECT_EQ(run(124, 4), std::vector<uint32_t>(hashes.begin() + 124, hashes.begin() + 128));
  // The rest of two seconds of turns: the oldest capture (frame 4) is never consumed, so the walk
  // ends at frame 8.
  int restored = 0;
  for (int turn = 30; turn < 120; ++turn) restored += step_back(h) ? 1 : 0;
  EXPECT_EQ(restored, 29);
  EXPECT_EQ(history.count(), 1u);
  EXPECT_EQ(run(8, 8), std::vector<uint32_t>(hashes.begin() + 8, hashes.begin() + 16));
}

// Snapshots compressed on the worker make the same history as snapshots compressed on the frame
// loop: the same entries and bytes, and the same moments when stepped back through.
TEST_F(TitlePersistence, RewindOnTheWorkerMatchesCapturesOnTheFrameLoop) {
  HostState& h = *h_;
  run(0, 30);
  save_slot(h, 3);
  h.settings.rewind = 1;
  struct Play {
    size_t entries;
    uint64_t bytes;
    std::vector<uint32_t> stepped_back;
  };
  auto play = [&](bool on_worker) {
    h.adapter.capture_rewind_body = on_worker ? title_adapters()[0].capture_rewind_body : nullptr;
    h.adapter.finish_rewind = on_worker ? title_adapters()[0].finish_rewind : nullptr;
    EXPECT_TRUE(load_slot(h, 3)) << h.menu.error_text;
    h.loop.frames_since_start = 30;
    run(30, 150);
    RewindHistory& history = persist_state(h).rewind;
    Play result{history.count(), history.total_bytes(), {}};
    for (int turn = 0; turn < 12; ++turn) {
      EXPECT_TRUE(step_back(h));
      result.stepped_back.push_back(host_picture_hash(h));
    }
    return result;
  };
  const Play frame_loop = play(false), worker = play(true);
  EXPECT_EQ(worker.entries, frame_loop.entries);
  EXPECT_EQ(worker.bytes, frame_loop.bytes);
  EXPECT_EQ(worker.stepped_back, frame_loop.stepped_back);
}

}  // namespace

}  // namespace vx4k
