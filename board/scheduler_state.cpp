/*
 * Writes the scheduler to a state blob and rebuilds it from one. save_state and load_state walk
 * the same fields in the same order: base time, quanta, CPU and input lines, permanent timers,
 * then the active list. Pointers are not stored: a permanent timer is named by its position in
 * timers_, while a temporary one is written field by field and made anew on load. The same
 * permanent timers must therefore exist, in the same order, before load_state runs.
 */
#include "board/scheduler.h"

namespace vx4k {

namespace {

// Upper bounds for counts read from a blob, so a damaged count is refused before its loop runs.
constexpr uint32_t kMaxQuanta = 64;
constexpr uint32_t kMaxListedTimers = 4096;

void put_time(StateWriter& w, EmuTime t) {
  w.u32(static_cast<uint32_t>(t.seconds));
  w.u64(static_cast<uint64_t>(t.attoseconds));
}

EmuTime get_time(StateReader& r) {
  EmuTime t;
  t.seconds = static_cast<int32_t>(r.u32());
  t.attoseconds = static_cast<int64_t>(r.u64());
  return t;
}

}  // namespace

void Scheduler::save_state(StateWriter& w) const {
  put_time(w, base_time_);
  w.u8(suspend_changes_pending_ ? 1 : 0);
  w.u64(static_cast<uint64_t>(kQuantumMinimum));
  w.u32(static_cast<uint32_t>(quanta_.size()));
  for (const QuantumEntry& q : quanta_) {
    w.u64(static_cast<uint64_t>(q.requested));
    w.u64(static_cast<uint64_t>(q.actual));
    w.u32(static_cast<uint32_t>(q.expire.seconds));
    w.u64(static_cast<uint64_t>(q.expire.attoseconds));
  }

  w.u32(cpu_.suspend);
  w.u32(cpu_.next_suspend);
  w.u8(cpu_.eat_cycles ? 1 : 0);
  w.u8(cpu_.next_eat ? 1 : 0);
  w.u64(cpu_.total_cycles);
  put_time(w, cpu_.local_time);
  w.u32(static_cast<uint32_t>(cpu_.cycles_running));
  w.u32(static_cast<uint32_t>(cpu_.cycles_stolen));
  w.u32(static_cast<uint32_t>(cpu_.trigger_param));
  for (const InputLine& line : cpu_.lines) {
    w.u32(static_cast<uint32_t>(line.default_vector));
    w.u32(static_cast<uint32_t>(line.vector));
    w.u8(line.stored_state);
    w.u32(static_cast<uint32_t>(line.queue_length));
    // Every slot goes out, used or not, so each line takes the same space whatever its
    // queue_length.
    for (int32_t event : line.queue) w.u32(static_cast<uint32_t>(event));
  }
  w.u32(spin_sequence_);

  w.u32(static_cast<uint32_t>(timers_.size()));
  for (const auto& timer : timers_) {
    w.u8(timer->enabled_ ? 1 : 0);
    w.u32(static_cast<uint32_t>(timer->param_));
    put_time(w, timer->period_);
    put_time(w, timer->start_);
    put_time(w, timer->expire_);
  }

  // The order of the list is kept, since load_state appends the timers as it reads them.
  w.u32(static_cast<uint32_t>(active_.size()));
  for (const Timer* timer : active_) {
    if (!timer->temporary_) {
      // The search has no end check: an active timer not marked temporary must be in timers_.
      int32_t index = 0;
      while (timers_[static_cast<size_t>(index)].get() != timer) ++index;
      w.u32(static_cast<uint32_t>(index));
      continue;
    }
    // Read back as int32_t this is -1, so the index >= 0 test in load_state fails and the
    // temporary branch is taken.
    w.u32(0xFFFFFFFFu);
    w.u32(static_cast<uint32_t>(timer->kind_));
    w.u32(static_cast<uint32_t>(timer->param_));
    put_time(w, timer->start_);
    put_time(w, timer->expire_);
    w.u8(timer->enabled_ ? 1 : 0);
  }
}

// Also empties the active list and lowers the listed_ flag of every timer in timers_; load_state
// relies on this to tell which timers it has already placed.
void Scheduler::free_temporaries() {
  active_.clear();
  for (const auto& timer : timers_) timer->listed_ = false;
  free_temporaries_.clear();
  temporaries_.clear();
}

// Returns false on a refused count or timer kind; the fields read before that point have already
// been replaced.
bool Scheduler::load_state(StateReader& r) {
  base_time_ = get_time(r);
  suspend_changes_pending_ = r.u8() != 0;
  r.u64();  // the quantum minimum is a constant of this build
  const uint32_t quantum_count = r.u32();
  if (r.error() || quantum_count < 1 || quantum_count > kMaxQuanta) return false;
  quanta_.clear();
  for (uint32_t i = 0; i < quantum_count; ++i) {
    QuantumEntry q;
    q.requested = static_cast<int64_t>(r.u64());
    q.actual = static_cast<int64_t>(r.u64());
    q.expire = get_time(r);
    quanta_.push_back(q);
  }

  cpu_.suspend = r.u32();
  cpu_.next_suspend = r.u32();
  cpu_.eat_cycles = r.u8() != 0;
  cpu_.next_eat = r.u8() != 0;
  cpu_.total_cycles = r.u64();
  cpu_.local_time = get_time(r);
  cpu_.cycles_running = static_cast<int32_t>(r.u32());
  cpu_.cycles_stolen = static_cast<int32_t>(r.u32());
  cpu_.trigger_param = static_cast<int32_t>(r.u32());
  for (InputLine& line : cpu_.lines) {
    line.default_vector = static_cast<int32_t>(r.u32());
    line.vector = static_cast<int32_t>(r.u32());
    line.stored_state = r.u8();
    line.queue_length = static_cast<int32_t>(r.u32());
    for (int32_t& event : line.queue) event = static_cast<int32_t>(r.u32());
    // A damaged length must never let the queue run past its slots.
    if (line.queue_length < 0 || line.queue_length > InputLine::kQueueSize) {
      line.queue_length = 0;
      r.set_error();
    }
  }
  spin_sequence_ = static_cast<uint8_t>(r.u32());

  const uint32_t timer_count = r.u32();
  // The records carry no names, so with a different count they could be paired with the wrong
  // timers.
  if (r.error() || timer_count != timers_.size()) return false;
  for (const auto& timer : timers_) {
    timer->enabled_ = r.u8() != 0;
    timer->param_ = static_cast<int32_t>(r.u32());
    timer->period_ = get_time(r);
    timer->start_ = get_time(r);
    timer->expire_ = get_time(r);
  }

  free_temporaries();
  const uint32_t listed = r.u32();
  if (r.error() || listed > kMaxListedTimers) return false;
  for (uint32_t i = 0; i < listed; ++i) {
    const int32_t index = static_cast<int32_t>(r.u32());
    if (index >= 0) {
      if (static_cast<size_t>(index) >= timers_.size() || timers_[static_cast<size_t>(index)]->listed_) break;
      Timer* timer = timers_[static_cast<size_t>(index)].get();
      active_.push_back(timer);
      timer->listed_ = true;
      continue;
    }
    const int32_t kind = static_cast<int32_t>(r.u32());
    // The blob holds a kind instead of a callback pointer, and this is the one kind that can be
    // turned back into a callback and context here.
    if (kind != kKindInputLineSync) return false;
    Timer* timer = take_temporary();
    timer->callback_ = line_sync;
    timer->context_ = this;
    timer->kind_ = kind;
    timer->param_ = static_cast<int32_t>(r.u32());
    timer->start_ = get_time(r);
    timer->expire_ = get_time(r);
    timer->enabled_ = r.u8() != 0;
    active_.push_back(timer);
    timer->listed_ = true;
  }
  // Timers the list does not name wait, disabled in effect, after every listed one.
  for (const auto& timer : timers_) {
    if (!timer->listed_) insert(timer.get());
  }
  // Neither value is in the blob: a load leaves the scheduler outside any CPU run or timer
  // callback.
  cpu_running_ = false;
  callback_timer_ = nullptr;
  return true;
}

}  // namespace vx4k
