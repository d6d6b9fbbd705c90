/*
 * Implements a deterministic machine and the callbacks that expose it to a host through an
 * Adapter. The callbacks work on the single TestMachine that test_machine() returns, so adapters
 * made here share its state. Inputs are stored first and take effect when run_frame mixes them
 * into the accumulator, from which RAM, NVRAM and the picture follow. Saves and rewind snapshots
 * use the same tagged blob, and two-step saves copy it at capture and hand it over later.
 */
#include "test_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx4k {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr char kTag[4] = {'T', 'M', 'S', 'T'};
// Tag, three 32-bit words and RAM, 4112 bytes in all. The copies below use ram.size(), so RAM must
// stay at 4096 bytes or they would run past the blob. NVRAM is not part of a state.
constexpr size_t kStateSize = 4 + 12 + 4096;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void* state_blob(size_t* size) {
  TestMachine& m = test_machine();
  auto* p = static_cast<uint8_t*>(std::malloc(kStateSize));
  std::memcpy(p, kTag, 4);
  put32(p + 4, m.frame);
  put32(p + 8, m.accumulator);
  put32(p + 12, m.input);
  std::memcpy(p + 16, m.ram.data(), m.ram.size());
  *size = kStateSize;
  return p;
}

int check_state(const void* data, size_t size, char* error, size_t capacity) {
  // The size is compared first, so the tag is never read from data shorter than four bytes.
  if (size == kStateSize && std::memcmp(data, kTag, 4) == 0) return 1;
  std::snprintf(error, capacity, "not a state of the test machine");
  return 0;
}

int load_state(const void* data, size_t size, char* error, size_t capacity) {
  // Checking before the first write means that a refused state leaves the machine as it was.
  if (!check_state(data, size, error, capacity)) return 0;
  TestMachine& m = test_machine();
  const auto* p = static_cast<const uint8_t*>(data);
  m.frame = get32(p + 4);
  m.accumulator = get32(p + 8);
  m.input = get32(p + 12);
  std::memcpy(m.ram.data(), p + 16, m.ram.size());
  return 1;
}

// The path is only searched for text and no file is opened. One containing "bad" fails, and "revB"
// selects the second fingerprint, which lets a test act out a different ROM revision.
int load_rom(const char* path, char* error, size_t capacity) {
  TestMachine& m = test_machine();
  if (std::strstr(path, "bad")) {
    std::snprintf(error, capacity, "no such set");
    return 0;
  }
  m.loaded = true;
  m.fingerprint = std::strstr(path, "revB") ? 0xB0B0B0B0u : 0xA0A0A0A0u;
  return 1;
}

void shutdown() {
  TestMachine& m = test_machine();
  m.loaded = false;
  ++m.shutdowns;
}

int run_frame(int16_t*, int* frames_written, char*, size_t) {
  TestMachine& m = test_machine();
  ++m.frame;
  // Wraps modulo 2^32. From a fresh machine without input it becomes 1015568748, or 0x3C88596C, so
  // the next line flips the bits 0x6C in RAM byte 0x859.
  m.accumulator = m.accumulator * 1664525u + m.input + 1013904223u;
  m.ram[(m.accumulator >> 8) % m.ram.size()] ^= static_cast<uint8_t>(m.accumulator);
  // Only frames with input bit 0 set touch NVRAM, so a test decides when there is something to
  // save.
  if (m.input & 1) {
    m.nvram[m.frame % m.nvram.size()] = static_cast<uint8_t>(m.accumulator);
    m.nvram_dirty = true;
  }
  *frames_written = 0;
  return 0;
}

// Colours with five bits a channel, as the board gives them.
void get_frame32(uint32_t* pixels) {
  const TestMachine& m = test_machine();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t v = m.accumulator ^ (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) << 12) ^
                   m.ram[static_cast<size_t>(x + y) % m.ram.size()];
      pixels[y * kWidth + x] = v & 0xF8F8F8;
    }
  }
}

