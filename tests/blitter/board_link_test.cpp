/*
 * Runs the blitter on the board's scheduler and checks when its busy flag falls. The timer tests
 * put a list in RAM, attach the device, kick it through register 0x04 and run time slices until it
 * is idle. The scheduler's base time must then equal the estimated duration.
 */
#include <gtest/gtest.h>

#include "board/blitter_link.h"
#include "blitter_fixture.h"

namespace vx4k {
namespace {

TEST(BusySpan, SplitsIntoSecondsAndAttoseconds) {
    EXPECT_EQ(busy_span(0), EmuTime::zero());
    // 1 ns is 10^9 attoseconds, so 11,830 ns gives 11,830,000,000,000.
    EXPECT_EQ(busy_span(11830), (EmuTime{0, 11'830'000'000'000}));
    EXPECT_EQ(busy_span(2'500'000'000), (EmuTime{2, 500'000'000'000'000'000}));
    EXPECT_TRUE(busy_span(~uint64_t{0}).is_never());
}

// The busy flag drops exactly when the estimated time has passed on the scheduler.
TEST(BusyTimer, ClearsBusyAfterTheEstimatedTime) {
    for (uint64_t expected_ns : {uint64_t{0}, uint64_t{11830}}) {
        test::ListRam ram;
        ram.at(0);
        if (expected_ns) ram.draw(0, 0, 0, 0, 100, 100, 32, 32);
        ram.end();
        Scheduler scheduler;
        // The quantum is a 60th of a second, far longer than the draw, so the exact end time
        // expected below requires the timer to cut a slice short.
        scheduler.add_quantum(EmuTime::from_attoseconds(16'666'666'666'666'667), EmuTime::never());
        ep1c12_device device;
        uint8_t dip = 2;
        attach_to_board(device, scheduler, [&] { return dip; });
        device.reset(ram.image());
        EXPECT_EQ(device.read(0x50, 0xFFFFFFFF), 2u);
        device.write(0x40, 100, 0xFFFFFFFF);
        device.write(0x44, 100, 0xFFFFFFFF);
        device.write(0x04, 1, 0xFFFFFFFF);
        EXPECT_EQ(device.read(0x10, 0xFFFFFFFF), 0u);
        while (device.is_busy()) scheduler.timeslice();
        EXPECT_EQ(scheduler.base_time(), busy_span(expected_ns));
        EXPECT_EQ(device.read(0x10, 0xFFFFFFFF), 0x10u);
    }
}

// A new kick replaces the timer of the one before, even while busy.
TEST(BusyTimer, KickWhileBusyRestartsTheBusyTime) {
    test::ListRam ram;
    ram.at(0).draw(0, 0, 0, 0, 100, 100, 32, 32).end();
    Scheduler scheduler;
    scheduler.add_quantum(EmuTime::from_attoseconds(5'000'000'000'000), EmuTime::never());
    ep1c12_device device;
    attach_to_board(device, scheduler, [] { return uint8_t{0}; });
    device.reset(ram.image());
    device.write(0x40, 100, 0xFFFFFFFF);
    device.write(0x44, 100, 0xFFFFFFFF);
    device.write(0x04, 1, 0xFFFFFFFF);
    scheduler.timeslice();  // 5 us
    ASSERT_TRUE(device.is_busy());
    device.write(0x04, 1, 0xFFFFFFFF);
    while (device.is_busy()) scheduler.timeslice();
    // The second kick comes at 5,000 ns and the draw takes 11,830; had the first timer stayed in
    // force, busy would have ended at 11,830.
    EXPECT_EQ(scheduler.base_time(), busy_span(5000 + 11830));
}

}  // namespace
}  // namespace vx4k
