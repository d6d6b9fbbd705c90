// Discrete-event scheduler: timers ordered by expiry, and the processor run in slices of cycles
// up to the next timer. Timer callbacks run between slices, never inside one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/emu_time.h"
#include "base/state_io.h"

namespace vx4k {

using TimerCallback = void (*)(void* context, int param);

class Timer {
 public:
  bool enabled() const { return enabled_; }
  int param() const { return param_; }
  EmuTime period() const { return period_; }
  EmuTime start() const { return start_; }
  EmuTime expire() const { return expire_; }
  bool temporary() const { return temporary_; }
  // Temporary timers only: what the callback is, so that a saved state can name it.
  int kind() const { return kind_; }

 private:
  friend class Scheduler;

  TimerCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool enabled_ = false;
  int param_ = 0;
  EmuTime period_ = EmuTime::never();
  EmuTime start_;
  EmuTime expire_ = EmuTime::never();
  bool temporary_ = false;
  int kind_ = 0;
  bool listed_ = false;  // present in the scheduler's ordered list
};

// How the scheduler drives the processor. `execute` runs until *icount drops to 0 or below.
struct ExecHooks {
  void* context = nullptr;
  int* icount = nullptr;
  void (*execute)(void* context) = nullptr;
  void (*set_irq_line)(void* context, int line, int level) = nullptr;
  // The running slice was cut short: its last `cycles` cycles will not be run (optional).
  void (*cut_short)(void* context, int32_t cycles) = nullptr;
};

// Suspension reasons of the executing device.
enum SuspendBits : uint32_t {
  kSuspendHalt = 0x01,
  kSuspendReset = 0x02,
  kSuspendSpin = 0x08,
  kSuspendDisabled = 0x10,
  kSuspendOneSlice = 0x20,  // lasts one slice: dropped whenever pending changes are taken over
  kSuspendClockStopped = 0x40,
};

enum InputLineState : uint8_t { kLineClear = 0, kLineAssert = 1, kLineHold = 2 };

struct InputLine {
  static constexpr int kQueueSize = 32;

  int32_t default_vector = 0;
  int32_t vector = 0;
  uint8_t stored_state = kLineClear;
  int32_t queue_length = 0;
  std::array<int32_t, kQueueSize> queue{};  // each entry: vector << 8 | state

  template <class Io>
  void serialize(Io& io) {
    io.u32(default_vector);
    io.u32(vector);
    io.u8(stored_state);
    io.u32(queue_length);
    for (int32_t& event : queue) io.u32(event);
    if constexpr (Io::kReading) {
      if (queue_length < 0 || queue_length > kQueueSize) {
        io.set_error();
        queue_length = 0;
      }
    }
  }
};

// The processor as the scheduler sees it: its clock, its local time and cycle accounting,
// its suspension and its input lines.
struct ExecDevice {
  static constexpr int kInputLines = 35;
  static constexpr int kLineReset = 33;
  static constexpr int kLineHalt = 34;

  uint32_t clock = 0;
  int64_t attos_per_cycle = 0;
  int divshift = 0;
  uint32_t divisor = 0;
  EmuTime local_time;
  int32_t cycles_running = 0;
  int32_t cycles_stolen = 0;
  uint64_t total_cycles = 0;
  uint32_t suspend = 0;
  uint32_t next_suspend = 0;
  bool eat_cycles = false;
  bool next_eat = false;
  int32_t trigger_param = 0;
  Timer* spin_timer = nullptr;
  std::array<InputLine, kInputLines> lines{};
  ExecHooks hooks;
};

struct QuantumEntry {
  int64_t requested = 0;  // attoseconds
  int64_t actual = 0;     // attoseconds, at least the scheduler's minimum
  EmuTime expire;

  template <class Io>
  void serialize(Io& io) {
    io.u64(requested);
    io.u64(actual);
    io.time(expire);
  }
};

class Scheduler {
 public:
  static constexpr int64_t kQuantumMinimum = 1'000'000;  // attoseconds
  // Temporary timer kinds.
  static constexpr int kKindSynchronize = 0;
  static constexpr int kKindInputLineSync = 1;

  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Forgets every timer, the processor and the quanta; time restarts at 0.
  void reset();

