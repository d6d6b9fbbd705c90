/*
 * Wraps the few system calls whose form differs between platforms, choosing the version at compile
 * time. Windows converts names to UTF-16 before opening, while other systems pass the UTF-8 path
 * straight to the C library. Both openers ask the same process-wide refusal hook first.
 */
#include "base/platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace vx4k {

namespace {

WriteRefusal write_refusal = nullptr;

// True when a test refuses this open; errno then tells why.
bool refused(const std::string& path, const char* mode) {
  // Any of w, a or + can write, so "r+b" asks the hook while "rb" passes without asking.
  if (!write_refusal || !std::strpbrk(mode, "wa+")) return false;
  const int error = write_refusal(path);
  if (error != 0) errno = error;
  return error != 0;
}

}  // namespace

void set_write_refusal(WriteRefusal refusal) { write_refusal = refusal; }

#ifdef __linux__
void advise_huge_pages(void* data, size_t size) {
  // The advice applies to whole pages: the ones the buffer covers completely.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start rounds up and the end rounds down: with 4096-byte pages, 0x3000 bytes at 0x1010 give
  // 0x2000 to 0x4000.
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
#else
void advise_huge_pages(void*, size_t) {}
#endif

#ifdef _WIN32

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  // The length of -1 made the count include the terminator, so "abc" counts 4 and is cut to 3.
  wide.resize(static_cast<size_t>(length - 1));
  return wide;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  if (refused(path, mode)) return nullptr;
  return _wfopen(to_wide(path).c_str(), to_wide(mode).c_str());
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_s(&local, &when);
  return local;
}

#else

std::FILE* open_file(const std::string& path, const char* mode) {
  return refused(path, mode) ? nullptr : std::fopen(path.c_str(), mode);
}

std::tm local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

#endif

}  // namespace vx4k
