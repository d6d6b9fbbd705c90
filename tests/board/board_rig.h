// A board without its adapter: scheduler, bus, processor with its on-chip peripherals, NAND
// and RTC, with small stand-ins for the blitter and the sound chip.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "board/board_bus.h"
#include "board/clocks.h"
#include "base/scheduler.h"
#include "cpu/sh3_onchip.h"

namespace vx4k::test {

// Records accesses in order and applies no mask itself, so tests see exactly what the bus passed
// on.
struct FakeBlitter final : BlitterPort {
  struct Access {
    char kind;
    uint32_t offset;
    uint32_t data;
    uint32_t mask;
  };
  // The answer carries the offset in its low bits and 0xB in its top four, so a test can tell
  // which register and which half reached the processor.
  uint32_t read(uint32_t offset, uint32_t mask) override {
    log.push_back({'r', offset, 0, mask});
    return 0xB0000000u | offset;
  }
  void write(uint32_t offset, uint32_t data, uint32_t mask) override { log.push_back({'w', offset, data, mask}); }
  void config_write(uint8_t value) override { config.push_back(value); }
  std::vector<Access> log;
  std::vector<uint8_t> config;
};

struct FakeSound final : SoundPort {
  void write(uint32_t port, uint8_t value) override { writes.emplace_back(port, value); }
  std::vector<std::pair<uint32_t, uint8_t>> writes;
};

// The scheduler and interrupt hooks keep a pointer to this object, so a rig has to stay at one
// address once built.
struct BoardRig {
  static constexpr uint32_t kIdleOffset = 0x1234;
  static constexpr uint32_t kIdlePc = 0x0C000100;

  // The order matters: the processor has to exist before its cycle counter is handed to the
  // scheduler, and both processor parts before the bus is attached to them. The resets come last,
  // when everything is connected.
  explicit BoardRig(bool has_dip_switches = false)
      : program(BoardBus::kRomSize / 8), bus(scheduler, nand, rtc) {
    scheduler.reset();
    // Tests change the ROM after this call and the bus sees the changes, so program must not be
    // resized later.
    bus.power_on(program.data(), kIdleOffset, kIdlePc, has_dip_switches);
    cpu = std::make_unique<Sh3Cpu>(bus.handlers());
    onchip = std::make_unique<Sh3Onchip>(*cpu, scheduler, bus.port_handlers(), kCpuClock, kClockModePins);
    // About a sixtieth of a second, with no expiry.
    scheduler.add_quantum(EmuTime::from_attoseconds(16'666'666'666'666'666), EmuTime::never());
    scheduler.attach_cpu(kCpuClock, ExecHooks{this, &cpu->state().icount,
                                              [](void* c) { static_cast<BoardRig*>(c)->cpu->execute(); },
                                              [](void* c, int line, int level) {
                                                static_cast<BoardRig*>(c)->cpu->set_irq_line(line, level);
                                              }});
    onchip->create_timers();
    cpu->set_irq_acknowledge(
        IrqAcknowledge{[](void* c, int line) { static_cast<BoardRig*>(c)->scheduler.acknowledge(line); }, this});
    bus.attach_cpu(cpu.get(), onchip.get());
    bus.attach_blitter(&blitter);
    bus.attach_sound(&sound);
    rtc.setup(nullptr, 0);
    cpu->reset();
    onchip->reset();
  }

  // Runs slices until emulated time reaches `t`; the slice that would cross it stops there.
  void run_until(EmuTime t) {
    // The callback is empty because the timer is needed only for its expiry time, which ends the
    // slice.
    Timer* stop = scheduler.create_timer([](void*, int) {}, nullptr);
    scheduler.timer_adjust(stop, t - scheduler.current_time());
    while (scheduler.base_time() < t) scheduler.timeslice();
  }

  // Guest byte address a of program ROM.
  void rom_poke8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t*>(program.data())[a ^ 7] = v; }
  void load_ram(uint32_t address, const std::vector<uint8_t>& bytes) {
    // Going through the bus stores the bytes in the guest's order, so the address must lie in
    // writable memory.
    for (size_t i = 0; i < bytes.size(); ++i) bus.write8(address + static_cast<uint32_t>(i), bytes[i]);
  }

  std::vector<uint64_t> program;
  Scheduler scheduler;
  NandFlash nand;
  Rtc9701 rtc;
  // Takes references to the scheduler, NAND and RTC, so those have to be declared above it.
  BoardBus bus;
  std::unique_ptr<Sh3Cpu> cpu;
  std::unique_ptr<Sh3Onchip> onchip;
  FakeBlitter blitter;
  FakeSound sound;
};

}  // namespace vx4k::test
