/*
 * Reads and replaces whole files using the per-system calls, reporting any failure to the caller
 * instead of leaving partial results.
 */
#include "frontend/platform/files.h"

namespace vx4k {

// Operations built on the per-system primitives.

std::optional<std::string> read_whole_file(const std::string& path) {
  // Folders open as files on some systems and report no usable size.
  if (!is_file(path)) return std::nullopt;
  std::FILE* file = open_file(path, "rb");
  if (!file) return std::nullopt;
  std::optional<std::string> result;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long size = std::ftell(file);
    if (size >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
      std::string data(static_cast<size_t>(size), '\0');
      // A short read leaves the result absent, while an empty file yields an empty string.
      if (std::fread(data.data(), 1, data.size(), file) == data.size()) result = std::move(data);
    }
  }
  std::fclose(file);
  return result;
}

bool write_file_safely(const std::string& path, const void* data, size_t size) {
  std::string temporary = path + ".tmp";
  std::FILE* file = open_file(temporary, "wb");
  if (!file) return false;
  bool written = std::fwrite(data, 1, size, file) == size;
  // The call stands before the && so that it runs even after a failed write; the same order below
  // ensures the file is closed before it is moved or removed.
  written = std::fflush(file) == 0 && written;
  written = written && flush_to_disk(file);
  written = std::fclose(file) == 0 && written;
  if (!written || !move_over(temporary, path)) {
    remove_file(temporary);
    return false;
  }
  flush_folder_of(path);
  return true;
}

}  // namespace vx4k
