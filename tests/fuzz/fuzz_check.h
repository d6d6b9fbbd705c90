#pragma once
// What every fuzz target asserts, checked in every build type (assert() vanishes with NDEBUG):
// a broken promise prints where it broke and aborts, which libFuzzer and ctest both report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vx4k::fuzz {

// A folder of this process's own for the files a target writes; RAM-backed where the system has one.
std::filesystem::path scratch_folder();

// Writes `size` bytes to `path` whole, making its folders as needed.
void write_bytes(const std::filesystem::path& path, const uint8_t* data, size_t size);

// True when the text buffer holds a terminator within its capacity.
inline bool terminated(const char* text, size_t capacity) {
  for (size_t i = 0; i < capacity; ++i) {
    if (text[i] == '\0') return true;
  }
  return false;
}

}  // namespace vx4k::fuzz
