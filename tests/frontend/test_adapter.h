#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/adapter.h"

namespace vx4k {

// A small title for driving the host: a 320 x 240 test picture whose corners tell the rotation
// apart, a steady tone, and a record of every call the host made.
struct TestAdapterLog {
  int load_calls = 0;
  int stage_calls = 0;
  int release_calls = 0;
  int loads_from_stage = 0;  // loads that took the staged set instead of reading the path
  std::string staged_path;
  int reset_calls = 0;
  int shutdown_calls = 0;
  int frames = 0;
  std::vector<uint32_t> inputs;  // every set_inputs word, in order
  std::vector<uint64_t> frame_ticks;  // performance-counter time of every run_frame
  uint16_t dip_word0 = 0;
  int fail_at_frame = -1;  // run_frame reports a stop at this frame
  int audio_frames = 266;
};

TestAdapterLog& test_adapter_log();
Adapter make_test_adapter();

}  // namespace vx4k
