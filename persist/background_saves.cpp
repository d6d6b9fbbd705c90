/*
 * Finishes slot saves on a worker thread and hands the results back. submit queues a job, work
 * takes jobs from the front and runs them, and take_outcomes collects what became of them. One
 * mutex guards the queue, the flags and the outcomes, and one condition variable serves both the
 * worker and a waiting caller.
 */
#include "persist/background_saves.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "frontend/platform/files.h"
#include "persist/state_container.h"

namespace vx4k {

void write_slot_file(const std::vector<uint8_t>& container, SaveOutcome& outcome) {
  if (auto previous = read_whole_file(outcome.path)) {
    outcome.backup_failed = !write_file_safely(outcome.path + ".bak", previous->data(), previous->size());
  }
  // A failed backup doesn't stop the save; an empty path does.
  outcome.written = !outcome.path.empty() && write_file_safely(outcome.path, container.data(), container.size());
}

namespace {

void run_job(BackgroundSaves::Job& job) {
  size_t length = 0;
  // The state must come from malloc or a relative, since std::free releases it.
  std::unique_ptr<void, decltype(&std::free)> blob(job.finish(job.capture, &length), &std::free);
  job.capture = nullptr;
  job.outcome.serialized = blob != nullptr;
  if (!blob) return;
  try {
    complete_container(job.head, blob.get(), length);
  } catch (const std::bad_alloc&) {
    // Reported as a state that could not be made, as when the adapter runs out of memory.
    job.outcome.serialized = false;
    return;
  }
  // The container in job.head is complete, so the state's memory goes before the slower file work.
  blob.reset();
  write_slot_file(job.head, job.outcome);
}

}  // namespace

BackgroundSaves::~BackgroundSaves() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundSaves::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
  // Checked outside the lock, so submit must be called from one thread only.
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
}

void BackgroundSaves::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping still finishes what was given: a save asked for before exit reaches its file.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Set under the same lock as the pop, so a waiting take_outcomes can't mistake a running job
    // for an idle queue.
    working_ = true;
    lock.unlock();
    run_job(job);
    lock.lock();
    working_ = false;
    outcomes_.push_back(std::move(job.outcome));
    changed_.notify_all();
  }
}

std::vector<SaveOutcome> BackgroundSaves::take_outcomes(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) changed_.wait(lock, [this] { return jobs_.empty() && !working_; });
  return std::exchange(outcomes_, {});
}

}  // namespace vx4k
