#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx4k {

// What became of one slot save.
struct SaveOutcome {
  int slot = 0;
  std::string path;
  bool serialized = false;     // the adapter gave a state
  bool backup_failed = false;  // the previous file could not be copied to "%s.bak"
  bool written = false;
};

// Copies the file at `path`, when there is one, to "%s.bak", then writes `container` over it
// safely; fills the outcome's backup and write flags. Touches nothing of the host.
void write_slot_file(const std::vector<uint8_t>& container, SaveOutcome& outcome);

// Finishes slot saves on a thread of its own, so that the frame loop pays only for taking the
// state: the adapter's finishing step (the compression), the container around it, the backup of
// the previous file and the write. Jobs run one at a time in the order given, so two saves of one
// slot leave the second as the file and the first as its backup. The outcomes wait, in the same
// order, for the main thread to report them. Destruction finishes every job still pending.
class BackgroundSaves {
 public:
  struct Job {
    SaveOutcome outcome;                 // slot and path; the flags are filled by the job
    std::vector<uint8_t> head;           // the container up to the payload length
    void* capture = nullptr;             // the adapter's captured state, freed by `finish`
    void* (*finish)(void* capture, size_t* size) = nullptr;
  };

  BackgroundSaves() = default;
  BackgroundSaves(const BackgroundSaves&) = delete;
  BackgroundSaves& operator=(const BackgroundSaves&) = delete;
  ~BackgroundSaves();

  void submit(Job job);
  // The outcomes of finished jobs, oldest first; with `wait`, after every job given so far is done.
  std::vector<SaveOutcome> take_outcomes(bool wait);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool working_ = false;  // a job is out of the queue and not yet done
  bool stopping_ = false;
  std::vector<SaveOutcome> outcomes_;
  std::thread thread_;  // started with the first job
};

}  // namespace vx4k
