/*
 * Advances emulated time by alternating processor slices with timer callbacks. Each timeslice
 * picks the nearest timer expiry or quantum end, runs the processor towards it through the hooks,
 * moves the base time there and fires what is due. Timers sit in one list sorted by expiry, so the
 * front entry decides the next stop. Input line changes wait in per-line queues that temporary
 * timers flush, and suspension changes are staged until the next slice begins. The processor must
 * be attached before its lines or spinning are used, and a reset detaches it.
 */
#include "base/scheduler.h"

#include <algorithm>

#include "base/state_io.h"

namespace vx4k {

namespace {

// Disabled timers and timers that never expire sort after every armed one.
EmuTime sort_key(const Timer& timer) { return timer.enabled() ? timer.expire() : EmuTime::never(); }

// A zero period has to count as one-shot: re-arming at the same expiry would keep the firing loop
// from ending.
bool fires_once(EmuTime period) { return period == EmuTime::zero() || period.is_never(); }

}  // namespace

void Scheduler::reset() {
  base_time_ = EmuTime::zero();
  active_.clear();
  free_temporaries_.clear();
  temporaries_.clear();
  timers_.clear();
  quanta_.clear();
  cpu_ = ExecDevice{};
  cpu_attached_ = false;
  cpu_running_ = false;
  callback_timer_ = nullptr;
  callback_expire_ = EmuTime::zero();
  callback_timer_modified_ = false;
  suspend_changes_pending_ = false;
  spin_sequence_ = 0;
}

Timer* Scheduler::create_timer(TimerCallback callback, void* context) {
  timers_.push_back(std::make_unique<Timer>());
  Timer* timer = timers_.back().get();
  timer->callback_ = callback;
  timer->context_ = context;
  // Even a disabled timer is listed; its sort key of never puts it at the end.
  insert(timer);
  return timer;
}

void Scheduler::timer_adjust(Timer* timer, EmuTime delay, int param, EmuTime period) {
  // Tells fire_timers that the running callback re-armed its own timer, so the new expiry must not
  // be overwritten.
  if (timer == callback_timer_) callback_timer_modified_ = true;
  if (delay.seconds < 0) delay = EmuTime::zero();
  const EmuTime now = current_time();
  timer->enabled_ = true;
  timer->param_ = param;
  timer->period_ = period;
  timer->start_ = now;
  timer->expire_ = delay.is_never() ? EmuTime::never() : now + delay;
  unlink(timer);
  insert(timer);
  // The running slice was sized for a later stop. A timer that ties with one already listed goes
  // behind it and leaves the slice alone.
  if (active_.front() == timer && cpu_running_) abort_timeslice();
}

EmuTime Scheduler::time_left(const Timer* timer) const {
  if (!timer->enabled_ || timer->expire_.is_never()) return EmuTime::never();
  return timer->expire_ - current_time();
}

void Scheduler::synchronize(TimerCallback callback, void* context, int param) {
  Timer* timer = take_temporary();
  timer->callback_ = callback;
  timer->context_ = context;
  timer->kind_ = kKindSynchronize;
  timer_adjust(timer, EmuTime::zero(), param);
}

void Scheduler::attach_cpu(uint32_t clock, const ExecHooks& hooks) {
  cpu_ = ExecDevice{};
  cpu_.clock = clock;
  cpu_.attos_per_cycle = EmuTime::kAttosPerSecond / clock;
  // The per-cycle length is scaled down until it fits a 32-bit divisor.
  while ((cpu_.attos_per_cycle >> cpu_.divshift) >= (int64_t{1} << 31)) cpu_.divshift++;
  // At 100 MHz a cycle is 10^10 attoseconds; three shifts bring it below 2^31, giving divshift 3
  // and divisor 1,250,000,000.
  cpu_.divisor = static_cast<uint32_t>(cpu_.attos_per_cycle >> cpu_.divshift);
  cpu_.hooks = hooks;
  cpu_.spin_timer = create_timer(spin_expired, this);
  cpu_attached_ = true;
}

void Scheduler::add_quantum(EmuTime quantum, EmuTime duration) {
  const EmuTime now = current_time();
  const EmuTime expire = duration.is_never() ? EmuTime::never() : now + duration;
  const int64_t requested = quantum.attoseconds;
  auto it = quanta_.begin();
  while (it != quanta_.end() && it->requested < requested) ++it;
  // A length already listed keeps a single entry, with the later of the two expiries. The list
  // stays sorted by requested length, so its front is the shortest.
  if (it != quanta_.end() && it->requested == requested) {
    it->expire = std::max(it->expire, expire);
    return;
  }
  quanta_.insert(it, QuantumEntry{requested, std::max(requested, kQuantumMinimum), expire});
}

void Scheduler::timeslice() {
  // Expired entries go first, so that the front one below still applies.
  std::erase_if(quanta_, [this](const QuantumEntry& q) { return q.expire <= base_time_; });
  EmuTime target = active_.empty() ? EmuTime::never() : sort_key(*active_.front());
  if (!quanta_.empty()) {
    target = std::min(target, base_time_ + EmuTime::from_attoseconds(quanta_.front().actual));
  }
  // With no armed timer and no quantum there is nothing to run towards, and time stays where it
  // is.
  if (target.is_never()) return;

  if (suspend_changes_pending_) apply_suspend_changes();

  // A suspended processor takes part only when it eats cycles: its local time then advances
  // without execute being called.
  if (cpu_attached_ && (cpu_.suspend == 0 || cpu_.eat_cycles) && target >= cpu_.local_time) {
    int64_t delta = target.attoseconds - cpu_.local_time.attoseconds;
    // Borrows a second when the target lies in a later one: from 0.9 s to 1.1 s the fractions give
    // -0.8, corrected to 0.2.
    if (delta < 0 && target.seconds > cpu_.local_time.seconds) delta += EmuTime::kAttosPerSecond;
    if (delta >= cpu_.attos_per_cycle) {
      // With the 100 MHz values, a gap of 10^12 attoseconds shifts to 1.25 * 10^11 and divides to
      // 100 cycles.
      const int32_t cycles =
          static_cast<int32_t>((static_cast<uint64_t>(delta) >> cpu_.divshift) / cpu_.divisor);
      cpu_.cycles_running = cycles;
      int64_t ran = cycles;
      if (cpu_.suspend == 0) {
        cpu_.cycles_stolen = 0;
        *cpu_.hooks.icount = cycles;
        cpu_running_ = true;
        cpu_.hooks.execute(cpu_.hooks.context);
        cpu_running_ = false;
        // Of 100 cycles, an abort with 40 left steals 40 and leaves icount at 0, so 60 ran. An
        // overrun to icount -3 without an abort counts as 103.
        ran = int64_t{cycles} - (int64_t{*cpu_.hooks.icount} + cpu_.cycles_stolen);
      }
      cpu_.total_cycles += static_cast<uint64_t>(ran);
      cpu_.local_time += EmuTime::from_cycles(static_cast<uint64_t>(ran), cpu_.clock);
      // If the processor stopped early, time follows it only that far, so timers do not fire ahead
      // of it. The lower bound keeps base time from moving backwards when local time lags.
      if (cpu_.local_time < target) target = std::max(cpu_.local_time, base_time_);
    }
  }

  base_time_ = target;
  fire_timers();
}

void Scheduler::abort_timeslice() {
  if (!cpu_running_) return;
  const int32_t left = *cpu_.hooks.icount;
  cpu_.cycles_stolen += left;
  // Taking the same amount from cycles_running and icount keeps current_time steady: 100 - 40
  // before and 60 - 0 after both give 60 cycles done.
  cpu_.cycles_running -= left;
  *cpu_.hooks.icount = 0;
  if (cpu_.hooks.cut_short) cpu_.hooks.cut_short(cpu_.hooks.context, left);
}

void Scheduler::spin_until_time(EmuTime span) {
  cpu_.next_suspend |= kSuspendSpin;
  // Eating cycles lets local time keep pace during the sleep, so the processor does not have to
  // catch up afterwards.
  cpu_.next_eat = true;
  signal_suspend_change();
  abort_timeslice();
  // Each sleep gets its own number, from -4000 to -3745 before the sequence wraps, by which
  // spin_expired recognises the latest one.
  cpu_.trigger_param = int32_t{spin_sequence_} - 4000;
  timer_adjust(cpu_.spin_timer, span, cpu_.trigger_param);
  spin_sequence_ = static_cast<uint8_t>(spin_sequence_ + 1);
}

EmuTime Scheduler::current_time() const {
  if (callback_timer_) return callback_expire_;
  if (cpu_running_) {
    // A negative icount adds the overrun to the cycles done.
    const int32_t done = std::max(cpu_.cycles_running - *cpu_.hooks.icount, 0);
    return cpu_.local_time + EmuTime::from_cycles(static_cast<uint64_t>(done), cpu_.clock);
  }
  return base_time_;
}

void Scheduler::set_input_line(int line, int state) {
  InputLine& input = cpu_.lines[line];
  // A full queue is applied at once, which makes room while keeping the order of the changes.
  if (input.queue_length == InputLine::kQueueSize) flush_line(line);
  // Vector 5 with state 1 is stored as 0x501.
  input.queue[input.queue_length++] =
      static_cast<int32_t>(static_cast<uint32_t>(input.default_vector) << 8 | static_cast<uint32_t>(state & 0xFF));
  // Only the first entry arms a timer; changes queued before it fires are flushed along with it.
  if (input.queue_length == 1) {
    Timer* timer = take_temporary();
    timer->callback_ = line_sync;
    timer->context_ = this;
    timer->kind_ = kKindInputLineSync;
    timer_adjust(timer, EmuTime::zero(), line);
  }
}

int Scheduler::acknowledge(int line) {
  InputLine& input = cpu_.lines[line];
  // An asserted line keeps its level here and needs an explicit clear; only a held one drops on
  // acceptance.
  if (input.stored_state == kLineHold) {
    cpu_.hooks.set_irq_line(cpu_.hooks.context, line, 0);
    input.stored_state = kLineClear;
  }
  return input.vector;
}

void Scheduler::reset_input_lines() {
  // A sync timer that is still armed will find its queue empty and do nothing.
  for (InputLine& input : cpu_.lines) input = InputLine{};
}

void Scheduler::reset_suspension() {
  cpu_.suspend = cpu_.next_suspend = 0;
  cpu_.eat_cycles = cpu_.next_eat = false;
}

// One body serves both directions, so the order of the calls is the blob's layout and must match
// between writing and reading.
template <class Io>
bool Scheduler::serialize(Io& io) {
  // These limits reject a damaged count before the lists grow to it.
  constexpr uint32_t kMaxQuanta = 64;
  constexpr uint32_t kMaxActive = 4096;

  io.time(base_time_);
  io.u8(suspend_changes_pending_);
  uint64_t quantum_minimum = kQuantumMinimum;  // a constant of this build: what is read is dropped
  io.u64(quantum_minimum);
  auto quantum_count = static_cast<uint32_t>(quanta_.size());
  io.u32(quantum_count);
  if constexpr (Io::kReading) {
    if (io.error() || quantum_count < 1 || quantum_count > kMaxQuanta) return false;
    quanta_.assign(quantum_count, QuantumEntry{});
  }
  for (QuantumEntry& q : quanta_) {
    q.serialize(io);
    // A slice shorter than the minimum would let time stand still.
    if constexpr (Io::kReading) {
      if (q.actual < kQuantumMinimum) io.set_error();
    }
  }

  io.u32(cpu_.suspend);
  io.u32(cpu_.next_suspend);
  io.u8(cpu_.eat_cycles);
  io.u8(cpu_.next_eat);
  io.u64(cpu_.total_cycles);
  io.time(cpu_.local_time);
  io.u32(cpu_.cycles_running);
  io.u32(cpu_.cycles_stolen);
  io.u32(cpu_.trigger_param);
  for (InputLine& line : cpu_.lines) line.serialize(io);
  io.u32(spin_sequence_);

  auto timer_count = static_cast<uint32_t>(timers_.size());
  io.u32(timer_count);
  if constexpr (Io::kReading) {
    // Timers are matched by creation index alone, so a different count cannot be mapped.
    if (io.error() || timer_count != timers_.size()) return false;
  }
  for (const auto& t : timers_) {
    io.u8(t->enabled_);
    io.u32(t->param_);
    io.time(t->period_);
    io.time(t->start_);
    io.time(t->expire_);
  }

  // The active list in its order: a permanent timer by its index, a temporary one (index -1) by
  // its kind and fields.
  if constexpr (Io::kReading) {
    // Clears the listed marks, which the duplicate check below relies on, and returns temporary
    // timers to the pool.
    for (Timer* t : active_) {
      t->listed_ = false;
      if (t->temporary_) free_temporaries_.push_back(t);
    }
    active_.clear();
  }
  auto active_count = static_cast<uint32_t>(active_.size());
  io.u32(active_count);
  if constexpr (Io::kReading) {
    if (io.error() || active_count > kMaxActive) return false;
  }
  for (uint32_t i = 0; i < active_count && !io.error(); ++i) {
    Timer* t = nullptr;
    int32_t index = -1;
    if constexpr (!Io::kReading) {
      t = active_[i];
      if (!t->temporary_) {
        index = static_cast<int32_t>(
            std::find_if(timers_.begin(), timers_.end(), [t](const auto& p) { return p.get() == t; }) -
            timers_.begin());
      }
    }
    io.u32(index);
    if (index >= 0) {
      if constexpr (Io::kReading) {
        // A timer named twice would corrupt the list: the blob is damaged.
        if (static_cast<size_t>(index) >= timers_.size() || timers_[index]->listed_) {
          io.set_error();
          break;
        }
        active_.push_back(timers_[index].get());
        timers_[index]->listed_ = true;
      }
      // A permanent timer's fields were already handled in the loop above; here only its place in
      // the list matters.
      continue;
    }
    int32_t kind = 0;
    if constexpr (!Io::kReading) kind = t->kind_;
    io.u32(kind);
    if constexpr (Io::kReading) {
      // Callbacks are not stored, and line sync is the one kind whose callback and context can be
      // rebuilt here. A pending synchronize timer therefore makes the read fail.
      if (kind != kKindInputLineSync) return false;
      t = take_temporary();
      t->kind_ = kind;
      t->callback_ = line_sync;
      t->context_ = this;
    }
    io.u32(t->param_);
    io.time(t->start_);
    io.time(t->expire_);
    io.u8(t->enabled_);
    if constexpr (Io::kReading) {
      // The parameter later indexes the input lines, so it must be a valid line number.
      if (t->param_ < 0 || t->param_ >= ExecDevice::kInputLines) {
        io.set_error();
        recycle(t);
        break;
      }
      active_.push_back(t);
      t->listed_ = true;
    }
  }
  if constexpr (Io::kReading) {
    // Permanent timers the saved list did not name are placed by expiry, so that each one is
    // listed again.
    for (const auto& t : timers_) {
      if (!t->listed_) insert(t.get());
    }
    // A restored state starts between slices, with neither the processor nor a callback running.
    cpu_running_ = false;
    callback_timer_ = nullptr;
  }
  return true;
}

// The template's body is in this source file, so other sources can link only to the instantiations
// made here.
template bool Scheduler::serialize(StateWriter&);
template bool Scheduler::serialize(StateReader&);

void Scheduler::insert(Timer* timer) {
  const EmuTime key = sort_key(*timer);
  // The upper bound places a timer behind those of equal expiry, so ties fire in the order they
  // were listed.
  auto it = std::upper_bound(active_.begin(), active_.end(), key, [](EmuTime k, const Timer* t) {
    return k < sort_key(*t);
  });
  active_.insert(it, timer);
  timer->listed_ = true;
}

void Scheduler::unlink(Timer* timer) {
  if (!timer->listed_) return;
  // A linear search is needed: timer_adjust has already changed the expiry, so the timer may no
  // longer be where its key says.
  active_.erase(std::find(active_.begin(), active_.end(), timer));
  timer->listed_ = false;
}

Timer* Scheduler::take_temporary() {
  if (free_temporaries_.empty()) {
    temporaries_.push_back(std::make_unique<Timer>());
    // The object stays owned by temporaries_; the free list only lends its pointer, so timers are
    // reused rather than freed.
    free_temporaries_.push_back(temporaries_.back().get());
  }
  Timer* timer = free_temporaries_.back();
  free_temporaries_.pop_back();
  *timer = Timer{};
  timer->temporary_ = true;
  return timer;
}

void Scheduler::recycle(Timer* timer) {
  unlink(timer);
  timer->enabled_ = false;
  free_temporaries_.push_back(timer);
}

void Scheduler::fire_timers() {
  while (!active_.empty() && active_.front()->enabled_ && active_.front()->expire_ <= base_time_) {
    Timer* timer = active_.front();
    const bool was_enabled = timer->enabled_;
    // Disabled before the callback runs, so that a callback re-arming its own timer has the last
    // word.
    if (fires_once(timer->period_)) timer->enabled_ = false;
    callback_timer_ = timer;
    // A copy, because the callback may change the timer's expiry while current_time must go on
    // reporting the original.
    callback_expire_ = timer->expire_;
    callback_timer_modified_ = false;
    if (was_enabled) timer->callback_(timer->context_, timer->param_);
    callback_timer_ = nullptr;
    if (callback_timer_modified_) continue;
    if (timer->temporary_) {
      recycle(timer);
    } else {
      timer->start_ = timer->expire_;
      // Counting from the old expiry avoids drift: a timer due at 10 ms with a 4 ms period is next
      // due at 14 ms, even if time already stands at 11 ms.
      timer->expire_ = fires_once(timer->period_) ? EmuTime::never() : timer->expire_ + timer->period_;
      unlink(timer);
      insert(timer);
    }
  }
}

void Scheduler::apply_suspend_changes() {
  suspend_changes_pending_ = false;
  cpu_.suspend = cpu_.next_suspend;
  // The one-slice reason stays in force now but is gone from the staged set, so the next takeover
  // drops it.
  cpu_.next_suspend &= ~uint32_t{kSuspendOneSlice};
  cpu_.eat_cycles = cpu_.next_eat;
}

void Scheduler::flush_line(int line) {
  InputLine& input = cpu_.lines[line];
  const int32_t count = input.queue_length;
  input.queue_length = 0;
  for (int32_t i = 0; i < count; ++i) apply_line_event(line, input.queue[i]);
}

void Scheduler::apply_line_event(int line, int32_t event) {
  InputLine& input = cpu_.lines[line];
  const uint8_t state = static_cast<uint8_t>(event & 0xFF);
  input.stored_state = state;
  // Undoes the packing of set_input_line: 0x501 gives vector 5 and state 1.
  input.vector = event >> 8;
  if (line == ExecDevice::kLineReset || line == ExecDevice::kLineHalt) {
    // Reset and halt do not reach the interrupt hook; they suspend the processor from the next
    // slice on, for as long as the line is not clear.
    const uint32_t bit = line == ExecDevice::kLineReset ? kSuspendReset : kSuspendHalt;
    if (state != kLineClear) {
      cpu_.next_suspend |= bit;
    } else {
      cpu_.next_suspend &= ~bit;
    }
    signal_suspend_change();
    return;
  }
  // Assert and hold both raise the level; they differ only when the interrupt is acknowledged.
  cpu_.hooks.set_irq_line(cpu_.hooks.context, line, state != kLineClear ? 1 : 0);
}

void Scheduler::spin_expired(void* context, int param) {
  auto* self = static_cast<Scheduler*>(context);
  // An expiry that carries an older sleep's number must not wake the processor from a newer one.
  if (self->cpu_.trigger_param != param) return;
  self->cpu_.next_suspend &= ~uint32_t{kSuspendSpin};
  self->signal_suspend_change();
}

void Scheduler::line_sync(void* context, int param) { static_cast<Scheduler*>(context)->flush_line(param); }

}  // namespace vx4k