size_t save_nvram(uint8_t* buffer, size_t capacity) {
  TestMachine& m = test_machine();
  // A claimed size is returned with nothing copied and the dirty flag kept. The flag is cleared
  // only after a real copy, so a buffer that is too small loses no pending change.
  if (m.nvram_size_reported) return m.nvram_size_reported;
  if (capacity < m.nvram.size()) return 0;
  std::memcpy(buffer, m.nvram.data(), m.nvram.size());
  m.nvram_dirty = false;
  return m.nvram.size();
}

int load_nvram(const uint8_t* data, size_t size) {
  TestMachine& m = test_machine();
  if (size != m.nvram.size()) return 0;
  std::memcpy(m.nvram.data(), data, size);
  return 1;
}

int nvram_changed() { return test_machine().nvram_dirty ? 1 : 0; }
uint32_t fingerprint() { return test_machine().fingerprint; }

int restore_rewind(const void* data, size_t size, int) {
  char error[64];
  if (!load_state(data, size, error, sizeof error)) return 0;
  // Read after the load, so it is the frame number of the restored moment, not of the one left
  // behind.
  test_machine().restored_frames.push_back(test_machine().frame);
  return 1;
}

void reset_rewind() { ++test_machine().rewind_resets; }

// The state as save_state gives it, and whether finishing it is to fail; all taken at capture, so
// that the finishing thread reads nothing of the machine.
struct CapturedState {
  void* blob;
  size_t size;
  bool fails;
};

void* capture_state() {
  auto* capture = new CapturedState{nullptr, 0, test_machine().finish_fails};
  capture->blob = state_blob(&capture->size);
  return capture;
}

// Uses up the capture: it is deleted on both paths, so each one may be finished only once. On
// success the blob passes to the caller; on a planned failure it is freed and null is returned,
// though the size is still set.
void* finish_state(void* opaque, size_t* size) {
  auto* capture = static_cast<CapturedState*>(opaque);
  void* blob = capture->blob;
  *size = capture->size;
  if (capture->fails) {
    std::free(blob);
    blob = nullptr;
  }
  delete capture;
  return blob;
}

}  // namespace

TestMachine& test_machine() {
  // Lives for the whole process, so counters and memory carry over between tests until one resets
  // them.
  static TestMachine machine;
  return machine;
}

Adapter test_machine_adapter(const char* id, bool with_rewind) {
  Adapter a{};
  a.id = id;
  a.title = "Test Machine";
  a.width = kWidth;
  a.height = kHeight;
  a.load_rom = load_rom;
  a.shutdown = shutdown;
  a.set_inputs = [](uint32_t bits) { test_machine().input = bits; };
  a.run_frame = run_frame;
  a.get_frame32 = get_frame32;
  a.save_state = state_blob;
  a.check_state = check_state;
  a.load_state = load_state;
  a.fingerprint = fingerprint;
  a.core_version = "test 1";
  a.save_nvram = save_nvram;
  a.load_nvram = load_nvram;
  a.nvram_changed = nvram_changed;
  // Otherwise both callbacks stay unset, and a history has to use whole saved states instead.
  if (with_rewind) {
    a.capture_rewind = state_blob;
    a.restore_rewind = restore_rewind;
  }
  a.reset_rewind = reset_rewind;
  return a;
}

void add_two_step_saves(Adapter& adapter) {
  adapter.capture_state = capture_state;
  adapter.finish_state = finish_state;
}

uint64_t picture_hash(const Adapter& adapter) {
  std::vector<uint32_t> pixels(static_cast<size_t>(adapter.width) * adapter.height);
  adapter.get_frame32(pixels.data());
  uint64_t hash = 1469598103934665603ull;
  // Multiplying after each pixel makes the order count, so the same colours in other places give a
  // different sequence of steps.
  for (uint32_t p : pixels) hash = (hash ^ p) * 1099511628211ull;
  return hash;
}

}  // namespace vx4k
