/*
 * Keeps recent snapshots in a ring and steps the game back through them. capture adds entries, add
 * drops the oldest ones beyond the capacity or the budget, and step_back restores and frees the
 * newest. A two-step snapshot takes a detour: finish_later gives it to the worker and settle
 * brings it into the ring. mutex_ guards only that handover, not the ring, so the public methods
 * must all be called from one thread.
 */
#include "persist/rewind_history.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/little_endian.h"
#include "frontend/log.h"

namespace vx4k {

namespace {

constexpr size_t kFallbackHeader = 8;  // uncompressed size, compressed size


// A whole state compressed at level 1 behind its two sizes; null when anything fails.
void* compressed_state(const Adapter& adapter, uint64_t& accounted) {
  if (!adapter.save_state) return nullptr;
  size_t length = 0;
  void* blob = adapter.save_state(&length);
  if (!blob) return nullptr;
  uLongf packed = compressBound(static_cast<uLong>(length));
  auto* entry = static_cast<uint8_t*>(std::malloc(packed + kFallbackHeader));
  if (entry && compress2(entry + kFallbackHeader, &packed, static_cast<const Bytef*>(blob), static_cast<uLong>(length),
                         1) != Z_OK) {
    std::free(entry);
    entry = nullptr;
  }
  std::free(blob);
  if (!entry) return nullptr;
  // Both sizes are kept because decompression needs the length of the output as well as that of
  // the input.
  store_le32(entry, static_cast<uint32_t>(length));
  store_le32(entry + 4, static_cast<uint32_t>(packed));
  accounted = packed + kFallbackHeader;
  return entry;
}

bool restore_compressed_state(const Adapter& adapter, const uint8_t* entry) {
  if (!adapter.load_state) return false;
  uLongf length = load_le32(entry);
  std::vector<uint8_t> state;
  try {
    // At least one byte, so that data() points to real storage even for a length of 0.
    state.resize(length ? length : 1);
  } catch (const std::bad_alloc&) {
    log_line("rewind step skipped: out of memory");
    return false;
  }
  if (uncompress(state.data(), &length, entry + kFallbackHeader, load_le32(entry + 4)) != Z_OK) return false;
  char error[128];
  return adapter.load_state(state.data(), length, error, sizeof error) != 0;
}

}  // namespace

// The order matters: free_all settles first, while the worker still runs. Were stopping_ set
// earlier, the worker could leave without finishing its snapshot and settle would wait for ever.
RewindHistory::~RewindHistory() {
  free_all();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void RewindHistory::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // finishing_ alone is not enough: it stays set until settle takes the result, and the worker
    // would run the same job again with a null capture.
    changed_.wait(lock, [this] { return stopping_ || (finishing_ && !finished_); });
    if (stopping_) return;
    void* capture = capture_;
    capture_ = nullptr;
    // The slow step runs unlocked. finish_ and the job slot do not change meanwhile, because
    // capture settles before it hands over the next snapshot.
    lock.unlock();
    size_t size = 0;
    void* data = finish_(capture, &size);
    lock.lock();
    finished_entry_ = Entry{data, size, false};
    finished_ = true;
    changed_.notify_all();
  }
}

void RewindHistory::finish_later(void* capture, void* (*finish)(void*, size_t*)) {
  {
    std::lock_guard lock(mutex_);
    capture_ = capture;
    finish_ = finish;
    finishing_ = true;
    finished_ = false;
  }
  changed_.notify_all();
  // The worker tests its condition before it sleeps, so a job stored before the thread exists is
  // not missed.
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
}

void RewindHistory::settle() {
  Entry fresh;
  {
    std::unique_lock lock(mutex_);
    if (!finishing_) return;
    changed_.wait(lock, [this] { return finished_; });
    fresh = finished_entry_;
    finishing_ = finished_ = false;
  }
  // A finish step that gave null adds nothing, and the history simply lacks that snapshot.
  if (fresh.data) add(fresh);
}

void RewindHistory::free_all() {
  // Has to come before the ring is emptied, since settle may still add an entry to it.
  settle();
  for (Entry& e : entries_) std::free(e.data);
  entries_.clear();
  entries_.shrink_to_fit();
  head_ = count_ = 0;
  total_ = budget_ = 0;
}

void RewindHistory::reset(const Adapter& adapter, bool enabled, int budget_mb) {
  free_all();
  // The adapter's baseline is dropped even when rewind is being switched off.
  if (adapter.reset_rewind) adapter.reset_rewind();
  if (!enabled) return;
  try {
    entries_.assign(kCapacity, Entry{});
  } catch (const std::bad_alloc&) {
    // No ring, no history: rewind stays off until the next game start.
    log_line("rewind off: out of memory");
    return;
  }
  set_budget_mb(budget_mb);
}

// Needs at least one entry. The head wraps from 4095 to 0.
void RewindHistory::drop_oldest() {
  Entry& oldest = entries_[head_];
  std::free(oldest.data);
  total_ -= oldest.size;
  oldest = Entry{};
  head_ = (head_ + 1) % kCapacity;
  --count_;
}

void RewindHistory::capture(const Adapter& adapter, uint64_t frame_count) {
  if (!active() || frame_count % 4 != 0) return;
  // The previous snapshot joins first, which keeps the entries in order and leaves at most one
  // with the worker.
  settle();
  if (adapter.capture_rewind_body && adapter.finish_rewind) {
    if (void* capture = adapter.capture_rewind_body()) finish_later(capture, adapter.finish_rewind);
    return;
  }
  Entry fresh;
  if (adapter.capture_rewind) {
    size_t size = 0;
    fresh.data = adapter.capture_rewind(&size);
    fresh.size = size;
  } else {
    fresh.data = compressed_state(adapter, fresh.size);
    fresh.whole_state = true;
  }
  if (fresh.data) add(fresh);
}

// Takes over the ownership of the data. A full ring makes room first, or the new entry would land
// on the oldest and leak it. The budget loop stops at one entry, so a snapshot larger than the
// whole budget is still kept.
void RewindHistory::add(Entry fresh) {
  if (count_ == kCapacity) drop_oldest();
  at(count_) = fresh;
  ++count_;
  total_ += fresh.size;
  while (total_ > budget_ && count_ > 1) drop_oldest();
}

bool RewindHistory::step_back(const Adapter& adapter) {
  settle();
  if (count_ <= 1) return false;
  Entry& newest = at(count_ - 1);
  // Each entry goes back the way it was taken: an adapter snapshot is never decompressed, and a
  // compressed whole state is never handed to restore_rewind.
  bool restored = newest.whole_state ? restore_compressed_state(adapter, static_cast<const uint8_t*>(newest.data))
                  : adapter.restore_rewind ? adapter.restore_rewind(newest.data, newest.size, 1) != 0
                                           : false;
  // The entry is used up even when restoring failed, so the next step tries an older one instead
  // of failing on the same one again.
  std::free(newest.data);
  total_ -= newest.size;
  newest = Entry{};
  --count_;
  return restored;
}

}  // namespace vx4k
