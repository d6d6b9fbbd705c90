/*
 * Turns a program's accesses to the two on-chip register windows into timer, DMA, port and
 * interrupt behaviour. An access arrives as a word index and a bit mask; the decoded values in
 * regs() drive the logic, while the window arrays held by the CPU keep plain words and copies of
 * the decoded ones. Nothing is stepped cycle by cycle: a register write arms a scheduler timer,
 * and its callback later sets the status flag and requests the interrupt. create_timers must run
 * before a register write can start a timer or DMA channel, since it fills the timer slots those
 * writes arm.
 */
#include "cpu/sh3_onchip.h"

#include "base/memory_image.h"
#include "cpu/fatal.h"

namespace vx4k {

namespace {

constexpr uint32_t lower_index(uint32_t address) { return (address - 0x04000000u) / 4; }
// The sum relies on 32-bit wraparound, which places the window's first word at 0xFFFFD000. For
// 0xFFFFFE90 it wraps to 0x2E90, giving index 0xBA4.
constexpr uint32_t upper_index(uint32_t address) { return (address + 0x3000u) / 4; }

constexpr uint32_t kIntevt2 = lower_index(0x04000000);
constexpr uint32_t kIrr = lower_index(0x04000004);
constexpr uint32_t kIprc = lower_index(0x04000014);  // IPRC is the low half of this word
// Each channel takes four consecutive words: SAR, DAR, DMATCR, CHCR. Four channels therefore fill
// the sixteen words up to kDmaLast.
constexpr uint32_t kDmaFirst = lower_index(0x04000020);
constexpr uint32_t kDmaLast = lower_index(0x0400005C);
constexpr uint32_t kDmaor = lower_index(0x04000060);
constexpr uint32_t kPortsFirst = lower_index(0x04000120);
constexpr uint32_t kPortL = lower_index(0x04000134);
constexpr uint32_t kPlainFirst = lower_index(0x04000150);
constexpr uint32_t kPlainLast = lower_index(0x0400015C);

constexpr uint32_t kSerialStatus = upper_index(0xFFFFFE88);
constexpr uint32_t kTocrTstr = upper_index(0xFFFFFE90);
constexpr uint32_t kTimerFirst = upper_index(0xFFFFFE94);  // TCOR, TCNT, TCR per channel
constexpr uint32_t kTimerLast = upper_index(0xFFFFFEB4);
constexpr uint32_t kTcpr2 = upper_index(0xFFFFFEB8);
constexpr uint32_t kIcrIpra = upper_index(0xFFFFFEE0);

constexpr uint32_t kHigh = 0xFFFF0000u;
constexpr uint32_t kLow = 0x0000FFFFu;
// Byte registers in these words sit in bits 31..24 and 15..8; this mask covers the two lanes
// between and below them.
constexpr uint32_t kUnusedByteLanes = 0x00FF00FFu;

// TCR
constexpr uint32_t kTcrUnf = 0x100;
constexpr uint32_t kTcrUnie = 0x20;
// CHCR
constexpr uint32_t kChcrDe = 0x01;
constexpr uint32_t kChcrTe = 0x02;
constexpr uint32_t kChcrIe = 0x04;
// DMAOR
constexpr uint32_t kDmaorDme = 0x01;
constexpr uint32_t kDmaorErrors = 0x06;  // NMIF, AE: only the hardware sets them
constexpr uint32_t kDmaorDdt = 0x8000;

// Indexed by the low three bits of TCR; the last three entries count at the undivided peripheral
// clock.
constexpr uint32_t kPrescalers[8] = {4, 16, 64, 256, 1024, 1, 1, 1};
// Bytes per transfer unit, indexed by CHCR bits 4..3.
constexpr uint32_t kDmaUnits[4] = {1, 2, 4, 16};
// DMATCR counts in 24 bits; 0 stands for the full 2^24.
constexpr uint32_t kDmaCountMask = 0xFFFFFF;

// Bits set in mask come from data and the rest keep their stored value: merging 0xAABBCCDD into
// 0x11223344 under 0x0000FFFF gives 0x1122CCDD.
uint32_t merge(uint32_t stored, uint32_t data, uint32_t mask) { return (data & mask) | (stored & ~mask); }

uint32_t port_offset(uint32_t port) { return 0x80 + 8 * port; }

}  // namespace

// Keeps references to the CPU and scheduler, so both must outlive this object, but copies the port
// handler table. The timer slots stay null until create_timers.
Sh3Onchip::Sh3Onchip(Sh3Cpu& cpu, Scheduler& scheduler, const PortHandlers& ports, uint32_t input_clock, int mode)
    : cpu_(cpu), scheduler_(scheduler), ports_(ports), clocks_(peripheral_clocks(input_clock, mode)),
      cpu_clock_(input_clock) {
  Sh3CoreScalars& core = cpu_.core_scalars();
  core.input_clock = input_clock;
  core.mode_pins = static_cast<uint32_t>(mode);
  core.cpu_clock = clocks_.cpu;
  core.bus_clock = clocks_.bus;
  core.pm_clock = clocks_.peripheral;
}

void Sh3Onchip::create_timers() {
  // The channel number is not bound here; it reaches the callback through the parameter of each
  // timer_adjust call.
  for (int c = 0; c < kTimerChannels; ++c) timers_[c] = scheduler_.create_timer(underflow, this);
  for (int c = 0; c < kDmaChannels; ++c) timers_[kTimerChannels + c] = scheduler_.create_timer(transfer_end, this);
  // The on-chip real-time clock and refresh controller are unused on this board; their timers
  // only hold their places in the board's timer list.
  for (int i = kTimerChannels + kDmaChannels; i < kHostTimers; ++i) {
    timers_[i] = scheduler_.create_timer([](void*, int) {}, nullptr);
  }
}

void Sh3Onchip::reset() {
  regs() = Sh3PeripheralRegs{};
  for (Sh3DmaChannel& channel : cpu_.dma_channels()) channel = Sh3DmaChannel{};
  // Pending timers have to be cancelled along with the registers, or an old countdown would still
  // set flags and request interrupts after the reset. The null test lets reset run before
  // create_timers.
  for (Timer* timer : timers_) {
    if (timer) scheduler_.timer_adjust(timer, EmuTime::never());
  }
}

// ---- lower window ----

uint32_t Sh3Onchip::read_lower(uint32_t index, uint32_t mask) {
  if (index >= Sh3Cpu::kLowerWords) return 0;
  auto& file = cpu_.onchip_lower();
  Sh3PeripheralRegs& r = regs();
  if (index == kIntevt2) return file[index];
  if (index == kIrr) {
    // A read is fatal only when it touches neither used byte, so a full 32-bit read passes. The
    // write path is stricter and stops on any unused lane.
    if ((mask & 0xFF00FF00u) == 0) {
      core_fatal("'%s' (%08x): unmapped internal read from %08x mask %08x (IRR0/1 unused bits)\n", ":maincpu",
                 physical_address(cpu_.state().pc), 0x4000004u, mask);
    }
    return file[index];
  }
  if (index == kIprc) return file[index];
  if (index >= kDmaFirst && index <= kDmaLast) {
    // For address 0x0400003C the index is 15, seven words past the first, which gives channel 1
    // and register 3, its CHCR.
    const uint32_t c = (index - kDmaFirst) / 4;
    switch ((index - kDmaFirst) % 4) {
      case 0: return r.sar[c];
      case 1: return r.dar[c];
      case 2: return r.dmatcr[c];
      default: return r.chcr[c];
    }
  }
  // DMAOR is a 16-bit register in the upper half of its word; the lower half is plain storage.
  if (index == kDmaor) return r.dmaor << 16 | (file[index] & kLow);
  if (index >= kPortsFirst && index <= kPortL) return read_ports(index, mask);
  if (index >= kPlainFirst && index <= kPlainLast) return file[index];
  return 0;
}

void Sh3Onchip::write_lower(uint32_t index, uint32_t data, uint32_t mask) {
  if (index >= Sh3Cpu::kLowerWords) return;
  auto& file = cpu_.onchip_lower();
  Sh3PeripheralRegs& r = regs();
  if (index == kIrr && (mask & kUnusedByteLanes) != 0) {
    core_fatal("'%s' (%08x): unmapped internal write to %08x = %08x & %08x (IRR0/1 unused bits)\n", ":maincpu",
               physical_address(cpu_.state().pc), 0x4000004u, data, mask);
  }
  if (index >= kDmaFirst && index <= kDmaLast) {
    const uint32_t c = (index - kDmaFirst) / 4;
    uint32_t* reg[4] = {&r.sar[c], &r.dar[c], &r.dmatcr[c], &r.chcr[c]};
    const uint32_t which = (index - kDmaFirst) % 4;
    *reg[which] = file[index] = merge(*reg[which], data, mask);
    // Writing an address or count starts nothing. The start functions copy those registers when
    // the channel starts, so they must be set before the write that enables it.
    if (which == 3) check_channel(static_cast<int>(c));
    return;
  }
  if (index == kDmaor) {
    const uint32_t merged = merge(r.dmaor << 16 | (file[index] & kLow), data, mask);
    const uint32_t old = r.dmaor;
    // An error bit survives only if it was already set, so a write can clear one but not raise it.
    // With old 0, writing 7 stores 1; with old 2, writing 3 keeps 3.
    r.dmaor = (merged >> 16) & ~(~old & kDmaorErrors);
    file[index] = r.dmaor << 16 | (merged & kLow);
    // DME gates all the channels at once, so a change here may start or stop any of them.
    for (int c = 0; c < kDmaChannels; ++c) check_channel(c);
    return;
  }
  file[index] = merge(file[index], data, mask);
  if (index == kIrr && (mask & 0xFF000000u) != 0) {
    // Writing 0 to an IRQ0..IRQ3 request bit clears that line.
    for (int line = 0; line < 4; ++line) {
      if (((data >> (24 + line)) & 1) == 0) cpu_.set_irq_line(line, 0);
    }
  } else if (index == kIprc && (mask & kLow) != 0) {
    r.iprc = file[index] & kLow;
    set_irq_levels_iprc(r.iprc);
  } else if (index >= kPortsFirst && index < kPortL) {
    // Port L is left out of this range: a write to its word is stored but not passed to the board.
    write_ports(index, data, mask);
  }
}

void Sh3Onchip::set_irq_levels_iprc(uint32_t iprc) {
  for (int line = 0; line < 4; ++line) {
    // Each line has a four-bit priority, with IRQ0 lowest: 0x4321 gives IRQ0 level 1 and IRQ3
    // level 4.
    cpu_.set_source_level(Sh3Cpu::kSourceIrq0 + line, static_cast<int>((iprc >> (4 * line)) & 0xF));
  }
}

// ---- ports ----

uint32_t Sh3Onchip::read_ports(uint32_t index, uint32_t mask) {
  // Each word holds two ports, so the second port word covers ports 2 and 3, at offsets 0x90 and
  // 0x98.
  const uint32_t first = 2 * (index - kPortsFirst);
  // A mask touching the upper half is answered by the first port alone; the second port's handler
  // is called only for accesses confined to the lower half.
  if (mask & kHigh) return uint32_t{ports_.read(ports_.context, port_offset(first))} << 24;
  if (index == kPortL || mask == 0) return 0;
  return uint32_t{ports_.read(ports_.context, port_offset(first + 1))} << 8;
}

void Sh3Onchip::write_ports(uint32_t index, uint32_t data, uint32_t mask) {
  const uint32_t first = 2 * (index - kPortsFirst);
  if (mask & kHigh) ports_.write(ports_.context, port_offset(first), data >> 24);
  if (mask & kLow) ports_.write(ports_.context, port_offset(first + 1), (data >> 8) & 0xFF);
}

// ---- upper window ----

uint32_t Sh3Onchip::read_upper(uint32_t index, uint32_t mask) {
  if (index >= Sh3Cpu::kUpperWords) return 0;
  Sh3PeripheralRegs& r = regs();
  if (index == kSerialStatus) return 0x84000000u;  // transmitter empty, transmission ended
  if (index == kTocrTstr) {
    // Any unused lane is fatal here, so a program must use byte accesses to reach TOCR and TSTR.
    if (mask & kUnusedByteLanes) core_fatal("SH3_TOCR_TSTR_ADDR unused bits accessed (read)\n");
    return r.tocr << 24 | r.tstr << 8;
  }
  if (index >= kTimerFirst && index <= kTimerLast) {
    // Three words per channel: 0xFFFFFEA4 is four words past the first, hence channel 1 and
    // register 1, its TCNT.
    const int c = static_cast<int>((index - kTimerFirst) / 3);
    switch ((index - kTimerFirst) % 3) {
      case 0: return r.tcor[c];
      // A running counter's stored TCNT is stale, so its value is worked out from the time left on
      // the host timer.
      case 1: return running(c) ? counter_now(c, prescaler(c)) : r.tcnt[c];
      default: return r.tcr[c] << 16;
    }
  }
  if (index == kTcpr2) return r.tcpr2;
  if (index == kIcrIpra) return (cpu_.onchip_upper()[index] & kHigh) | r.ipra;
  return cpu_.onchip_upper()[index];
}

void Sh3Onchip::write_upper(uint32_t index, uint32_t data, uint32_t mask) {
  if (index >= Sh3Cpu::kUpperWords) return;
  auto& file = cpu_.onchip_upper();
  Sh3PeripheralRegs& r = regs();
  if (index == kTocrTstr) {
    if (mask & kUnusedByteLanes) core_fatal("SH3_TOCR_TSTR_ADDR unused bits accessed (write)\n");
    file[index] = merge(r.tocr << 24 | r.tstr << 8, data, mask);
    if (mask & 0xFF000000u) r.tocr = data >> 24;
    // write_tstr finds the channels that start or stop by comparing with r.tstr, so r.tstr must
    // still hold the old value at this call.
    if (mask & 0x0000FF00u) write_tstr((data >> 8) & 0xFF);
    return;
  }
  if (index >= kTimerFirst && index <= kTimerLast) {
    const int c = static_cast<int>((index - kTimerFirst) / 3);
    switch ((index - kTimerFirst) % 3) {
      case 0:
        // A new TCOR leaves the current countdown alone; underflow picks it up at the next reload.
        r.tcor[c] = file[index] = merge(r.tcor[c], data, mask);
        break;
      case 1:
        file[index] = merge(r.tcnt[c], data, mask);
        write_tcnt(c, file[index]);
        break;
      default:
        file[index] = merge(r.tcr[c] << 16, data, mask);
        write_tcr(c, file[index] >> 16);
        break;
    }
    return;
  }
  file[index] = merge(file[index], data, mask);
  if (index == kTcpr2) {
    r.tcpr2 = file[index];
  } else if (index == kIcrIpra && (mask & kLow) != 0) {
    r.ipra = file[index] & kLow;
    set_irq_levels_ipra(r.ipra);
  }
}

void Sh3Onchip::set_irq_levels_ipra(uint32_t ipra) {
  const int tuni0 = Sh3Cpu::kSourceTuni0;
  // Priorities run from the top nibble down: 0xA530 gives timer 0 level 10, timer 1 level 5, timer
  // 2 and its TICPI2 source level 3, and the last three sources level 0.
  cpu_.set_source_level(tuni0, static_cast<int>((ipra >> 12) & 0xF));
  cpu_.set_source_level(tuni0 + 1, static_cast<int>((ipra >> 8) & 0xF));
  cpu_.set_source_level(tuni0 + 2, static_cast<int>((ipra >> 4) & 0xF));
  cpu_.set_source_level(Sh3Cpu::kSourceTicpi2, static_cast<int>((ipra >> 4) & 0xF));
  for (int rtc = 0; rtc < 3; ++rtc) cpu_.set_source_level(Sh3Cpu::kSourceTicpi2 + 1 + rtc, static_cast<int>(ipra & 0xF));
}

// ---- timer unit ----

uint32_t Sh3Onchip::prescaler(int channel) { return kPrescalers[regs().tcr[channel] & 7]; }

// Converts the time left into whole counts and subtracts one. At a 50 MHz peripheral clock and
// prescaler 4, 40 microseconds left is 500 counts, so it returns 499. The caller passes the
// prescaler the timer was armed with, which may no longer be the one in TCR.
uint32_t Sh3Onchip::counter_now(int channel, uint32_t prescale) {
  const EmuTime left = scheduler_.time_left(timers_[channel]);
  if (left.is_never()) return regs().tcnt[channel];
  // The arithmetic needs 128 bits: one second in attoseconds times a clock of tens of megahertz
  // already exceeds 64.
  const auto attos = static_cast<unsigned __int128>(left.seconds) * EmuTime::kAttosPerSecond +
                     static_cast<unsigned __int128>(left.attoseconds);
  const auto counts = attos * clocks_.peripheral /
                      (static_cast<unsigned __int128>(EmuTime::kAttosPerSecond) * prescale);
  return static_cast<uint32_t>(counts) - 1;
}

void Sh3Onchip::schedule_underflow(int channel, uint32_t count) {
  // A count of 0 still takes one count: re-arming with no delay would never let time advance.
  const uint64_t counts = count == 0 ? 1 : count;
  // The 64-bit product holds even the largest count at prescaler 1024. At 50 MHz and prescaler 4,
  // a count of 1000 is 4000 cycles, or 80 microseconds.
  scheduler_.timer_adjust(timers_[channel], EmuTime::from_cycles(counts * prescaler(channel), clocks_.peripheral),
                          channel);
}

void Sh3Onchip::write_tstr(uint32_t value) {
  Sh3PeripheralRegs& r = regs();
  const uint32_t old = r.tstr;
  // Only bits that change act. Rewriting a set bit leaves that channel's countdown undisturbed.
  for (int c = 0; c < kTimerChannels; ++c) {
    const bool was = (old >> c) & 1;
    const bool now = (value >> c) & 1;
    if (was && !now) {
      // The count must be captured before the timer is cancelled, because it is derived from the
      // time left.
      r.tcnt[c] = counter_now(c, prescaler(c));
      scheduler_.timer_adjust(timers_[c], EmuTime::never(), c);
    } else if (!was && now) {
      schedule_underflow(c, r.tcnt[c]);
    }
  }
  r.tstr = value;
}

void Sh3Onchip::write_tcnt(int channel, uint32_t value) {
  regs().tcnt[channel] = value;
  if (running(channel)) schedule_underflow(channel, value);
}

void Sh3Onchip::write_tcr(int channel, uint32_t value) {
  Sh3PeripheralRegs& r = regs();
  // prescaler() reads TCR, so the old value has to be taken before the register is overwritten.
  const uint32_t old_prescaler = prescaler(channel);
  r.tcr[channel] = value & 0xFFFF;
  // Only a new prescaler changes the countdown. Recapturing the count on every write would
  // drop a count each time the interrupt handler clears UNF and make the timer run fast.
  if (running(channel) && prescaler(channel) != old_prescaler) {
    // The pending timer was armed with the old prescaler, so the count is recovered with that one
    // and then re-armed at the new rate.
    r.tcnt[channel] = counter_now(channel, old_prescaler);
    schedule_underflow(channel, r.tcnt[channel]);
  }
  const int source = Sh3Cpu::kSourceTuni0 + channel;
  const bool raising = (r.tcr[channel] & kTcrUnf) && (r.tcr[channel] & kTcrUnie);
  // Clearing either UNF or UNIE takes back a pending request. This path raises none; underflow
  // does that.
  if (!raising && cpu_.requested(source)) cpu_.withdraw(source);
}

void Sh3Onchip::underflow(void* context, int channel) {
  auto* self = static_cast<Sh3Onchip*>(context);
  Sh3PeripheralRegs& r = self->regs();
  r.tcnt[channel] = r.tcor[channel];
  // Re-arming from TCOR makes the timer periodic without any action by the program.
  self->schedule_underflow(channel, r.tcor[channel]);
  r.tcr[channel] |= kTcrUnf;
  auto& file = self->cpu_.onchip_upper();
  // UNF was set without a register write, so the window copy has to be updated by hand.
  file[kTimerFirst + 3 * channel + 2] = r.tcr[channel] << 16 | (file[kTimerFirst + 3 * channel + 2] & kLow);
  const int source = Sh3Cpu::kSourceTuni0 + channel;
  if ((r.tcr[channel] & kTcrUnie) && !self->cpu_.requested(source)) self->cpu_.request(source);
}

// ---- DMA controller ----

void Sh3Onchip::check_channel(int channel) {
  Sh3PeripheralRegs& r = regs();
  Sh3DmaChannel& dma = cpu_.dma_channels()[channel];
  const uint32_t chcr = r.chcr[channel];
  if ((chcr & kChcrDe) && (r.dmaor & kDmaorDme)) {
    const uint32_t resource = (chcr >> 8) & 0xF;
    // A set TE blocks a restart until the program clears it, and an active channel is not started
    // twice when its CHCR is rewritten.
    if (resource < 2 || resource > 6 || (r.dmaor & kDmaorErrors) || (chcr & kChcrTe) || dma.active) return;
    if (resource >= 4) {
      start_auto_request(channel);
    } else if ((r.dmaor & kDmaorDdt) == 0) {
      start_external_request(channel);
    }
    return;
  }
  // Disabling a channel in flight cancels its end timer, so neither TE nor the interrupt follows.
  if (dma.active) {
    scheduler_.timer_adjust(timers_[kTimerChannels + channel], EmuTime::never(), channel);
    dma.active = 0;
  }
}

// Moves the whole block at once, yet leaves the channel active until the end timer fires, so the
// program sees completion only after the modelled duration.
void Sh3Onchip::start_auto_request(int channel) {
  Sh3PeripheralRegs& r = regs();
  Sh3DmaChannel& dma = cpu_.dma_channels()[channel];
  const uint32_t chcr = r.chcr[channel];
  const uint32_t unit = kDmaUnits[(chcr >> 3) & 3];
  const uint32_t source_mode = (chcr >> 12) & 3;
  const uint32_t dest_mode = (chcr >> 14) & 3;
  if (source_mode == 3 || dest_mode == 3) return;

  const uint32_t masked = r.dmatcr[channel] & kDmaCountMask;
  const uint32_t count = masked == 0 ? kDmaCountMask + 1 : masked;
  dma = Sh3DmaChannel{1, physical_address(r.sar[channel]), physical_address(r.dar[channel]), count, unit,
                      source_mode, dest_mode, (chcr >> 8) & 0xF};
  // Two CPU clock cycles per unit plus one: 256 units end after 513 cycles.
  scheduler_.timer_adjust(timers_[kTimerChannels + channel], EmuTime::from_cycles(2 * uint64_t{count} + 1, cpu_clock_),
                          channel);
  if (unit == 16) return;  // 16-byte units are timed but move no data here

  uint32_t src = dma.source;
  uint32_t dst = dma.destination;
  if (unit > 1) {
    // Rounds the address down to a multiple of the unit: 0x1003 becomes 0x1000 for 4-byte units.
    src &= ~(unit - 1);
    dst &= ~(unit - 1);
  }
  const BusHandlers& bus = cpu_.bus();
  for (uint32_t i = 0; i < count; ++i) {
    // Mode 2 steps down before the access, mode 1 steps up after it, and mode 0 stays put. From
    // 0x1000 with 4-byte units, mode 2 reads 0x0FFC first.
    if (source_mode == 2) src -= unit;
    uint32_t value;
    switch (unit) {
      case 1: value = bus.read8(bus.context, src); break;
      case 2: value = bus.read16(bus.context, src); break;
      default: value = bus.read32(bus.context, src); break;
    }
    if (dest_mode == 2) dst -= unit;
    switch (unit) {
      case 1: bus.write8(bus.context, dst, value); break;
      case 2: bus.write16(bus.context, dst, value); break;
      default: bus.write32(bus.context, dst, value); break;
    }
    if (source_mode == 1) src += unit;
    if (dest_mode == 1) dst += unit;
  }
}

// Moves no data and arms no end timer: it records the transfer, marks the channel active and
// notifies the board through the port handler.
void Sh3Onchip::start_external_request(int channel) {
  Sh3PeripheralRegs& r = regs();
  const uint32_t chcr = r.chcr[channel];
  const uint32_t masked = r.dmatcr[channel] & kDmaCountMask;
  const uint32_t resource = (chcr >> 8) & 0xF;
  cpu_.dma_channels()[channel] =
      Sh3DmaChannel{1,          physical_address(r.sar[channel]), physical_address(r.dar[channel]),
                    masked == 0 ? kDmaCountMask + 1 : masked,     kDmaUnits[(chcr >> 3) & 3],
                    (chcr >> 12) & 3, (chcr >> 14) & 3,           resource};
  // The channel record is filled before this call so the handler can already find it. Channel 1
  // with resource 2 sends 0x00020001.
  ports_.write(ports_.context, kDmaRequestPort, static_cast<uint32_t>(channel) | resource << 16);
}

void Sh3Onchip::transfer_end(void* context, int channel) {
  auto* self = static_cast<Sh3Onchip*>(context);
  Sh3PeripheralRegs& r = self->regs();
  auto& file = self->cpu_.onchip_lower();
  self->cpu_.dma_channels()[channel].active = 0;
  // The count has run out, in the register and its window copy. The program must write a new one
  // before restarting, since 0 would mean the full 2^24 units.
  r.dmatcr[channel] = file[kDmaFirst + 4 * channel + 2] = 0;
  r.chcr[channel] |= kChcrTe;
  file[kDmaFirst + 4 * channel + 3] = r.chcr[channel];
  const int source = Sh3Cpu::kSourceDma0 + channel;
  // TE is set whether or not IE is, so a program can poll for the end instead of taking the
  // interrupt.
  if ((r.chcr[channel] & kChcrIe) && !self->cpu_.requested(source)) self->cpu_.request(source);
}

}  // namespace vx4k
