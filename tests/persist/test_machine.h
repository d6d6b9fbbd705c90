#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/adapter.h"

namespace vx4k {

// A small deterministic machine behind the adapter callbacks: a counter, an accumulator that mixes
// in every input word, and 4 KiB of RAM. Its picture and its NVRAM follow from that state, so two
// runs agree frame by frame exactly when their states and inputs agree.
struct TestMachine {
  uint32_t frame = 0;
  uint32_t accumulator = 1;
  uint32_t input = 0;
  std::vector<uint8_t> ram = std::vector<uint8_t>(4096);
  std::vector<uint8_t> nvram = std::vector<uint8_t>(64);
  bool nvram_dirty = false;
  bool loaded = false;
  uint32_t fingerprint = 0;
  int shutdowns = 0;
  int rewind_resets = 0;
  std::vector<uint32_t> restored_frames;  // the frame counter after each rewind restore
  size_t nvram_size_reported = 0;  // when non-zero, save_nvram claims this size
  bool finish_fails = false;  // states captured while set are never finished
};

TestMachine& test_machine();
// The adapter of the test machine; `with_rewind` gives it its own rewind snapshots.
Adapter test_machine_adapter(const char* id, bool with_rewind);
// Gives the adapter save_state in two steps (capture_state and finish_state), as the title has it.
void add_two_step_saves(Adapter& adapter);
// A hash of the current picture.
uint64_t picture_hash(const Adapter& adapter);

}  // namespace vx4k
