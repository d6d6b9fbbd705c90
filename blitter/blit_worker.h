#pragma once
// Runs the blitter's command lists on a thread of their own, so that the emulated CPU keeps
// running while the previous list is drawn. The two sides meet only when video RAM must be
// complete: at the next kick, the frame copy and state save or load.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx4k {

/// Whether lists run on the worker thread for a given VX4K_BLIT_THREAD value (null when unset):
/// only a value starting with '0' switches the thread off.
bool blit_thread_enabled(const char* env_value);

class blit_worker {
 public:
  /// Starts the thread unless VX4K_BLIT_THREAD switches it off.
  explicit blit_worker(std::function<void()> execute_list);
  /// Stops the thread. A list handed over but not yet started is dropped.
  ~blit_worker();
  blit_worker(const blit_worker&) = delete;
  blit_worker& operator=(const blit_worker&) = delete;

  /// Gives the thread the list to run, or runs it here when there is no thread.
  void hand_over();
  /// Returns once no list is being run.
  void wait_idle();
  bool threaded() const { return threaded_; }

 private:
  void run();

  std::function<void()> execute_list_;
  std::mutex mutex_;
  std::condition_variable condition_;  // signalled whenever pending or quit changes
  bool pending = false;
  bool quit = false;
  bool threaded_ = true;
  std::thread thread_;
};

}  // namespace vx4k
