// The SH-3's on-chip peripherals as this board uses them: interrupt request and priority
// registers, the three-channel timer unit, the DMA controller and the parallel port data
// registers, reached through the processor's two on-chip register windows. Everything else in
// the windows is plain storage.
#pragma once

#include <array>
#include <cstdint>

#include "base/scheduler.h"
#include "cpu/sh3.h"

namespace vx4k {

// The board's parallel-port handlers, addressed by port offset (0x80 + 8 k for ports A..L).
struct PortHandlers {
  void* context = nullptr;
  uint8_t (*read)(void* context, uint32_t offset) = nullptr;
  void (*write)(void* context, uint32_t offset, uint32_t value) = nullptr;
};

struct PeripheralClocks {
  uint32_t cpu = 0;
  uint32_t bus = 0;
  uint32_t peripheral = 0;
};

// The peripheral clock from the input clock and the mode pins MD2..MD0.
constexpr PeripheralClocks peripheral_clocks(int64_t input_clock, int mode) {
  if (input_clock <= 0) return {200'000'000, 100'000'000, 50'000'000};
  const auto f = static_cast<uint32_t>(input_clock);
  const bool sixth = mode >= 1 && mode <= 3;
  return {f, 0, sixth ? f / 6 : f / 4};
}

class Sh3Onchip {
 public:
  static constexpr int kTimerChannels = 3;
  static constexpr int kDmaChannels = 4;
  static constexpr int kHostTimers = 9;
  // The external-request DMA handshake goes to this port offset.
  static constexpr uint32_t kDmaRequestPort = 16;

  // `cpu_clock` times the DMA transfers; the peripheral clock comes from `input_clock` and
  // `mode` and drives the timer unit. DMA moves data through the processor's bus handlers.
  Sh3Onchip(Sh3Cpu& cpu, Scheduler& scheduler, const PortHandlers& ports, uint32_t input_clock, int mode);
  Sh3Onchip(const Sh3Onchip&) = delete;
  Sh3Onchip& operator=(const Sh3Onchip&) = delete;

  // Creates the nine host timers in the board's order: timer units 0..2, DMA channels 0..3,
  // then the real-time clock and refresh timers, which this board never arms.
  void create_timers();
  // Zeroes the registers and stops every timer and transfer.
  void reset();

  uint32_t read_lower(uint32_t index, uint32_t mask);
  void write_lower(uint32_t index, uint32_t data, uint32_t mask);
  uint32_t read_upper(uint32_t index, uint32_t mask);
  void write_upper(uint32_t index, uint32_t data, uint32_t mask);

  uint32_t peripheral_clock() const { return clocks_.peripheral; }
  const std::array<Timer*, kHostTimers>& timers() const { return timers_; }

 private:
  // Timer unit.
  uint32_t prescaler(int channel);
  bool running(int channel) { return (regs().tstr >> channel) & 1; }
  uint32_t counter_now(int channel, uint32_t prescale);
  void schedule_underflow(int channel, uint32_t count);
  void write_tstr(uint32_t value);
  void write_tcr(int channel, uint32_t value);
  void write_tcnt(int channel, uint32_t value);
  static void underflow(void* context, int channel);

  // DMA controller.
  void check_channel(int channel);
  void start_auto_request(int channel);
  void start_external_request(int channel);
  static void transfer_end(void* context, int channel);

  // Ports.
  uint32_t read_ports(uint32_t index, uint32_t mask);
  void write_ports(uint32_t index, uint32_t data, uint32_t mask);

  void set_irq_levels_iprc(uint32_t iprc);
  void set_irq_levels_ipra(uint32_t ipra);

  Sh3PeripheralRegs& regs() { return cpu_.peripheral_regs(); }

  Sh3Cpu& cpu_;
  Scheduler& scheduler_;
  PortHandlers ports_;
  PeripheralClocks clocks_;
  uint32_t cpu_clock_;
  std::array<Timer*, kHostTimers> timers_{};
};

}  // namespace vx4k
