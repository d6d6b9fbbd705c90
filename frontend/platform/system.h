#pragma once
#include <ctime>

namespace vx4k {

// Local time through whichever thread-safe call the system offers.
inline std::tm local_time(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return local;
}

}  // namespace vx4k
