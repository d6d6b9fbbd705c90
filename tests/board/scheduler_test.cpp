#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "base/scheduler.h"

namespace vx4k {
namespace {

constexpr uint32_t kClock = 102'400'000;
// 10^18 attoseconds divided by 102,400,000 cycles comes out even, so times given in whole cycles
// are exact.
constexpr int64_t kAttosPerCycle = 9'765'625'000;
// One sixtieth of a second, rounded down to a whole attosecond.
const EmuTime kQuantum = EmuTime::from_attoseconds(16'666'666'666'666'666);

// Stands in for the processor core: one cycle per step, stepping while icount is positive,
// with an optional action before each step (bus accesses happen inside an instruction).
struct FakeCpu {
  // The scheduler holds a pointer to this counter and can lower it while execute() runs, which is
  // how a slice is cut short. The object must therefore stay where it is once attached.
  int icount = 0;
  uint64_t steps = 0;
  std::function<void()> before_step;
  std::vector<std::pair<int, int>> irq_changes;

  static void execute(void* context) {
    auto* self = static_cast<FakeCpu*>(context);
    // The counter is read again for each step, after the action may have changed it. The step in
    // progress is still counted, so an action that ends the slice at step 400 leaves steps at 401.
    while (self->icount > 0) {
      if (self->before_step) self->before_step();
      self->steps++;
      self->icount--;
    }
  }
  static void set_irq_line(void* context, int line, int level) {
    static_cast<FakeCpu*>(context)->irq_changes.emplace_back(line, level);
  }
};

class SchedulerTest : public ::testing::Test {
 protected:
  // Also called in the middle of a test to rebuild the scheduler. It does not touch the counters
  // and the hook in cpu, so a caller that needs those fresh has to reset them itself.
  void SetUp() override {
    sched.reset();
    sched.attach_cpu(kClock, ExecHooks{&cpu, &cpu.icount, FakeCpu::execute, FakeCpu::set_irq_line});
    sched.add_quantum(kQuantum, EmuTime::never());
  }

  struct Log {
    Scheduler* sched;
    std::vector<std::pair<int, EmuTime>> fired;
  };
  // Notes the time as the callback sees it, which during firing is the expiry of the timer and can
  // differ from the base time.
  static void record(void* context, int param) {
    auto* log = static_cast<Log*>(context);
    log->fired.emplace_back(param, log->sched->current_time());
  }

  Scheduler sched;
  FakeCpu cpu;
  Log log{&sched, {}};
};

// A time is a pair of seconds and attoseconds. 0.4 Hz gives 2.5 s, stored as 2 and 5 * 10^17,
// while a rate of zero or below has no period and gives never.
TEST(EmuTimeTest, ConversionsAndNever) {
  EXPECT_EQ(EmuTime::from_hz(kClock), (EmuTime{0, kAttosPerCycle}));
  EXPECT_EQ(EmuTime::from_hz(16000), (EmuTime{0, 62'500'000'000'000}));
  EXPECT_EQ(EmuTime::from_hz(1.0), (EmuTime{1, 0}));
  EXPECT_EQ(EmuTime::from_hz(0.4), (EmuTime{2, 500'000'000'000'000'000}));
  EXPECT_TRUE(EmuTime::from_hz(0).is_never());
  EXPECT_TRUE(EmuTime::from_hz(-5).is_never());
  EXPECT_EQ(EmuTime::from_cycles(3, kClock), (EmuTime{0, 3 * kAttosPerCycle}));
  // Whole seconds are split off first: 2 * kClock + 7 cycles are 2 s and 7 cycles of 9,765,625,000
  // attoseconds each.
  EXPECT_EQ(EmuTime::from_cycles(2 * kClock + 7, kClock), (EmuTime{2, 7 * kAttosPerCycle}));
  EXPECT_EQ(EmuTime::from_cycles(3996, 25'600'000), (EmuTime{0, 3996 * 39'062'500'000}));

  // One attosecond below the limit. Adding one carries into the seconds and must end in never, and
  // arithmetic with never must stay there.
  const EmuTime almost{EmuTime::kNeverSeconds - 1, 999'999'999'999'999'999};
  EXPECT_TRUE((almost + EmuTime{0, 1}).is_never());
  EXPECT_TRUE((EmuTime::never() - EmuTime{5, 0}).is_never());
  EXPECT_TRUE((EmuTime{5, 0} + EmuTime::never()).is_never());
  // Borrows a second: 100 - 200 attoseconds becomes 10^18 - 100, and 3 - 1 seconds drops to 1.
  EXPECT_EQ(EmuTime({3, 100}) - EmuTime({1, 200}), (EmuTime{1, 999'999'999'999'999'900}));
  EXPECT_EQ(EmuTime({0, 600'000'000'000'000'000}) + EmuTime({0, 700'000'000'000'000'000}),
            (EmuTime{1, 300'000'000'000'000'000}));
  EXPECT_LT(almost, EmuTime::never());
}

TEST_F(SchedulerTest, SliceRunsWholeCyclesOfTheQuantumAndEndsAtTheLastOne) {
  sched.timeslice();
  // 1/60 s holds 1,706,666.67 cycles; the slice ends on the last whole cycle.
  EXPECT_EQ(cpu.steps, 1'706'666u);
  EXPECT_EQ(sched.cpu().total_cycles, 1'706'666u);
  EXPECT_EQ(sched.base_time(), (EmuTime{0, 1'706'666 * kAttosPerCycle}));
  EXPECT_EQ(sched.cpu().local_time, sched.base_time());
}

// Without a period the timer fires once. It then counts as disabled and its expiry reads never,
// although it still exists and can be armed again.
TEST_F(SchedulerTest, SliceStopsAtTheFirstTimerAndFiresIt) {
  Timer* t = sched.create_timer(record, &log);
  sched.timer_adjust(t, EmuTime::from_cycles(1000, kClock), 7);
  sched.timeslice();
  EXPECT_EQ(cpu.steps, 1000u);
  ASSERT_EQ(log.fired.size(), 1u);
  EXPECT_EQ(log.fired[0], (std::make_pair(7, EmuTime::from_cycles(1000, kClock))));
  EXPECT_FALSE(t->enabled());
  EXPECT_TRUE(t->expire().is_never());
}

// The timers are armed as c, a, b but created as a, b, c, so the result shows that arming order
// settles a tie, both in the list and in the callbacks.
TEST_F(SchedulerTest, EqualExpiriesFireInArmingOrderAndDisabledTimersSortLast) {
  Timer* a = sched.create_timer(record, &log);
  Timer* b = sched.create_timer(record, &log);
  Timer* c = sched.create_timer(record, &log);
  Timer* idle = sched.create_timer(record, &log);
  const EmuTime when = EmuTime::from_cycles(50, kClock);
  sched.timer_adjust(c, when, 3);
  sched.timer_adjust(a, when, 1);
  sched.timer_adjust(b, when, 2);
  const auto& order = sched.active_timers();
  EXPECT_EQ(order[0], c);
  EXPECT_EQ(order[1], a);
  EXPECT_EQ(order[2], b);
  EXPECT_EQ(order.back(), idle);
  sched.timeslice();
  ASSERT_EQ(log.fired.size(), 3u);
  EXPECT_EQ(log.fired[0].first, 3);
  EXPECT_EQ(log.fired[1].first, 1);
  EXPECT_EQ(log.fired[2].first, 2);
}

struct Rearm {
  Scheduler* sched;
  Timer* timer;
  std::vector<int> params;
};

TEST_F(SchedulerTest, ZeroDelayArmedInsideACallbackFiresInTheSamePass) {
  Rearm rearm{&sched, nullptr, {}};
  // The callback needs the timer's own pointer, which exists after this call returns. It therefore
  // gets the struct, and the pointer is filled in before the timer is armed.
  rearm.timer = sched.create_timer(
      [](void* context, int param) {
        auto* r = static_cast<Rearm*>(context);
        r->params.push_back(param);
        // The limit is needed because a zero delay is due at once: without it the callback would
        // re-arm itself and the firing pass would not end.
        if (param < 3) r->sched->timer_adjust(r->timer, EmuTime::zero(), param + 1);
      },
      &rearm);
  sched.timer_adjust(rearm.timer, EmuTime::from_cycles(10, kClock), 1);
  sched.timeslice();
  EXPECT_EQ(rearm.params, (std::vector<int>{1, 2, 3}));
  // Ten steps in total show that the processor did not run between the three callbacks.
  EXPECT_EQ(cpu.steps, 10u);
}

TEST_F(SchedulerTest, PeriodicTimerKeepsItsPhase) {
  Timer* t = sched.create_timer(record, &log);
  const EmuTime period = EmuTime::from_cycles(100'000, kClock);
  sched.timer_adjust(t, period, 4, period);
  for (int i = 0; i < 30; ++i) sched.timeslice();
  ASSERT_GE(log.fired.size(), 5u);
  for (size_t i = 0; i < log.fired.size(); ++i) {
    // Firing i is due at exactly (i + 1) * 100,000 cycles. The next expiry has to be counted from
    // the last one, since any delay in firing would otherwise add up over the periods.
    EXPECT_EQ(log.fired[i].second, EmuTime::from_cycles(100'000 * (i + 1), kClock));
  }
  EXPECT_EQ(t->start() + period, t->expire());
}

TEST_F(SchedulerTest, CurrentTimeInsideCallbackInsideExecutionAndBetween) {
  EmuTime seen_running;
  cpu.before_step = [&] {
    if (cpu.steps == 250) seen_running = sched.current_time();
  };
  Timer* t = sched.create_timer(record, &log);
  // The expiry lies 5 attoseconds after cycle 300. The first slice stops at the last whole cycle
  // before it, so the timer is not yet due and fires in the second slice.
  sched.timer_adjust(t, EmuTime::from_cycles(300, kClock) + EmuTime{0, 5}, 0);
  sched.timeslice();
  EXPECT_EQ(seen_running, EmuTime::from_cycles(250, kClock));
  // The callback sees its own expiry, not the cycle boundary the slice stopped at.
  ASSERT_EQ(log.fired.size(), 0u);
  EXPECT_EQ(sched.base_time(), EmuTime::from_cycles(300, kClock));
  sched.timeslice();
  ASSERT_EQ(log.fired.size(), 1u);
  EXPECT_EQ(log.fired[0].second, (EmuTime::from_cycles(300, kClock) + EmuTime{0, 5}));
  EXPECT_EQ(sched.current_time(), sched.base_time());
}

// The slice was planned to the end of the quantum, 1,706,666 cycles away. Were it not cut, a timer
// due at cycle 400 + 20 = 420 would fire far too late.
TEST_F(SchedulerTest, TimerArmedDuringExecutionAsFirstCutsTheSliceShort) {
  Timer* t = sched.create_timer(record, &log);
  cpu.before_step = [&] {
    if (cpu.steps == 400) sched.timer_adjust(t, EmuTime::from_cycles(20, kClock), 9);
  };
  sched.timeslice();
  // The instruction that armed the timer completes; the slice ends right after it.
  EXPECT_EQ(cpu.steps, 401u);
  EXPECT_EQ(sched.cpu().total_cycles, 401u);
  EXPECT_EQ(sched.base_time(), EmuTime::from_cycles(401, kClock));
  EXPECT_TRUE(log.fired.empty());
  cpu.before_step = nullptr;
  sched.timeslice();
  ASSERT_EQ(log.fired.size(), 1u);
  EXPECT_EQ(log.fired[0].second, EmuTime::from_cycles(420, kClock));
}

TEST_F(SchedulerTest, SpinGivesUpTheSliceEatsTheSleepAndResumes) {
  const EmuTime spin = EmuTime::from_attoseconds(10'000'000'000'000);  // 10 us = 1,024 cycles
  // A slice is 1,706,666 cycles, so the spin comes in the middle of one and a slice that failed to
  // stop would show at once in the step count.
  const uint64_t spin_step = 706'666;  // leaves 1,000,000 cycles of the slice
  cpu.before_step = [&] {
    if (cpu.steps == spin_step) sched.spin_until_time(spin);
  };
  sched.timeslice();
  // The spinning instruction itself completes and counts; the sleep starts where it began.
  EXPECT_EQ(cpu.steps, spin_step + 1);
  EXPECT_EQ(sched.cpu().total_cycles, spin_step + 1);
  EXPECT_EQ(sched.cpu().trigger_param, -4000);
  EXPECT_EQ(sched.spin_sequence(), 1);
  // The wake time counts from the start of the spinning instruction, so that instruction's own
  // cycle is part of the 1,024.
  const EmuTime wake = EmuTime::from_cycles(spin_step, kClock) + spin;
  EXPECT_EQ(sched.cpu().spin_timer->expire(), wake);

  // The sleep passes without running the processor but its cycles are counted as eaten.
  cpu.before_step = nullptr;
  sched.timeslice();
  EXPECT_EQ(cpu.steps, spin_step + 1);
  EXPECT_NE(sched.cpu().suspend & kSuspendSpin, 0u);
  // One of the 1,024 cycles was really executed, and this slice eats the other 1,023. That is why
  // total_cycles stays 1,023 ahead of steps from here on.
  EXPECT_EQ(sched.cpu().total_cycles, spin_step + 1024);
  EXPECT_EQ(sched.base_time(), wake);
  // The wake-up clears the pending flag, while the flag in force is still set. The processor runs
  // again when the next slice takes the pending value over.
  EXPECT_EQ(sched.cpu().next_suspend & kSuspendSpin, 0u);

  sched.timeslice();
  EXPECT_EQ(sched.cpu().suspend, 0u);
  EXPECT_GT(cpu.steps, spin_step + 1);
  EXPECT_EQ(sched.cpu().total_cycles, cpu.steps + 1023);
}

// A held line goes up once and stays up until the processor acknowledges it, which lowers it and
// clears the stored state. A second acknowledge finds nothing to lower and makes no further
// change.
TEST_F(SchedulerTest, HeldLineIsRaisedOnceAndDropsOnAcknowledge) {
  sched.set_input_line(2, kLineHold);
  EXPECT_TRUE(cpu.irq_changes.empty());  // changes reach the processor at the next firing pass
  sched.timeslice();
  ASSERT_EQ(cpu.irq_changes.size(), 1u);
  EXPECT_EQ(cpu.irq_changes[0], std::make_pair(2, 1));
  EXPECT_EQ(sched.cpu().lines[2].stored_state, kLineHold);
  EXPECT_EQ(sched.acknowledge(2), 0);
  ASSERT_EQ(cpu.irq_changes.size(), 2u);
  EXPECT_EQ(cpu.irq_changes[1], std::make_pair(2, 0));
  EXPECT_EQ(sched.cpu().lines[2].stored_state, kLineClear);
  sched.acknowledge(2);
  EXPECT_EQ(cpu.irq_changes.size(), 2u);
}

// An asserted line belongs to whoever raised it, so acknowledging leaves it up and sends the
// processor no change.
TEST_F(SchedulerTest, AssertedLineStaysUpWhenAcknowledged) {
  sched.set_input_line(1, kLineAssert);
  sched.timeslice();
  sched.acknowledge(1);
  EXPECT_EQ(cpu.irq_changes, (std::vector<std::pair<int, int>>{{1, 1}}));
  EXPECT_EQ(sched.cpu().lines[1].stored_state, kLineAssert);
}

TEST_F(SchedulerTest, ThirtyThirdEventAppliesTheFirstThirtyTwo) {
  for (int i = 0; i < 32; ++i) sched.set_input_line(3, i % 2 == 0 ? kLineAssert : kLineClear);
  EXPECT_TRUE(cpu.irq_changes.empty());
  EXPECT_EQ(sched.cpu().lines[3].queue_length, 32);
  // The queue of a line holds 32 events. One more makes the scheduler apply the waiting ones at
  // once, in order and outside a timeslice, and the new event then becomes the first in the
  // emptied queue.
  sched.set_input_line(3, kLineHold);
  ASSERT_EQ(cpu.irq_changes.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(cpu.irq_changes[i].second, i % 2 == 0 ? 1 : 0) << i;
  EXPECT_EQ(sched.cpu().lines[3].queue_length, 1);
  EXPECT_EQ(sched.cpu().lines[3].queue[0], kLineHold);
  sched.timeslice();
  ASSERT_EQ(cpu.irq_changes.size(), 33u);
  EXPECT_EQ(sched.cpu().lines[3].stored_state, kLineHold);
}

// Reset and halt are handled by the scheduler as reasons to suspend and never reach the processor
// as line changes, so irq_changes stays empty.
TEST_F(SchedulerTest, ResetAndHaltLinesSuspendTheProcessor) {
  struct Case {
    int line;
    uint32_t bit;
  };
  for (const Case c : {Case{ExecDevice::kLineReset, kSuspendReset}, Case{ExecDevice::kLineHalt, kSuspendHalt}}) {
    SetUp();
    cpu.steps = 0;
    sched.set_input_line(c.line, kLineAssert);
    sched.timeslice();  // the change lands in this pass
    // Read after the first slice, because the processor may still run before the change lands;
    // from here on it must stand still.
    const uint64_t before = cpu.steps;
    sched.timeslice();
    EXPECT_EQ(sched.cpu().suspend, c.bit);
    EXPECT_EQ(cpu.steps, before);
    EXPECT_TRUE(cpu.irq_changes.empty());
    sched.set_input_line(c.line, kLineClear);
    // Releasing the line takes two slices as well: the change lands in the first and the processor
    // is sure to have run by the end of the second.
    sched.timeslice();
    sched.timeslice();
    EXPECT_EQ(sched.cpu().suspend, 0u);
    EXPECT_GT(cpu.steps, before);
  }
}

// Each synchronize call uses a temporary timer that must leave the active list once it has fired,
// or the list would grow with every call.
TEST_F(SchedulerTest, TemporaryTimersAreRecycled) {
  for (int i = 0; i < 5; ++i) {
    sched.synchronize(record, &log, i);
    sched.timeslice();
  }
  EXPECT_EQ(log.fired.size(), 5u);
  for (const Timer* t : sched.active_timers()) EXPECT_FALSE(t->temporary());
}

}  // namespace
}  // namespace vx4k

namespace vx4k {
namespace {

// Two schedulers built alike, as the board builds its machine at every power-on.
struct SchedulerPair {
  Scheduler a, b;
  FakeCpu cpu_a, cpu_b;
  SchedulerPair() {
    for (auto [s, c] : {std::pair{&a, &cpu_a}, std::pair{&b, &cpu_b}}) {
      s->reset();
      s->create_timer([](void*, int) {}, nullptr);
      s->attach_cpu(kClock, ExecHooks{c, &c->icount, FakeCpu::execute, FakeCpu::set_irq_line});
      s->create_timer([](void*, int) {}, nullptr);
      s->add_quantum(kQuantum, EmuTime::never());
    }
  }
};

// The state is saved at a busy moment: a periodic timer armed, a sleep under way and two line
// changes still queued. Saving again after the load must give the same bytes.
TEST(SchedulerStateTest, SavedStateLoadsIntoAFreshSchedulerAndSavesIdentically) {
  SchedulerPair p;
  p.a.timer_adjust(p.a.timers()[0].get(), EmuTime::from_cycles(5000, kClock), 3, EmuTime::from_cycles(5000, kClock));
  p.cpu_a.before_step = [&] {
    if (p.cpu_a.steps == 100) p.a.spin_until_time(EmuTime::from_cycles(10, kClock));
  };
  p.a.timeslice();
  p.a.set_input_line(2, kLineHold);  // leaves a pending synchronisation
  p.a.set_input_line(2, kLineClear);
  StateWriter first_writer;
  p.a.serialize(first_writer);
  std::vector<uint8_t> first = first_writer.take();

  StateReader in(first.data(), first.size());
  ASSERT_TRUE(p.b.serialize(in));
  EXPECT_FALSE(in.error());
  // The reader must end exactly at the end, so a field that is written but not read back is
  // noticed.
  EXPECT_EQ(in.position(), first.size());
  StateWriter second_writer;
  p.b.serialize(second_writer);
  std::vector<uint8_t> second = second_writer.take();
  EXPECT_EQ(first, second);
  EXPECT_EQ(p.b.cpu().lines[2].queue_length, 2);

  // Both continue alike: the restored synchronisation applies the queued line changes.
  p.cpu_a.before_step = nullptr;
  p.a.timeslice();
  p.b.timeslice();
  EXPECT_EQ(p.cpu_b.irq_changes, p.cpu_a.irq_changes);
  EXPECT_EQ(p.b.cpu().total_cycles, p.a.cpu().total_cycles);
  EXPECT_EQ(p.b.base_time(), p.a.base_time());
}

TEST(SchedulerStateTest, DamagedStatesAreRefused) {
  SchedulerPair p;
  StateWriter good_writer;
  p.a.serialize(good_writer);
  std::vector<uint8_t> good = good_writer.take();
  const size_t quantum_count_at = 12 + 1 + 8;
  ASSERT_EQ(p.a.timers().size(), 3u);  // two of ours and the spin timer, none temporary
  // Found from the end, as the timer data are last: with three timers the count lies 12 + 4 + 123
  // + 4 = 143 bytes before the end. The assertion below guards this sum if the layout changes.
  const size_t timer_count_at = good.size() - 3 * 4 - 4 - 3 * 41 - 4;
  ASSERT_EQ(good[timer_count_at], 3);
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
  };
  // Zero quanta and 65 quanta are both refused by the return value, as is a timer count of 16
  // where the scheduler has three.
  for (const Case c : {Case{"no quantum", quantum_count_at, 0}, Case{"65 quanta", quantum_count_at, 65},
                       Case{"other timer count", timer_count_at, 16}}) {
    std::vector<uint8_t> bad = good;
    bad[c.offset] = c.value;
    StateReader in(bad.data(), bad.size());
    EXPECT_FALSE(p.b.serialize(in)) << c.what;
  }
  std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  StateReader in(cut.data(), cut.size());
  p.b.serialize(in);
  // With the last byte missing, the failure is looked for in the reader's error flag and the
  // return value is not tested.
  EXPECT_TRUE(in.error());
}

}  // namespace
}  // namespace vx4k
