#pragma once
#include <string>

namespace vx4k {

// The frontend's one log: "[HH:MM:SS] text" lines to standard error and to the log file, which is
// flushed after every line so that a crash keeps everything logged before it. Main thread only.

constexpr size_t kLogLineCapacity = 2048;

// Truncates and opens the log file; false when it cannot be created (lines still go to stderr).
bool log_open(const std::string& path);
void log_close();
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vx4k
