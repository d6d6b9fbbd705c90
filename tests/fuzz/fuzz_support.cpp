/*
 * Gives a process one folder named after its process id, made on first use and removed with its
 * contents at normal exit, and writes whole files for the targets.
 */
#include <unistd.h>

#include <fstream>

#include "fuzz_check.h"

namespace vx4k::fuzz {

namespace {

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::error_code error;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, error)) base = std::filesystem::temp_directory_path();
    path = base / ("vx4k-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path, error);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

std::filesystem::path scratch_folder() {
  static ScratchFolder folder;
  return folder.path;
}

// Replaces the file's old content; folders that cannot be made throw, a failed stream aborts.
void write_bytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good());
}

}  // namespace vx4k::fuzz
