/*
 * The pending flag stays set from hand_over() until the list has finished, so wait_idle() also
 * covers a list being drawn. With the thread switched off, hand_over() runs the list before
 * returning and wait_idle() has nothing to wait for.
 */
#include "blitter/blit_worker.h"

#include <cstdlib>

namespace vx4k {

bool blit_thread_enabled(const char* env_value) { return !(env_value && env_value[0] == '0'); }

blit_worker::blit_worker(std::function<void()> execute_list)
    : execute_list_(std::move(execute_list)), threaded_(blit_thread_enabled(std::getenv("VX4K_BLIT_THREAD"))) {
  if (threaded_) thread_ = std::thread([this] { run(); });
}

blit_worker::~blit_worker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    quit = true;
  }
  condition_.notify_all();
  thread_.join();
}

void blit_worker::hand_over() {
  if (!threaded_) {
    execute_list_();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Call wait_idle() before handing over again: run() clears this flag when a list ends, so one
    // set during drawing would be lost.
    pending = true;
  }
  condition_.notify_all();
}

void blit_worker::wait_idle() {
  if (!threaded_) return;
  std::unique_lock lock(mutex_);
  condition_.wait(lock, [this] { return !pending; });
}

void blit_worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    condition_.wait(lock, [this] { return pending || quit; });
    // A stop wins over a list that has not started yet.
    if (quit) return;
    lock.unlock();
    execute_list_();
    lock.lock();
    pending = false;
    condition_.notify_all();
  }
}

}  // namespace vx4k
