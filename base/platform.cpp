#include "base/platform.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vx4k {

namespace {

WriteRefusal write_refusal = nullptr;

// True when a test refuses this open; errno then tells why.
bool refused(const std::string& path, const char* mode) {
  if (!write_refusal || !std::strpbrk(mode, "wa+")) return false;
  const int error = write_refusal(path);
  if (error != 0) errno = error;
  return error != 0;
}

}  // namespace

void set_write_refusal(WriteRefusal refusal) { write_refusal = refusal; }

#ifdef _WIN32

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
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
