#pragma once
// Helper threads that draw bands of one list segment beside the blit worker. The worker hands
// every band but the first to a helper, draws the first itself, and goes on once all are done.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vx4k {

class band_pool {
 public:
  /// Starts `threads` - 1 helpers: the caller of run() is the first thread.
  explicit band_pool(int threads);
  ~band_pool();
  band_pool(const band_pool&) = delete;
  band_pool& operator=(const band_pool&) = delete;

  int threads() const { return int(helpers_.size()) + 1; }
  /// Calls job(0) here and job(1) ... job(bands - 1) on helpers, and returns once all have
  /// returned. `bands` is at most threads().
  void run(int bands, const std::function<void(int)>& job);

 private:
  void help(int band);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(int)>* job_ = nullptr;
  int bands_ = 0;
  uint64_t round_ = 0;  // counts run() calls, so a helper sees each exactly once
  int busy_ = 0;        // helpers still working on this round
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace vx4k
