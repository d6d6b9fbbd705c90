// Runs one of the CPU-bound guest kernels under qemu-sh4eb, the speed-of-light reference of the
// interpreter and translator benchmarks. The program reads the kernel number and the iteration
// count (32-bit big-endian each) from standard input.
#pragma once
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vx4k::bench {

inline double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto seconds = [](const timeval& v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6; };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// CPU seconds of one emulator run of kernel `id`; negative when it fails.
inline double run_qemu_seconds(const char* program, uint32_t id, uint32_t iterations) {
  char command[512];
  std::snprintf(command, sizeof command,
                "printf '\\%03o\\%03o\\%03o\\%03o\\%03o\\%03o\\%03o\\%03o' | qemu-sh4eb '%s' > /dev/null", 0, 0, 0, id,
                (iterations >> 24) & 255, (iterations >> 16) & 255, (iterations >> 8) & 255, iterations & 255, program);
  const double start = children_cpu_seconds();
  if (std::system(command) != 0) return -1;
  return children_cpu_seconds() - start;
}

}  // namespace vx4k::bench
