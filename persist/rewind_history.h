#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/adapter.h"

namespace vx4k {

// The rewind history: a ring of snapshots, one every fourth frame, within a byte budget. Snapshots
// are the adapter's difference snapshots, or whole compressed states for an adapter without them.
// An adapter that takes its snapshots in two steps has the second (the compression) done on a
// worker thread while the frames run on; the snapshot joins the ring when anything next looks at
// the history, so what is seen is what one-step captures would have given.
class RewindHistory {
 public:
  static constexpr size_t kCapacity = 4096;

  RewindHistory() = default;
  RewindHistory(const RewindHistory&) = delete;
  RewindHistory& operator=(const RewindHistory&) = delete;
  ~RewindHistory();

  // Frees everything, forgets the adapter's baseline and, when `enabled`, starts an empty ring.
  void reset(const Adapter& adapter, bool enabled, int budget_mb);
  void set_budget_mb(int budget_mb) { budget_ = static_cast<uint64_t>(budget_mb) << 20; }
  // Called after every frame; captures on frames divisible by 4.
  void capture(const Adapter& adapter, uint64_t frame_count);
  // Restores and consumes the newest entry; the oldest is never consumed. True when restored.
  bool step_back(const Adapter& adapter);
  void free_all();

  bool active() const { return !entries_.empty(); }
  // Both wait for a snapshot still being compressed.
  size_t count() {
    settle();
    return count_;
  }
  uint64_t total_bytes() {
    settle();
    return total_;
  }
  uint64_t budget_bytes() const { return budget_; }

 private:
  struct Entry {
    void* data = nullptr;
    uint64_t size = 0;
    bool whole_state = false;  // a compressed save_state blob rather than the adapter's snapshot
  };
  void drop_oldest();
  Entry& at(size_t i) { return entries_[(head_ + i) % kCapacity]; }
  void add(Entry fresh);
  // Hands a snapshot's second step to the worker.
  void finish_later(void* capture, void* (*finish)(void*, size_t*));
  // Waits for the snapshot on the worker, if any, and adds it.
  void settle();
  void work();

  // The one snapshot the worker may be finishing; guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  void* capture_ = nullptr;
  void* (*finish_)(void*, size_t*) = nullptr;
  bool finishing_ = false;  // given to the worker and not yet taken back
  bool finished_ = false;
  Entry finished_entry_;
  bool stopping_ = false;
  std::thread worker_;  // started with the first two-step snapshot

  std::vector<Entry> entries_;
  size_t head_ = 0;
  size_t count_ = 0;
  uint64_t total_ = 0;
  uint64_t budget_ = 0;
};

}  // namespace vx4k
