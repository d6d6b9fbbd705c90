#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "host_frames.h"
#include "persist/persistence.h"
#include "persist/png.h"
#include "persist/rewind_history.h"
#include "persist/state_container.h"
#include "synthetic_set.h"

namespace vx4k {

namespace {

namespace fs = std::filesystem;
using test::AllocationLimit;

constexpr int kWidth = 320, kHeight = 240;
// Above every fixed buffer of the paths here (logging needs none), below each picture-sized one.
constexpr size_t kPictureSized = 1024;

// A title without difference snapshots, whose state is 4 KiB of counting bytes.
std::vector<uint8_t> machine_state(4096);

Adapter whole_state_adapter() {
  Adapter a{};
  a.id = "fake";
  a.title = "Fake";
  a.core_version = "0.1.0";
  a.width = kWidth;
  a.height = kHeight;
  a.save_state = [](size_t* size) -> void* {
    void* blob = std::malloc(machine_state.size());
    if (blob) std::memcpy(blob, machine_state.data(), machine_state.size());
    *size = machine_state.size();
    return blob;
  };
  a.load_state = [](const void* data, size_t size, char*, size_t) {
    machine_state.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return 1;
  };
  return a;
}

class PersistOutOfMemory : public ::testing::Test {
 public:  // the cases' calls reach in
  void SetUp() override {
    folder_ = synthetic::fresh_temp_folder("oom_persist");
    log_path_ = (folder_ / "frontend.log").string();
    for (size_t i = 0; i < machine_state.size(); ++i) machine_state[i] = static_cast<uint8_t>(i);
    prepare_host(host_, adapter_, folder_ / "data");
  }
  void TearDown() override {
    log_close();
    fs::remove_all(folder_);
  }

  Adapter adapter_ = whole_state_adapter();
  std::vector<uint32_t> picture_ = std::vector<uint32_t>(size_t{kWidth} * kHeight, 0x00F80800);
  std::vector<uint8_t> rgb_ = std::vector<uint8_t>(size_t{kWidth} * kHeight * 3, 0x80);
  std::vector<uint8_t> container_;
  std::vector<uint8_t> out_ = {1, 2, 3};
  RewindHistory history_;
  HostState host_;
  fs::path folder_;
  std::string log_path_;
};

// The save-state container, PNG and rewind paths with memory running out: each gives up as its
// failure case says (nothing written, nothing captured, nothing restored), frees what it took and
// throws nothing; the ones that have a log say so there.
TEST_F(PersistOutOfMemory, PathsGiveUpWithoutThrowing) {
  ASSERT_TRUE(write_state_container(adapter_, picture_.data(), 7, 0, container_));
  struct Case {
    const char* what;
    std::function<bool(PersistOutOfMemory&)> call;  // true when it gave up as it should
    const char* logged;                             // null: reported by the caller instead
  };
  const Case cases[] = {
      {"container written",
       [](PersistOutOfMemory& t) {
         // The blob the adapter handed over is freed too: the leak check of the sanitizer run
         // sees it otherwise.
         return !write_state_container(t.adapter_, t.picture_.data(), 7, 0, t.out_) && t.out_.size() == 3;
       },
       "] save state not written: out of memory\n"},
      {"container read",
       [](PersistOutOfMemory& t) {
         StateInfo info;
         ContainerPayload payload;
         char error[64] = "";
         return !read_state_container(t.container_.data(), t.container_.size(), t.adapter_, nullptr, &info, payload,
                                      error, sizeof error) &&
                std::strcmp(error, "out of memory") == 0;
       },
       nullptr},
      {"PNG encoded", [](PersistOutOfMemory& t) { return encode_png(t.rgb_.data(), kWidth, kHeight).empty(); },
       nullptr},
      {"PNG written",
       [](PersistOutOfMemory& t) {
         return !write_png((t.folder_ / "shot.png").string(), t.rgb_.data(), kWidth, kHeight) &&
                !is_file((t.folder_ / "shot.png").string());
       },
       nullptr},
      {"screenshot",
       [](PersistOutOfMemory& t) {
         take_screenshot(t.host_);
         return t.host_.toast.empty();
       },
       "] screenshot not taken: out of memory\n"},
      {"rewind started",
       [](PersistOutOfMemory& t) {
         t.history_.reset(t.adapter_, true, 64);
         return !t.history_.active();
       },
       "] rewind off: out of memory\n"},
      {"rewind step",
       [](PersistOutOfMemory& t) {
         machine_state[0] = 99;
         return !t.history_.step_back(t.adapter_) && machine_state[0] == 99;
       },
       "] rewind step skipped: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two whole states in the history, taken with memory to spare.
    history_.reset(adapter_, true, 64);
    history_.capture(adapter_, 4);
    history_.capture(adapter_, 8);
    ASSERT_EQ(history_.count(), 2u);
    host_.toast.clear();
    ASSERT_TRUE(log_open(log_path_));

    // Nothing that allocates may run under the limit, not even a failing expectation.
    bool gave_up = false, threw = false;
    size_t refused = 0;
    {
      AllocationLimit limit(kPictureSized);
      try {
        gave_up = c.call(*this);
      } catch (...) {
        threw = true;
      }
      refused = limit.refused();
    }
    EXPECT_FALSE(threw);
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(gave_up);
    const std::string log = read_whole_file(log_path_).value_or("");
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    log_close();
  }
}

}  // namespace

}  // namespace vx4k
