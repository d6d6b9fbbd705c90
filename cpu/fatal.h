// Stops the process for accesses the titles never make: "core: fatal error: " and the message
// on standard error, then exit.
#pragma once

namespace vx4k {

[[noreturn]] void core_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vx4k
