/*
 * Each round is published under the mutex as a job pointer, a band count and a new round number;
 * helpers wake on start_, draw unlocked, and the last to finish wakes run().
 */
#include "blitter/band_pool.h"

namespace vx4k {

band_pool::band_pool(int threads) {
  for (int band = 1; band < threads; ++band) helpers_.emplace_back([this, band] { help(band); });
}

band_pool::~band_pool() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void band_pool::run(int bands, const std::function<void(int)>& job) {
  if (bands > 1) {
    std::lock_guard lock(mutex_);
    job_ = &job;
    bands_ = bands;
    busy_ = bands - 1;
    ++round_;
  }
  if (bands > 1) start_.notify_all();
  job(0);
  if (bands <= 1) return;
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void band_pool::help(int band) {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return quit_ || round_ != seen; });
    if (quit_) return;
    seen = round_;
    // With four threads and two bands, busy_ starts at 1: helper 1 draws, while helpers 2 and 3
    // note the round and sleep again without touching the count.
    if (band >= bands_) continue;
    const std::function<void(int)>& job = *job_;
    lock.unlock();
    job(band);
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace vx4k