  // Creates a permanent timer, disabled and expiring never. Timers are numbered in creation
  // order (see timers()); the pointer stays valid until reset().
  Timer* create_timer(TimerCallback callback, void* context);
  // Arms `timer` to fire `delay` from now with `param`, then every `period` (never or zero:
  // once). A timer that becomes the first to expire while the processor runs ends its slice.
  void timer_adjust(Timer* timer, EmuTime delay, int param = 0, EmuTime period = EmuTime::never());
  // Time until the timer expires (never for a disabled timer).
  EmuTime time_left(const Timer* timer) const;
  // Runs `callback(context, param)` at the next firing pass, at the current time.
  void synchronize(TimerCallback callback, void* context, int param);

  // Registers the processor, named by its clock and hooks, and creates its spin timer.
  void attach_cpu(uint32_t clock, const ExecHooks& hooks);
  ExecDevice& cpu() { return cpu_; }
  const ExecDevice& cpu() const { return cpu_; }

  // Adds a slice length that applies for `duration` (never: for good).
  void add_quantum(EmuTime quantum, EmuTime duration);

  // Runs the processor up to the next timer or the end of the quantum, then fires due timers.
  void timeslice();
  // Ends the processor's current slice at its next check; only the cycles run so far count.
  void abort_timeslice();
  // Gives up the rest of the slice and sleeps for `span` of emulated time.
  void spin_until_time(EmuTime span);

  // While a timer callback runs: its expiry; while the processor runs: its local time plus
  // the cycles run in this slice; otherwise the end of the last slice.
  EmuTime current_time() const;
  EmuTime base_time() const { return base_time_; }

  // Queues a change of processor input line `line`; it reaches the processor at the next
  // firing pass, in order with the line's other changes.
  void set_input_line(int line, int state);
  // The processor accepted an interrupt on `line`: a held line drops at once. Returns the
  // line's vector.
  int acknowledge(int line);
  // Clears every line's stored state, vector and queue.
  void reset_input_lines();
  // Clears the processor's suspension and cycle-eating, now and pending.
  void reset_suspension();

  // The scheduler's part of the board state: time base, quanta, the processor's slice state and
  // input lines, the spin sequence, every permanent timer and the order of the timer list. Reading
  // needs a scheduler built with the same permanent timers; it returns false for a structural
  // fault (the caller then restores its backup), and fields cut short read as zero and set the
  // reader's error flag. Writing always returns true. Instantiated for StateWriter and StateReader.
  template <class Io>
  bool serialize(Io& io);

  // Permanent timers in creation order, and the ordered list of armed timers.
  const std::vector<std::unique_ptr<Timer>>& timers() const { return timers_; }
  const std::vector<Timer*>& active_timers() const { return active_; }
  const std::vector<QuantumEntry>& quanta() const { return quanta_; }
  uint8_t spin_sequence() const { return spin_sequence_; }
  bool suspend_changes_pending() const { return suspend_changes_pending_; }

 private:
  void insert(Timer* timer);
  void unlink(Timer* timer);
  Timer* take_temporary();
  void recycle(Timer* timer);
  void fire_timers();
  void apply_suspend_changes();
  void flush_line(int line);
  void apply_line_event(int line, int32_t event);
  void signal_suspend_change() { suspend_changes_pending_ = true; }
  static void spin_expired(void* context, int param);
  static void line_sync(void* context, int param);

  EmuTime base_time_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<Timer>> temporaries_;
  std::vector<Timer*> free_temporaries_;
  std::vector<Timer*> active_;
  std::vector<QuantumEntry> quanta_;
  ExecDevice cpu_;
  bool cpu_attached_ = false;
  bool cpu_running_ = false;
  Timer* callback_timer_ = nullptr;
  EmuTime callback_expire_;
  bool callback_timer_modified_ = false;
  bool suspend_changes_pending_ = false;
  uint8_t spin_sequence_ = 0;
};

}  // namespace vx4k
