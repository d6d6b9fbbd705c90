#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace {

namespace fs = std::filesystem;
using test::AllocationLimit;

constexpr size_t kAnything = 1, kLargeBlocks = 256 * 1024;

// The title's adapter record on the cartridge set: the host's view of the callbacks, with the
// log in a file of the test's own.
class AdapterOutOfMemory : public ::testing::Test {
 public:  // the cases' calls reach in
  void SetUp() override {
    force_interpreter = true;
    set_ = synthetic::cached_folder(0, cartridge::region_images(0), "cartridge").string();
    folder_ = synthetic::fresh_temp_folder("oom_adapter");
    log_path_ = (folder_ / "frontend.log").string();
  }
  void TearDown() override {
    log_close();
    release_board();
    fs::remove_all(folder_);
  }
  // Loads the set, with memory to spare. Until its first frames have run, a board's buffers have
  // yet to grow.
  void load() {
    char error[256] = "";
    ASSERT_EQ(adapter().load_rom(set_.c_str(), error, sizeof error), 1) << error;
  }
  int run_frame() {
    int frames = 0;
    reason_[0] = 0;
    return adapter().run_frame(audio_.data(), &frames, reason_, sizeof reason_);
  }
  std::string log() { return read_whole_file(log_path_).value_or(""); }
  static const Adapter& adapter() { return title_adapters()[0]; }

  std::string set_;
  std::vector<uint8_t> state_, nvram_, snapshot_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 20);
  std::vector<int16_t> audio_ = std::vector<int16_t>(2 * 4096 + 16);
  fs::path folder_;
  std::string log_path_;
  char reason_[300] = "";
};

// Each callback, with memory running out inside it, returns its failure result instead of
// throwing into the host, and logs it. A callback that leaves the machine half changed takes the
// board away; the next frame then stops the game, and the title loads again once memory is back.
TEST_F(AdapterOutOfMemory, CallbacksFailInsteadOfThrowing) {
  struct Case {
    const char* callback;
    size_t limit;
    std::function<bool(AdapterOutOfMemory&)> call;  // true when the result is the failure result
    bool board_kept;
    bool fresh_board = false;  // loaded anew, before any frame
  };
  const Case cases[] = {
      {"validate_rom", kLargeBlocks,
       [](AdapterOutOfMemory& t) {
         char error[64] = "";
         return adapter().validate_rom(t.set_.c_str(), error, sizeof error) == 0 &&
                std::string(error) == "out of memory";
       },
       true},
      // Short of memory for the new set, the board loaded before stays.
      {"load_rom", kLargeBlocks,
       [](AdapterOutOfMemory& t) {
         char error[64] = "";
         return adapter().load_rom(t.set_.c_str(), error, sizeof error) == 0 && std::string(error) == "out of memory";
       },
       true},
      {"stage_rom", kLargeBlocks,
       [](AdapterOutOfMemory& t) {
         char error[64] = "";
         return adapter().stage_rom(t.set_.c_str(), error, sizeof error) == 0 && std::string(error) == "out of memory";
       },
       true},
      {"reset", kLargeBlocks,
       [](AdapterOutOfMemory&) {
         adapter().reset();
         return true;
       },
       false},
      {"run_frame", kAnything,
       [](AdapterOutOfMemory& t) {
         // A frame allocates only while its buffers still grow: within the first frames.
         for (int i = 0; i < 10; ++i) {
           if (t.run_frame() != 0) return std::string(t.reason_) == "out of memory";
         }
         return false;
       },
       false, true},
      {"save_state", kLargeBlocks,
       [](AdapterOutOfMemory&) {
         size_t size = 0;
         return adapter().save_state(&size) == nullptr;
       },
       true},
      {"load_state", kLargeBlocks,
       [](AdapterOutOfMemory& t) {
         char error[64] = "";
         return adapter().load_state(t.state_.data(), t.state_.size(), error, sizeof error) == 0 &&
                std::string(error) == "out of memory";
       },
       false},
      {"save_nvram", kAnything,
       [](AdapterOutOfMemory& t) { return adapter().save_nvram(t.buffer_.data(), t.buffer_.size()) == 0; }, true},
      {"load_nvram", kLargeBlocks,
       [](AdapterOutOfMemory& t) { return adapter().load_nvram(t.nvram_.data(), t.nvram_.size()) == 0; }, false},
      {"nvram_changed", kAnything, [](AdapterOutOfMemory&) { return adapter().nvram_changed() == 0; }, true},
      {"capture_rewind", kLargeBlocks,
       [](AdapterOutOfMemory&) {
         size_t size = 0;
         return adapter().capture_rewind(&size) == nullptr;
       },
       true},
      {"restore_rewind", kAnything,
       [](AdapterOutOfMemory& t) { return adapter().restore_rewind(t.snapshot_.data(), t.snapshot_.size(), 1) == 0; },
       true},
      {"native gadget", kAnything,
       [](AdapterOutOfMemory&) {
         char text[128] = "";
         return adapter().info_gadgets[1].text(text, sizeof text, 0) == 0;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callback);
    if (!adapter_board() || c.fresh_board) load();
    // What some callbacks are given, made while memory is plentiful.
    size_t size = 0;
    void* blob = adapter().save_state(&size);
    ASSERT_NE(blob, nullptr);
    state_.assign(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
    std::free(blob);
    nvram_.assign(buffer_.begin(), buffer_.begin() + adapter().save_nvram(buffer_.data(), buffer_.size()));
    snapshot_.clear();
    for (int i = 0; i < 2; ++i) {
      void* snapshot = adapter().capture_rewind(&size);
      ASSERT_NE(snapshot, nullptr);
      snapshot_.assign(static_cast<uint8_t*>(snapshot), static_cast<uint8_t*>(snapshot) + size);
      std::free(snapshot);
    }

    ASSERT_TRUE(log_open(log_path_));
    // Nothing that allocates may run under the limit, not even a failing expectation.
    bool failed = false, threw = false;
    size_t refused = 0;
    {
      AllocationLimit limit(c.limit);
      try {
        failed = c.call(*this);
      } catch (...) {
        threw = true;
      }
      refused = limit.refused();
    }
    EXPECT_FALSE(threw);
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(failed);
    EXPECT_NE(log().find(std::string("] ") + c.callback + ": out of memory\n"), std::string::npos) << log();
    log_close();

    EXPECT_EQ(adapter_board() != nullptr, c.board_kept);
    if (c.board_kept) {
      EXPECT_EQ(run_frame(), 0);
      size = 0;
      void* again = adapter().save_state(&size);
      EXPECT_NE(again, nullptr);
      std::free(again);
    } else {
      EXPECT_EQ(run_frame(), 1);
      EXPECT_STREQ(reason_, "out of memory");
    }
  }
}

}  // namespace

}  // namespace vx4k
