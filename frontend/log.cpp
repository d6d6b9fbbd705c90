#include "frontend/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "frontend/platform/files.h"
#include "frontend/platform/system.h"

namespace vx4k {

namespace {

// The log is process-wide: every part of the host writes to the same file from the main thread.
std::FILE* log_file = nullptr;

}  // namespace

bool log_open(const std::string& path) {
  log_close();
  log_file = open_file(path, "w");
  return log_file != nullptr;
}

void log_close() {
  if (log_file) std::fclose(log_file);
  log_file = nullptr;
}

void log_line(const char* format, ...) {
  char text[kLogLineCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  std::time_t now = std::time(nullptr);
  std::tm local = local_time(now);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);

  std::fprintf(stderr, "[%s] %s\n", stamp, text);
  if (log_file) {
    std::fprintf(log_file, "[%s] %s\n", stamp, text);
    std::fflush(log_file);
  }
}

}  // namespace vx4k
