/*
 * Formats a printf-style message into a fixed buffer, prints it and ends the process with a
 * failure status.
 */
#include "cpu/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx4k {

void core_fatal(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut off, still null-terminated.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  const std::size_t length = std::strlen(message);
  const bool ends_line = length > 0 && message[length - 1] == '\n';
  std::fprintf(stderr, "core: fatal error: %s%s", message, ends_line ? "" : "\n");
  std::fflush(stderr);
  std::exit(EXIT_FAILURE);
}

}  // namespace vx4k
