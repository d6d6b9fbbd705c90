// Exception sources, requests and interrupt acceptance.
#include "cpu/fatal.h"
#include "cpu/sh3.h"

namespace vx4k {
namespace {

// Event codes per source in the SH-4 numbering (written to EXPEVT).
constexpr int32_t kExpevt[Sh3Cpu::kSourceCount] = {
    0x000, 0x020, 0x000, 0x140, 0x140, 0x1E0, 0x0E0, 0x040, 0x0A0, 0x180,  // 0..9
    0x1A0, 0x800, 0x820, 0x0E0, 0x100, 0x040, 0x060, 0x0A0, 0x0C0, 0x120,  // 10..19
    0x080, 0x160, 0x1E0, 0x1C0,                                            // 20..23
    0x200, 0x220, 0x240, 0x260, 0x280, 0x2A0, 0x2C0, 0x2E0,                // 24..31: IRL 15..8
    0x300, 0x320, 0x340, 0x360, 0x380, 0x3A0, 0x3C0,                       // 32..38: IRL 7..1
    0x240, 0x2A0, 0x300, 0x360,                                            // 39..42: IRQ0..3
    0x600, 0x620,                                                          // 43 HUDI, 44 GPIO
    0x640, 0x660, 0x680, 0x6A0,                                            // 45..48: DMA 0..3
    0x780, 0x7A0, 0x7C0, 0x7E0, 0x6C0,                                     // 49..52 DMA 4..7, 53
    0xB00, 0xB80,                                                          // 54, 55: timers 3, 4
    0x400, 0x420, 0x440, 0x460,                                            // 56..59: TUNI0..2, TICPI2
    0x480, 0x4A0, 0x4C0,                                                   // 60..62: real-time clock
    0x4E0, 0x500, 0x520, 0x540, 0x700, 0x720, 0x740, 0x760,                // 63..70: serial
    0x560, 0x580, 0x5A0,                                                   // 71..73
};

// SH-3 interrupt codes (written to INTEVT2); -1 where the SH-3 has no such source.
constexpr int32_t kIntevt2[Sh3Cpu::kSourceCount] = {
    0x000, 0x020, 0x000, 0x140, 0x140, 0x1E0, 0x0E0, 0x040, 0x0A0, 0x180,
    0x1A0, 0x800, 0x820, 0x0E0, 0x100, 0x040, 0x060, 0x0A0, 0x0C0, 0x120,
    0x080, 0x160, 0x1E0, 0x1C0,
    0x200, 0x220, 0x240, 0x260, 0x280, 0x2A0, 0x2C0, 0x2E0,
    0x300, 0x320, 0x340, 0x360, 0x380, 0x3A0, 0x3C0,
    0x600, 0x620, 0x640, 0x660,
    -1, -1,
    0x800, 0x820, 0x840, 0x860,
    -1, -1, -1, -1, -1,
    -1, -1,
    0x400, 0x420, 0x440, 0x460,
    -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1,
};

// Tracks which exception sources are requested and at what level, and enters the interrupt handler
// for the strongest one. A request or withdrawal updates a flag per source and the count
// m_pending_irq, then recompute_test_irq condenses flags, levels and the status register into
// m_test_irq. check_irq picks the winner and take_interrupt tests it again against the mask before
// changing CPU state. reset_exception_tables must run first, since it supplies the starting
// levels.
int default_level(int source) {
  if (source >= 24 && source <= 38) return 15 - (source - 24);
  switch (source) {
    case 39: return 13;
    case 40: return 10;
    case 41: return 7;
    case 42: return 4;
    default: return 0;
  }
}

}  // namespace

void Sh3Cpu::reset_exception_tables() {
  exc_priority_.fill(0);
  exc_requested_.fill(0);
  // Level sits in bits 8 to 15 and the source number in the low byte: source 40 has level 10,
  // giving 0xA28.
  for (int s = 0; s < kSourceCount; ++s) exc_priority_[s] = (default_level(s) << 8) | s;
  irq_line_state_.fill(0);
  s_.m_pending_irq = 0;
  s_.m_test_irq = 0;
}

// Must be rerun whenever a request, a level or the mask and block bits of sr change, because
// m_test_irq is a cached result.
void Sh3Cpu::recompute_test_irq() {
  s_.m_test_irq = 0;
  if (s_.m_pending_irq == 0) return;
  if ((s_.sr & SH_BL) && !exc_requested_[kSourceNmi]) return;
  const int mask = (s_.sr & SH_I) >> I_SHIFT;
  for (int s = 0; s < kSourceCount; ++s) {
    // Strictly greater: a level equal to the mask stays blocked, so a level 0 source never passes.
    if (exc_requested_[s] && source_level(s) > mask) {
      s_.m_test_irq = 1;
      return;
    }
  }
}

void Sh3Cpu::request(int source) {
  // Repeated requests are dropped, not counted, which keeps m_pending_irq equal to the number of
  // set flags.
  if (source < 0 || source >= kSourceCount || exc_requested_[source]) return;
  exc_requested_[source] = 1;
  ++s_.m_pending_irq;
  recompute_test_irq();
}

void Sh3Cpu::withdraw(int source) {
  if (source < 0 || source >= kSourceCount || !exc_requested_[source]) return;
  exc_requested_[source] = 0;
  --s_.m_pending_irq;
  recompute_test_irq();
}

bool Sh3Cpu::requested(int source) const {
  return source >= 0 && source < kSourceCount && exc_requested_[source] != 0;
}

void Sh3Cpu::set_source_level(int source, int level) {
  if (source < 0 || source >= kSourceCount) return;
  exc_priority_[source] = (exc_priority_[source] & 0xFF) | ((level & 0xFF) << 8);
  recompute_test_irq();
}

// Does no range check, so callers must pass a valid source index.
int Sh3Cpu::source_level(int source) const { return (exc_priority_[source] >> 8) & 0xFF; }

void Sh3Cpu::set_irq_line(int line, int level) {
  if (line == 32) core_fatal("SH3 NMI Unimplemented\n");
  if (line < 0 || line >= static_cast<int>(irq_line_state_.size())) return;
  // A non-zero level whose low byte is 0 must still read as raised.
  const uint8_t stored = level == 0 ? 0 : ((level & 0xFF) ? static_cast<uint8_t>(level) : 1);
  // Compares the stored byte, so repeating a level does nothing. Moving between two non-zero
  // levels reaches request(), which ignores it as already pending.
  if (stored == irq_line_state_[line]) return;
  irq_line_state_[line] = stored;
  if (stored)
    request(kSourceIrq0 + line);
  else
    withdraw(kSourceIrq0 + line);
}

void Sh3Cpu::check_irq() {
  int best = -1;
  int best_level = -1;
  for (int s = 0; s < kSourceCount; ++s) {
    // On equal levels the lowest source number wins, because a later one must be strictly higher.
    if (exc_requested_[s] && source_level(s) > best_level) {
      best = s;
      best_level = source_level(s);
    }
  }
  if (best >= 0) take_interrupt(best);
}

void Sh3Cpu::take_interrupt(int source) {
  if (source < 24) return;
  const int level = source_level(source);
  const int mask = (s_.sr & SH_I) >> I_SHIFT;
  if ((s_.sr & SH_BL) || mask >= level) return;

  const int line = (source >= kSourceIrq0 && source <= kSourceIrq0 + 3) ? source - kSourceIrq0 : 4;
  if (irq_ack_.acknowledge) irq_ack_.acknowledge(irq_ack_.context, line);

  const int32_t intevt2 = kIntevt2[source];
  if (intevt2 < 0) core_fatal("sh3_intevt2_exception_codes unpopulated for exception %02x\n", source);
  onchip_lower_[kLowerIntevt2] = static_cast<uint32_t>(intevt2);
  onchip_upper_[kUpperExpevt] = static_cast<uint32_t>(kExpevt[source]);
  // Codes from 0x600 up are replaced by one derived from the level: IRQ0 at level 13 gives (31 -
  // 13) * 0x20 = 0x240.
  onchip_upper_[kUpperIntevt] = static_cast<uint32_t>(intevt2 < 0x600 ? intevt2 : (31 - level) * 0x20);

  // These requests end on acceptance. Others, such as a held IRQ line, stay pending until
  // withdrawn.
  if (source == kSourceNmi || (source >= kSourceDma0 && source <= kSourceDma0 + 3)) withdraw(source);

  // Save before sr is touched below, or the handler's return state would contain the new mode
  // bits.
  s_.m_spc = s_.pc;
  s_.m_ssr = s_.sr;
  s_.m_sgr = s_.r[15];
  s_.sr |= SH_MD;
  // The target bank goes in as an argument while s_.sr still holds the old RB bit; RB is stored
  // only afterwards.
  switch_bank_to(s_.sr | SH_RB);
  s_.sr |= SH_MD | SH_RB | SH_BL;
  // BL is now set, so this normally clears m_test_irq until the handler unblocks.
  recompute_test_irq();
  s_.pc = s_.vbr + 0x600;
  if (s_.sleep_mode == 1) s_.sleep_mode = 2;
  core_.exception_taken = 1;
  core_.last_source_taken = static_cast<uint32_t>(source);
}

}  // namespace vx4k
