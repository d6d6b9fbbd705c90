// The interpreter: execution loop, instruction fetch and the handlers of the integer keys.
#include "cpu/fatal.h"
#include "cpu/sh3.h"

namespace vx4k {
namespace {

// The cast drops everything above bit 7, so callers can pass the whole opcode.
constexpr uint32_t sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int8_t>(v)); }
// Opcode bits above the field do not matter: 0xAFFE becomes 0xFFFFFFFE, which is -2, and 0xA004
// becomes 4.
constexpr uint32_t sext12(uint32_t v) { return (v & 0x800) ? (v | 0xFFFFF000u) : (v & 0xFFF); }
constexpr uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }
constexpr void set_t(uint32_t& sr, bool t) { sr = (sr & ~SH_T) | (t ? SH_T : 0); }

}  // namespace

const FetchWindow* Sh3Cpu::fetch_window(uint32_t physical) const {
  // The unsigned subtraction makes one compare do for both ends: an address below base wraps to a
  // huge offset. A window of size 0, as the unset ones are, matches nothing.
  for (const FetchWindow& w : fetch_windows_)
    if (physical - w.base < w.size) return &w;
  return nullptr;
}

// Must run while s_.sr still holds the old value, since that tells which bank the live r[0..7]
// belong to. They are saved even when the bank stays the same, so m_rbnk is current afterwards in
// either case.
void Sh3Cpu::switch_bank_to(uint32_t new_sr) {
  const int old_rb = (s_.sr & SH_RB) ? 1 : 0;
  const int new_rb = (new_sr & SH_RB) ? 1 : 0;
  for (int i = 0; i < 8; ++i) s_.m_rbnk[old_rb][i] = s_.r[i];
  if (old_rb != new_rb)
    for (int i = 0; i < 8; ++i) s_.r[i] = s_.m_rbnk[new_rb][i];
}

void Sh3Cpu::write_sr(uint32_t value) {
  switch_bank_to(value);
  s_.m_test_irq = 0;
  // Bits outside the mask are dropped and read back as 0. The interrupt test depends on the new
  // SR, so it is recomputed after this assignment.
  s_.sr = value & 0x700083F3u;
  recompute_test_irq();
}

// One step of a division, one quotient bit per call. Rn shifts left and takes T in at the bottom,
// then Rm is subtracted if the old Q equals M and added otherwise. The new Q combines the bit
// shifted out with the carry or borrow, and T becomes 1 when Q equals M. DIV0U or DIV0S must have
// set the flags first.
void Sh3Cpu::op_div1(int n, int m) {
  uint32_t& rn = s_.r[n];
  const bool old_q = s_.sr & SH_Q;
  bool q = rn & 0x80000000u;
  const bool mbit = s_.sr & SH_M;
  rn = (rn << 1) | (s_.sr & SH_T);
  // Rm is read after the shift, so DIV1 Rn,Rn works on the shifted value.
  const uint32_t rm = s_.r[m];
  const uint32_t tmp = rn;
  if (!old_q) {
    if (!mbit) {
      rn -= rm;
      // After the subtraction, rn > tmp means a borrow; it flips the bit that was shifted out. In
      // the additions, rn < tmp is the carry in the same role.
      q = q ? !(rn > tmp) : (rn > tmp);
    } else {
      rn += rm;
      q = q ? (rn < tmp) : !(rn < tmp);
    }
  } else {
    if (!mbit) {
      rn += rm;
      q = q ? !(rn < tmp) : (rn < tmp);
    } else {
      rn -= rm;
      q = q ? (rn > tmp) : !(rn > tmp);
    }
  }
  s_.sr = (s_.sr & ~SH_Q) | (q ? SH_Q : 0);
  set_t(s_.sr, q == mbit);
}

void Sh3Cpu::op_mac_l(int n, int m) {
  const uint32_t a = rl(s_.ea = s_.r[n]);
  // The register moves before the second read, so with n equal to m the two operands are
  // consecutive longwords.
  s_.r[n] += 4;
  const uint32_t b = rl(s_.ea = s_.r[m]);
  s_.r[m] += 4;
  const int64_t p = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
  const uint32_t p_lo = static_cast<uint32_t>(p);
  const uint32_t p_hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  if (s_.sr & SH_S) {
    // The accumulator saturates at 48 bits; only the low half of MACH takes part.
    const uint32_t lo = s_.macl + p_lo;
    const uint32_t hi = p_hi + (s_.macl > lo ? 1u : 0u) + (s_.mach & 0xFFFF);
    if (static_cast<int32_t>(hi) < 0 && hi < 0xFFFF8000u) {
      s_.mach = 0x00008000u;
      s_.macl = 0;
    } else if (static_cast<int32_t>(hi) > 0 && hi > 0x00007FFFu) {
      s_.mach = 0x00007FFFu;
      s_.macl = 0xFFFFFFFFu;
    } else {
      s_.mach = hi;
      s_.macl = lo;
    }
  } else {
    // Without S the product is added to MACH:MACL as one 64-bit number, unsigned so that overflow
    // simply wraps.
    const uint64_t acc = ((uint64_t{s_.mach} << 32) | s_.macl) + static_cast<uint64_t>(p);
    s_.mach = static_cast<uint32_t>(acc >> 32);
    s_.macl = static_cast<uint32_t>(acc);
  }
  s_.icount -= 2;
}

void Sh3Cpu::op_mac_w(int n, int m) {
  const int32_t a = static_cast<int16_t>(rw(s_.ea = s_.r[n]));
  s_.r[n] += 2;
  const int32_t b = static_cast<int16_t>(rw(s_.ea = s_.r[m]));
  s_.r[m] += 2;
  const uint32_t p = static_cast<uint32_t>(a * b);
  const uint32_t old = s_.macl;
  s_.macl = old + p;
  if (s_.sr & SH_S) {
    const uint32_t old_sign = old >> 31;
    const uint32_t p_sign = p >> 31;
    // A sum of 1 means that the sign of MACL changed. That is an overflow only if the product had
    // the old sign: 0x7FFFFFFF + 1 gives 0x80000000 and is clamped to 0x7FFFFFFF.
    if (old_sign + (s_.macl >> 31) == 1) {
      if (p_sign == 0 && old_sign == 0) s_.macl = 0x7FFFFFFFu;
      if (p_sign == 1 && old_sign == 1) s_.macl = 0x80000000u;
    }
  } else {
    // Extends the accumulation to 64 bits: the product's sign extension goes into MACH, then the
    // carry out of MACL, which shows as a sum smaller than the old value.
    s_.mach += (p >> 31) ? 0xFFFFFFFFu : 0;
    if (old > s_.macl) s_.mach += 1;
  }
  s_.icount -= 2;
}

// The return address becomes a pending branch, so the instruction after RTE still runs, already
// under the restored SR and register bank. The bank switch comes before SR is overwritten because
// it reads the old one.
void Sh3Cpu::op_rte() {
  s_.m_delay = s_.ea = s_.m_spc;
  switch_bank_to(s_.m_ssr);
  s_.sr = s_.m_ssr;
  recompute_test_irq();
  s_.icount -= 1;
}

// Enters the exception without a delay slot. s_.pc is already past the TRAPA, so SPC is the
// address to resume at, and SSR is copied before the mode bits are added. With the loop's own
// cycle the entry costs 8.
void Sh3Cpu::op_trapa(uint32_t imm) {
  onchip_upper_[kUpperTra] = imm * 4;
  s_.m_sgr = s_.r[15];
  s_.m_spc = s_.pc;
  s_.m_ssr = s_.sr;
  s_.sr |= SH_MD;
  switch_bank_to(s_.sr | SH_RB);
  s_.m_test_irq = 0;
  s_.sr |= SH_MD | SH_RB | SH_BL;
  // The new SR blocks ordinary interrupts, so the test flag stays 0 unless an NMI is requested.
  if (exc_requested_[kSourceNmi]) recompute_test_irq();
  onchip_upper_[kUpperExpevt] = 0x160;
  s_.pc = s_.vbr + 0x100;
  s_.icount -= 7;
}

// For other addresses the prefetch has no effect.
void Sh3Cpu::op_prefm(int n) {
  const uint32_t a = s_.r[n];
  // The store-queue area exists only on the SH-4.
  if (a >= 0xE0000000u && a <= 0xE3FFFFFFu) core_fatal("m_cpu_type != CPU_TYPE_SH4 but access internal regs\n");
}

void Sh3Cpu::run_privileged(Key key, uint16_t op) {
  const int n = (op >> 8) & 15;
  const int b = (op >> 4) & 7;
  // The bank not in use: bank 0 while RB is set, bank 1 otherwise. The active bank's registers are
  // live in s_.r instead.
  uint32_t* const other_bank = s_.m_rbnk[(s_.sr & SH_RB) ? 0 : 1];
  auto push = [&](uint32_t value) {
    s_.r[n] -= 4;
    wl(s_.ea = s_.r[n], value);
  };
  auto pop = [&]() {
    const uint32_t v = rl(s_.ea = s_.r[n]);
    s_.r[n] += 4;
    return v;
  };
  switch (key) {
    case Key::LDCSSR: s_.m_ssr = s_.r[n]; break;
    case Key::LDCSPC: s_.m_spc = s_.r[n]; break;
    case Key::LDCDBR: s_.m_dbr = s_.r[n]; break;
    case Key::LDCMSSR: s_.m_ssr = pop(); break;
    case Key::LDCMSPC: s_.m_spc = pop(); break;
    case Key::LDCMDBR: s_.m_dbr = pop(); break;
    case Key::LDCRBANK: other_bank[b] = s_.r[n]; break;
    case Key::LDCMRBANK: other_bank[b] = pop(); break;
    case Key::STCSSR: s_.r[n] = s_.m_ssr; break;
    case Key::STCSPC: s_.r[n] = s_.m_spc; break;
    case Key::STCSGR: s_.r[n] = s_.m_sgr; break;
    case Key::STCDBR: s_.r[n] = s_.m_dbr; break;
    case Key::STCRBANK: s_.r[n] = other_bank[b]; break;
    case Key::STCMSSR: push(s_.m_ssr); break;
    case Key::STCMSPC: push(s_.m_spc); break;
    case Key::STCMSGR: push(s_.m_sgr); break;
    case Key::STCMDBR: push(s_.m_dbr); break;
    case Key::STCMRBANK: push(other_bank[b]); break;
    case Key::LDSFPSCR: write_fpscr(s_.r[n]); break;
    case Key::LDSFPUL: s_.m_fpul = s_.r[n]; break;
    // FPSCR loads go through write_fpscr() for the bank swap and the mode copies; a plain
    // assignment would leave both stale.
    case Key::LDSMFPSCR: write_fpscr(pop()); break;
    case Key::LDSMFPUL: s_.m_fpul = pop(); break;
    case Key::STSFPSCR: s_.r[n] = s_.m_fpscr & 0x003FFFFFu; break;
    case Key::STSFPUL: s_.r[n] = s_.m_fpul; break;
    case Key::STSMFPSCR: push(s_.m_fpscr & 0x003FFFFFu); break;
    case Key::STSMFPUL: push(s_.m_fpul); break;
    default: break;
  }
}

// The handlers are threaded: each one ends by fetching the next opcode and jumping straight to
// that key's handler, so every handler has its own indirect jump for the host's branch
// predictor to learn from, instead of all instructions sharing the one jump of a switch.
// kOpcode runs the given opcode alone; kRun goes on until the slice is used up; kBlock also
// stops where control has gone anywhere but the next instruction (a taken branch once its slot
// has run, an accepted interrupt), which is where translated code can take over. Returns the
// number of instructions run.
//
// pc, icount, the pending branch target, the interrupt test flag and the address of the last
// fetch live in locals: the state record sees them only where something can look (before a bus
// handler or a helper runs, and on leaving), and the flag is read back only where it can have
// changed (after those calls).
template <Sh3Cpu::Mode kMode>
uint64_t Sh3Cpu::interpret([[maybe_unused]] uint16_t given) {
  // Expanded from the same list as Key, so a key's number is its index here, and a key without a
  // label L_<key> fails to compile. Labels belong to one instantiation, so each mode has its own
  // tables.
  static const void* const handlers[kKeyCount] = {
#define X(key, form, untranslatable, branch, slot, ends, encoding, syntax) &&L_##key,
#define ALSO(key, encoding, syntax)
#include "cpu/sh3_keys.def"
#undef ALSO
#undef X
  };
  // Dispatch is one load: each opcode's handler address, in a table of static storage so the
  // loop addresses it without a register.
  static const std::array<const void*, 0x10000> jump = [] {
    std::array<const void*, 0x10000> table{};
    for (uint32_t opcode = 0; opcode < 0x10000; ++opcode)
      table[opcode] = handlers[static_cast<int>(key_table()[opcode])];
    return table;
  }();
  S_& s = s_;
  uint32_t(&r)[16] = s.r;
  uint32_t pc = s.pc;
  uint32_t delay = s.m_delay;
  int32_t icount = s.icount;
  uint32_t test_irq = s.m_test_irq;
  uint32_t fetched_at = s.m_ppc;
  // kBlock: where pc is after the instruction in hand if control goes straight on. After a
  // delay slot it is no address at all, so the branch's target always ends the run.
  [[maybe_unused]] uint32_t in_line = 0;
  uint64_t steps = 0;
  // The load windows as this run sees them: a paused one is empty.
  struct LiveWindow {
    uint32_t base;
    uint32_t size;
    const uint64_t* image;
  };
  LiveWindow loads[3];
  for (int i = 0; i < 3; ++i) {
    const LoadWindow& w = load_windows_[i];
    // Size 0 fails the range compare for every address, so LOAD needs no separate test of the
    // pause flag.
    loads[i] = {w.base, (w.paused && *w.paused) ? 0 : w.size, w.image};
  }
  // The fetch window of the last fetch, held in registers: straight-line code stays in one
  // window, so a fetch is one compare and one load.
  uint32_t window_base = 0;
  // Size 0 makes the first fetch look its window up.
  uint32_t window_size = 0;
  const uint8_t* window_bytes = nullptr;
  uint16_t op;
// Both read the current op, so they stand for the instruction in hand only until DISPATCH replaces
// it.
#define N ((op >> 8) & 15)
#define M ((op >> 4) & 15)
// Wraps whatever can look at or change the state record. pc and icount are written out first;
// icount and the interrupt flag are read back, because the callee may charge cycles, end the slice
// or raise a request. Without the read-back the stale locals would overwrite those changes at the
// next exit.
#define CALL_OUT(call)       \
  do {                       \
    s.pc = pc;               \
    s.icount = icount;       \
    call;                    \
    icount = s.icount;       \
    test_irq = s.m_test_irq; \
  } while (0)
  // For helpers that also read or move pc and the pending branch.
#define CALL_OUT_WITH_PC(call) \
  do {                         \
    s.m_delay = delay;         \
    CALL_OUT(call);            \
    pc = s.pc;                 \
    delay = s.m_delay;         \
  } while (0)
// The only way out of the function. A branch whose slot has not run yet survives in m_delay and is
// picked up by the next run.
#define LEAVE()           \
  do {                    \
    s.pc = pc;            \
    s.m_delay = delay;    \
    s.icount = icount;    \
    s.m_ppc = fetched_at; \
    return steps;         \
  } while (0)
// Windows are tried in index order and the bus handler last. The image is read at the aligned
// address, while the handler receives the address as given. The argument is evaluated once, so
// callers can assign s.ea inside it.
#define LOAD(T, read, address)                                             \
  ({                                                                       \
    const uint32_t at_ = bus_address(address);                             \
    const uint32_t aligned_ = at_ & ~static_cast<uint32_t>(sizeof(T) - 1); \
    uint32_t value_;                                                       \
    if (aligned_ - loads[0].base < loads[0].size)                          \
      value_ = image_load<T>(loads[0].image, aligned_ - loads[0].base);    \
    else if (aligned_ - loads[1].base < loads[1].size)                     \
      value_ = image_load<T>(loads[1].image, aligned_ - loads[1].base);    \
    else if (aligned_ - loads[2].base < loads[2].size)                     \
      value_ = image_load<T>(loads[2].image, aligned_ - loads[2].base);    \
    else                                                                   \
      CALL_OUT(value_ = bus_.read(bus_.context, at_));                     \
    value_;                                                                \
  })
#define LOAD8(address) LOAD(uint8_t, read8, address)
#define LOAD16(address) LOAD(uint16_t, read16, address)
#define LOAD32(address) LOAD(uint32_t, read32, address)
#define STORE8(address, value) CALL_OUT(wb(address, value))
#define STORE16(address, value) CALL_OUT(ww(address, value))
#define STORE32(address, value) CALL_OUT(wl(address, value))
#define DISPATCH(opcode) \
  do {                   \
    op = (opcode);       \
    goto* jump[op];      \
  } while (0)
// If a branch is pending, the opcode fetched here is its delay slot: it comes from pc, and pc then
// becomes the target. For a branch at 0x1000 to 0x2000, the slot is read at 0x1002 and pc moves to
// 0x2000. While a handler runs, pc is therefore normally its own address + 2. The XOR with 6 finds
// a halfword in the 64-bit groups of the image: offsets 0, 2, 4, 6 lie at bytes 6, 4, 2, 0.
#define FETCH_AND_DISPATCH()                                                          \
  do {                                                                                \
    ++steps;                                                                          \
    const uint32_t physical = pc & 0x1FFFFFFFu;                                       \
    fetched_at = physical;                                                            \
    uint32_t offset = physical - window_base;                                         \
    if (offset >= window_size) {                                                      \
      if (const FetchWindow* w = fetch_window(physical)) {                            \
        window_base = w->base;                                                        \
        window_size = w->size;                                                        \
        window_bytes = reinterpret_cast<const uint8_t*>(w->image);                    \
        offset = physical - window_base;                                              \
      }                                                                               \
    }                                                                                 \
    uint16_t fetched;                                                                 \
    if (offset < window_size)                                                         \
      __builtin_memcpy(&fetched, window_bytes + ((offset & ~1u) ^ 6), 2);             \
    else                                                                              \
      CALL_OUT(fetched = static_cast<uint16_t>(bus_.read16(bus_.context, physical))); \
    if constexpr (kMode == Mode::kBlock) in_line = delay ? delay ^ 1 : pc + 2;        \
    pc = delay ? delay : pc + 2;                                                      \
    delay = 0;                                                                        \
    DISPATCH(fetched);                                                                \
  } while (0)
// The order matters. An interrupt is considered only with no branch pending, since the saved pc
// alone could not bring back a branch cut off from its slot. The base cycle is charged next, so
// handlers subtract only what an instruction costs beyond 1. The slice end is tested before the
// kBlock exit, and both come before the next fetch.
#define NEXT                                               \
  do {                                                     \
    if constexpr (kMode == Mode::kOpcode) LEAVE();         \
    if (test_irq && !delay) CALL_OUT_WITH_PC(check_irq()); \
    --icount;                                              \
    if (icount <= 0) LEAVE();                              \
    if (kMode == Mode::kBlock && pc != in_line) LEAVE();   \
    FETCH_AND_DISPATCH();                                  \
  } while (0)

  // Enters at the handler without a fetch, so pc must already be the opcode's address + 2, and
  // steps stays 0.
  if constexpr (kMode == Mode::kOpcode) DISPATCH(given);
  FETCH_AND_DISPATCH();

// Arithmetic and logic.
L_ADD:
  r[N] += r[M];
  NEXT;
L_ADDI:
  r[N] += sext8(op);
  NEXT;
// Two additions can each carry, and each shows as a result smaller than its start. 0xFFFFFFFF + 0
// with T set carries only in the second one. T is read before set_t overwrites it.
L_ADDC : {
  const uint32_t t1 = r[N] + r[M];
  const uint32_t t0 = r[N];
  r[N] = t1 + (s.sr & SH_T);
  set_t(s.sr, t0 > t1);
  if (t1 > r[N]) s.sr |= SH_T;
  NEXT;
}
// Overflow needs operands of equal sign (src 0 or 2) and a result of the other sign (ans 1).
// 0x7FFFFFFF + 1 gives src 0 and ans 1, so T is set.
L_ADDV : {
  const uint32_t dest = r[N] >> 31;
  const uint32_t src = (r[M] >> 31) + dest;
  r[N] += r[M];
  const uint32_t ans = (r[N] >> 31) + dest;
  set_t(s.sr, src != 1 && ans == 1);
  NEXT;
}
L_SUB:
  r[N] -= r[M];
  NEXT;
// Same scheme as ADDC with borrows: 5 - 5 with T set passes the first subtraction and borrows in
// the second, leaving 0xFFFFFFFF and T set.
L_SUBC : {
  const uint32_t t1 = r[N] - r[M];
  const uint32_t t0 = r[N];
  r[N] = t1 - (s.sr & SH_T);
  set_t(s.sr, t0 < t1);
  if (t1 < r[N]) s.sr |= SH_T;
  NEXT;
}
// A subtraction overflows only if the operands differ in sign (src 1) and the result's sign
// differs from the old Rn. 0x80000000 - 1 gives src 1 and ans 1.
L_SUBV : {
  const uint32_t dest = r[N] >> 31;
  const uint32_t src = (r[M] >> 31) + dest;
  r[N] -= r[M];
  const uint32_t ans = (r[N] >> 31) + dest;
  set_t(s.sr, src == 1 && ans == 1);
  NEXT;
}
L_NEG:
  r[N] = 0u - r[M];
  NEXT;
// Subtracting from 0 borrows unless both Rm and T are 0. Rm is copied first so that N equal to M
// works.
L_NEGC : {
  const uint32_t t = r[M];
  const uint32_t tbit = s.sr & SH_T;
  r[N] = 0u - t - tbit;
  set_t(s.sr, t != 0 || tbit);
  NEXT;
}
L_AND:
  r[N] &= r[M];
  NEXT;
L_OR:
  r[N] |= r[M];
  NEXT;
L_XOR:
  r[N] ^= r[M];
  NEXT;
L_NOT:
  r[N] = ~r[M];
  NEXT;
L_ANDI:
  r[0] &= op & 0xFF;
  NEXT;
L_ORI:
  r[0] |= op & 0xFF;
  NEXT;
L_XORI:
  r[0] ^= op & 0xFF;
  NEXT;
// The three share one read-modify-write body and tell themselves apart by the key. The byte is
// read and written at GBR + R0, for 3 cycles in all.
L_ANDM:
L_ORM:
L_XORM : {
  const Key key = keys_[op];
  s.ea = s.gbr + r[0];
  uint32_t v = LOAD8(s.ea);
  if (key == Key::ANDM)
    v &= op & 0xFF;
  else if (key == Key::ORM)
    v |= op & 0xFF;
  else
    v ^= op & 0xFF;
  STORE8(s.ea, v);
  icount -= 2;
  NEXT;
}
L_TST:
  set_t(s.sr, (r[N] & r[M]) == 0);
  NEXT;
L_TSTI:
  set_t(s.sr, (r[0] & op & 0xFF) == 0);
  NEXT;
L_TSTM:
  s.ea = s.gbr + r[0];
  set_t(s.sr, (LOAD8(s.ea) & op & 0xFF) == 0);
  icount -= 2;
  NEXT;
// T reports whether the byte was 0 before bit 7 is set in it. The read and the write are separate
// bus operations with no interrupt check between them.
L_TAS : {
  s.ea = r[N];
  const uint32_t v = LOAD8(s.ea);
  set_t(s.sr, v == 0);
  STORE8(s.ea, v | 0x80);
  icount -= 3;
  NEXT;
}
// Takes the middle 32 bits of the pair Rm:Rn: 0x11112222 and 0x33334444 give 0x22223333.
L_XTRCT:
  r[N] = (r[N] >> 16) | (r[M] << 16);
  NEXT;
// Swaps the two low bytes and keeps the upper half: 0x11223344 becomes 0x11224433.
L_SWAPB:
  r[N] = (r[M] & 0xFFFF0000u) | ((r[M] & 0xFF) << 8) | ((r[M] >> 8) & 0xFF);
  NEXT;
L_SWAPW:
  r[N] = (r[M] << 16) | (r[M] >> 16);
  NEXT;
L_EXTSB:
  r[N] = sext8(r[M]);
  NEXT;
L_EXTSW:
  r[N] = sext16(r[M]);
  NEXT;
L_EXTUB:
  r[N] = r[M] & 0xFF;
  NEXT;
L_EXTUW:
  r[N] = r[M] & 0xFFFF;
  NEXT;
L_DT:
  r[N]--;
  set_t(s.sr, r[N] == 0);
  NEXT;

// Comparisons.
L_CMPEQ:
  set_t(s.sr, r[N] == r[M]);
  NEXT;
L_CMPHS:
  set_t(s.sr, r[N] >= r[M]);
  NEXT;
L_CMPGE:
  set_t(s.sr, static_cast<int32_t>(r[N]) >= static_cast<int32_t>(r[M]));
  NEXT;
L_CMPHI:
  set_t(s.sr, r[N] > r[M]);
  NEXT;
L_CMPGT:
  set_t(s.sr, static_cast<int32_t>(r[N]) > static_cast<int32_t>(r[M]));
  NEXT;
L_CMPPZ:
  set_t(s.sr, static_cast<int32_t>(r[N]) >= 0);
  NEXT;
L_CMPPL:
  set_t(s.sr, static_cast<int32_t>(r[N]) > 0);
  NEXT;
L_CMPIM:
  set_t(s.sr, r[0] == sext8(op));
  NEXT;
// Equal bytes XOR to 0, so T is set when at least one of the four byte positions agrees.
L_CMPSTR : {
  const uint32_t t = r[N] ^ r[M];
  set_t(s.sr, (t & 0xFF000000u) == 0 || (t & 0x00FF0000u) == 0 || (t & 0x0000FF00u) == 0 || (t & 0x000000FFu) == 0);
  NEXT;
}

// Shifts and rotates.
L_SHLL:
L_SHAL:
  set_t(s.sr, r[N] >> 31);
  r[N] <<= 1;
  NEXT;
L_SHLR:
  set_t(s.sr, r[N] & 1);
  r[N] >>= 1;
  NEXT;
L_SHAR:
  set_t(s.sr, r[N] & 1);
  r[N] = static_cast<uint32_t>(static_cast<int32_t>(r[N]) >> 1);
  NEXT;
L_ROTL:
  set_t(s.sr, r[N] >> 31);
  r[N] = (r[N] << 1) | (r[N] >> 31);
  NEXT;
L_ROTR:
  set_t(s.sr, r[N] & 1);
  r[N] = (r[N] >> 1) | (r[N] << 31);
  NEXT;
// The outgoing bit is saved first, because the old T has to enter at bit 0 before the new T
// replaces it.
L_ROTCL : {
  const uint32_t t = r[N] >> 31;
  r[N] = (r[N] << 1) | (s.sr & SH_T);
  set_t(s.sr, t);
  NEXT;
}
L_ROTCR : {
  const uint32_t t = (s.sr & SH_T) << 31;
  set_t(s.sr, r[N] & 1);
  r[N] = (r[N] >> 1) | t;
  NEXT;
}
L_SHLL2:
  r[N] <<= 2;
  NEXT;
L_SHLL8:
  r[N] <<= 8;
  NEXT;
L_SHLL16:
  r[N] <<= 16;
  NEXT;
L_SHLR2:
  r[N] >>= 2;
  NEXT;
L_SHLR8:
  r[N] >>= 8;
  NEXT;
L_SHLR16:
  r[N] >>= 16;
  NEXT;
// The sign of Rm gives the direction, left for zero or positive counts, and only its low 5 bits
// give the distance. SHAD and SHLD differ only in what a right shift fills in.
L_SHAD:
L_SHLD : {
  const Key key = keys_[op];
  const uint32_t count = r[M];
  if ((count & 0x80000000u) == 0) {
    r[N] <<= (count & 31);
  } else if ((count & 31) == 0) {
    // A negative count with zero low bits, such as -32, means a shift by 32, which C++ leaves
    // undefined. The result is written directly: the sign for SHAD, 0 for SHLD.
    r[N] = (key == Key::SHAD && static_cast<int32_t>(r[N]) < 0) ? 0xFFFFFFFFu : 0;
  } else {
    // Equals 32 minus the low 5 bits: for a count of -4 (0xFFFFFFFC) it is 3 + 1 = 4.
    const int shift = static_cast<int>((~count & 31) + 1);
    r[N] = key == Key::SHAD ? static_cast<uint32_t>(static_cast<int32_t>(r[N]) >> shift) : r[N] >> shift;
  }
  NEXT;
}

// Multiply, divide, multiply-accumulate.
L_MULL:
  s.macl = r[N] * r[M];
  icount -= 1;
  NEXT;
L_MULS:
  s.macl = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(r[N])) *
                                 static_cast<int32_t>(static_cast<int16_t>(r[M])));
  NEXT;
L_MULU:
  s.macl = (r[N] & 0xFFFF) * (r[M] & 0xFFFF);
  NEXT;
L_DMULS : {
  const int64_t p = static_cast<int64_t>(static_cast<int32_t>(r[N])) * static_cast<int32_t>(r[M]);
  s.mach = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  s.macl = static_cast<uint32_t>(p);
  icount -= 1;
  NEXT;
}
L_DMULU : {
  const uint64_t p = uint64_t{r[N]} * r[M];
  s.mach = static_cast<uint32_t>(p >> 32);
  s.macl = static_cast<uint32_t>(p);
  icount -= 1;
  NEXT;
}
// The operand reads can reach a bus handler and the helper charges cycles itself, hence CALL_OUT.
L_MAC_L:
  CALL_OUT(op_mac_l(N, M));
  NEXT;
L_MAC_W:
  CALL_OUT(op_mac_w(N, M));
  NEXT;
L_CLRMAC:
  s.mach = s.macl = 0;
  NEXT;
L_DIV0U:
  s.sr &= ~(SH_M | SH_Q | SH_T);
  NEXT;
// Q takes the dividend's sign and M the divisor's; T is set when they differ. DIV1 starts from
// these flags.
L_DIV0S:
  s.sr &= ~(SH_M | SH_Q | SH_T);
  if (r[N] & 0x80000000u) s.sr |= SH_Q;
  if (r[M] & 0x80000000u) s.sr |= SH_M;
  if ((r[N] ^ r[M]) & 0x80000000u) s.sr |= SH_T;
  NEXT;
L_DIV1:
  // op_div1() touches only r and sr, which have no local copies, so it needs no CALL_OUT.
  op_div1(N, M);
  NEXT;

// Data transfer.
L_MOV:
  r[N] = r[M];
  NEXT;
L_MOVI:
  r[N] = sext8(op);
  NEXT;
L_MOVWI:
  // pc is already the instruction's address + 2, so this is address + 4 + disp * 2: at 0x1000 with
  // displacement 3 it reads 0x100A.
  s.ea = pc + (op & 0xFF) * 2 + 2;
  r[N] = sext16(LOAD16(s.ea));
  NEXT;
L_MOVLI:
  // The base is rounded down to a longword before the displacement is added: at 0x1002 with
  // displacement 1, 0x1006 becomes 0x1004 and the load is from 0x1008.
  s.ea = ((pc + 2) & ~3u) + (op & 0xFF) * 4;
  r[N] = LOAD32(s.ea);
  NEXT;
L_MOVA:
  r[0] = s.ea = ((pc + 2) & ~3u) + (op & 0xFF) * 4;
  NEXT;
L_MOVBS:
  STORE8(s.ea = r[N], r[M]);
  NEXT;
L_MOVWS:
  STORE16(s.ea = r[N], r[M]);
  NEXT;
L_MOVLS:
  STORE32(s.ea = r[N], r[M]);
  NEXT;
L_MOVBL:
  r[N] = sext8(LOAD8(s.ea = r[M]));
  NEXT;
L_MOVWL:
  r[N] = sext16(LOAD16(s.ea = r[M]));
  NEXT;
L_MOVLL:
  r[N] = LOAD32(s.ea = r[M]);
  NEXT;
L_MOVBM : {
  // Copied before the decrement, so that with N equal to M the old register value is stored.
  const uint32_t v = r[M];
  r[N] -= 1;
  STORE8(s.ea = r[N], v);
  NEXT;
}
L_MOVWM : {
  const uint32_t v = r[M];
  r[N] -= 2;
  STORE16(s.ea = r[N], v);
  NEXT;
}
L_MOVLM : {
  const uint32_t v = r[M];
  r[N] -= 4;
  STORE32(s.ea = r[N], v);
  NEXT;
}
L_MOVBP:
  r[N] = sext8(LOAD8(s.ea = r[M]));
  // With N equal to M the loaded value stays and the increment is dropped.
  if (N != M) r[M] += 1;
  NEXT;
L_MOVWP:
  r[N] = sext16(LOAD16(s.ea = r[M]));
  if (N != M) r[M] += 2;
  NEXT;
L_MOVLP:
  r[N] = LOAD32(s.ea = r[M]);
  if (N != M) r[M] += 4;
  NEXT;
L_MOVBS4:
  STORE8(s.ea = r[M] + (op & 15), r[0]);
  NEXT;
L_MOVWS4:
  STORE16(s.ea = r[M] + (op & 15) * 2, r[0]);
  NEXT;
// Unlike the byte and word forms, which always store R0, this one has a full source register, so
// the base is Rn. The displacement counts longwords.
L_MOVLS4:
  STORE32(s.ea = r[N] + (op & 15) * 4, r[M]);
  NEXT;
L_MOVBL4:
  r[0] = sext8(LOAD8(s.ea = r[M] + (op & 15)));
  NEXT;
L_MOVWL4:
  r[0] = sext16(LOAD16(s.ea = r[M] + (op & 15) * 2));
  NEXT;
L_MOVLL4:
  r[N] = LOAD32(s.ea = r[M] + (op & 15) * 4);
  NEXT;
L_MOVBS0:
  STORE8(s.ea = r[N] + r[0], r[M]);
  NEXT;
L_MOVWS0:
  STORE16(s.ea = r[N] + r[0], r[M]);
  NEXT;
L_MOVLS0:
  STORE32(s.ea = r[N] + r[0], r[M]);
  NEXT;
L_MOVBL0:
  r[N] = sext8(LOAD8(s.ea = r[M] + r[0]));
  NEXT;
L_MOVWL0:
  r[N] = sext16(LOAD16(s.ea = r[M] + r[0]));
  NEXT;
L_MOVLL0:
  r[N] = LOAD32(s.ea = r[M] + r[0]);
  NEXT;
L_MOVBSG:
  STORE8(s.ea = s.gbr + (op & 0xFF), r[0]);
  NEXT;
L_MOVWSG:
  STORE16(s.ea = s.gbr + (op & 0xFF) * 2, r[0]);
  NEXT;
L_MOVLSG:
  STORE32(s.ea = s.gbr + (op & 0xFF) * 4, r[0]);
  NEXT;
L_MOVBLG:
  r[0] = sext8(LOAD8(s.ea = s.gbr + (op & 0xFF)));
  NEXT;
L_MOVWLG:
  r[0] = sext16(LOAD16(s.ea = s.gbr + (op & 0xFF) * 2));
  NEXT;
L_MOVLLG:
  r[0] = LOAD32(s.ea = s.gbr + (op & 0xFF) * 4);
  NEXT;
L_MOVT:
  r[N] = s.sr & SH_T;
  NEXT;
L_MOVCAL:
  // No cache is modelled, so this is a plain longword store.
  STORE32(s.ea = r[N], r[0]);
  NEXT;

// Control and system registers (m sits in bits 8..11 for the loads).
L_LDCGBR:
  s.gbr = r[N];
  NEXT;
L_LDCVBR:
  s.vbr = r[N];
  NEXT;
L_LDCMGBR:
  s.gbr = LOAD32(s.ea = r[N]);
  // The increment follows the load, so the bus sees the old address.
  r[N] += 4;
  icount -= 2;
  NEXT;
L_LDCMVBR:
  s.vbr = LOAD32(s.ea = r[N]);
  r[N] += 4;
  icount -= 2;
  NEXT;
L_LDSMACH:
  s.mach = r[N];
  NEXT;
L_LDSMACL:
  s.macl = r[N];
  NEXT;
L_LDSPR:
  s.pr = r[N];
  NEXT;
L_LDSMMACH:
  s.mach = LOAD32(s.ea = r[N]);
  r[N] += 4;
  NEXT;
L_LDSMMACL:
  s.macl = LOAD32(s.ea = r[N]);
  r[N] += 4;
  NEXT;
L_LDSMPR:
  s.pr = LOAD32(s.ea = r[N]);
  r[N] += 4;
  NEXT;
L_STCSR:
  r[N] = s.sr;
  NEXT;
L_STCGBR:
  r[N] = s.gbr;
  NEXT;
L_STCVBR:
  r[N] = s.vbr;
  NEXT;
L_STCMSR:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.sr);
  icount -= 1;
  NEXT;
L_STCMGBR:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.gbr);
  icount -= 1;
  NEXT;
L_STCMVBR:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.vbr);
  icount -= 1;
  NEXT;
L_STSMACH:
  r[N] = s.mach;
  NEXT;
L_STSMACL:
  r[N] = s.macl;
  NEXT;
L_STSPR:
  r[N] = s.pr;
  NEXT;
L_STSMMACH:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.mach);
  NEXT;
L_STSMMACL:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.macl);
  NEXT;
L_STSMPR:
  r[N] -= 4;
  STORE32(s.ea = r[N], s.pr);
  NEXT;
L_CLRT:
  s.sr &= ~SH_T;
  NEXT;
L_SETT:
  s.sr |= SH_T;
  NEXT;
L_CLRS:
  s.sr &= ~SH_S;
  NEXT;
L_SETS:
  s.sr |= SH_S;
  NEXT;
L_NOP:
  NEXT;
L_LDCSR:
  // write_sr() can exchange r[0..7] with the other bank and recomputes the interrupt flag;
  // CALL_OUT brings the flag back, so a newly unmasked request is seen at the end of this
  // instruction.
  CALL_OUT(write_sr(r[N]));
  NEXT;
L_LDCMSR : {
  const uint32_t v = LOAD32(s.ea = r[N]);
  CALL_OUT(write_sr(v));
  r[N] += 4;
  icount -= 2;
  NEXT;
}

// Branches.
L_BT:
  if (s.sr & SH_T) {
    // No delay slot: pc itself moves. At 0x1000 with displacement -2 the target is 0x1002 - 4 + 2
    // = 0x1000. A taken branch costs 3 cycles, an untaken one 1.
    pc = s.ea = pc + sext8(op) * 2 + 2;
    icount -= 2;
  }
  NEXT;
L_BF:
  if (!(s.sr & SH_T)) {
    pc = s.ea = pc + sext8(op) * 2 + 2;
    icount -= 2;
  }
  NEXT;
L_BTS:
  if (s.sr & SH_T) {
    // Only records the target. pc keeps pointing at the slot, and the next fetch applies the
    // branch. An untaken branch leaves delay at 0, and the following instruction runs as an
    // ordinary one.
    delay = s.ea = pc + sext8(op) * 2 + 2;
    icount -= 1;
  }
  NEXT;
L_BFS:
  if (!(s.sr & SH_T)) {
    delay = s.ea = pc + sext8(op) * 2 + 2;
    icount -= 1;
  }
  NEXT;
L_BRA:
  delay = s.ea = pc + sext12(op) * 2 + 2;
  icount -= 1;
  NEXT;
L_BSR:
  // The return address is the branch's own address + 4, just past the delay slot.
  s.pr = pc + 2;
  delay = s.ea = pc + sext12(op) * 2 + 2;
  icount -= 1;
  NEXT;
L_BRAF:
  delay = s.ea = pc + r[N] + 2;
  icount -= 1;
  NEXT;
L_BSRF:
  s.pr = pc + 2;
  delay = s.ea = pc + r[N] + 2;
  icount -= 1;
  NEXT;
L_JMP:
  // The target is read now, so a slot that changes the register no longer affects the jump. The
  // same holds for PR in RTS.
  delay = s.ea = r[N];
  NEXT;
L_JSR:
  s.pr = pc + 2;
  delay = s.ea = r[N];
  icount -= 1;
  NEXT;
L_RTS:
  delay = s.ea = s.pr;
  icount -= 1;
  NEXT;
L_RTE:
  // op_rte() leaves the target in m_delay, which only the pc-aware form reads back. The pending
  // branch also holds off interrupts until the slot has run.
  CALL_OUT_WITH_PC(op_rte());
  NEXT;

// Exceptions, power and cache.
L_TRAPA:
  // The handler moves pc straight to the exception vector, so the local pc has to be reloaded.
  CALL_OUT_WITH_PC(op_trapa(op & 0xFF));
  NEXT;
L_SLEEP:
  // Mode 2 releases the processor: the SLEEP completes and pc goes on. In any other mode pc steps
  // back so that the same SLEEP is fetched again.
  if (s.sleep_mode == 2) {
    s.sleep_mode = 0;
  } else {
    pc -= 2;
    const bool asleep = s.sleep_mode == 1;
    if (s.sleep_mode == 0) s.sleep_mode = 1;
    // With no acceptable request, nothing in the slice can wake the processor: every pass would
    // fetch this SLEEP again and charge its 3 cycles until the slice runs out. Those passes are
    // charged at once, so that the slice ends exactly where it would have, at no host cost. Like
    // an idle-loop sleep's, the cycles of every pass after the first are asleep, not run: they
    // count as neither native nor interpreted, whichever executor ran the first pass.
    if constexpr (kMode != Mode::kOpcode) {
      // The second test makes sure that the next fetch really is this SLEEP. In a delay slot pc
      // comes from the branch target, and the shortcut would then skip other instructions.
      if (!test_irq && (pc & 0x1FFFFFFFu) == fetched_at) {
        // Counts the passes after this one that would still start with cycles left. With icount 10
        // that is 3, leaving 1; this pass's own 3 cycles then end the slice at -2, just as 10, 7,
        // 4, 1, -2 would.
        const int32_t passes = (icount - 1) / 3;
        icount -= 3 * passes;
        cut_cycles_ += 3 * passes;
        // If the processor was already asleep on entry, this pass is no real work either, so its
        // step and its 3 cycles are taken out too.
        if (asleep) {
          --steps;
          cut_cycles_ += 3;
        }
      }
    }
  }
  icount -= 2;
  NEXT;
L_LDTLB:
  NEXT;
L_PREFM:
  op_prefm(N);
  NEXT;
L_TODO:
  NEXT;  // operand-cache block operations: no cache to act on
L_ILLEGAL:
  NEXT;
L_dbreak:
  NEXT;

L_LDCSSR:
L_LDCSPC:
L_LDCDBR:
L_LDCMSSR:
L_LDCMSPC:
L_LDCMDBR:
L_LDCRBANK:
L_LDCMRBANK:
L_STCSSR:
L_STCSPC:
L_STCSGR:
L_STCDBR:
L_STCRBANK:
L_STCMSSR:
L_STCMSPC:
L_STCMSGR:
L_STCMDBR:
L_STCMRBANK:
L_LDSFPSCR:
L_LDSFPUL:
L_LDSMFPSCR:
L_LDSMFPUL:
L_STSFPSCR:
L_STSFPUL:
L_STSMFPSCR:
L_STSMFPUL:
  // Some of these reach the bus, so the whole group goes through CALL_OUT. run_privileged()
  // charges no cycles of its own, which leaves each at the loop's single cycle.
  CALL_OUT(run_privileged(keys_[op], op));
  NEXT;

// The floating-point keys.
L_FABS:
L_FADD:
L_FCMP_EQ:
L_FCMP_GT:
L_FCNVDS:
L_FCNVSD:
L_FDIV:
L_FIPR:
L_FLDI0:
L_FLDI1:
L_FLDS:
L_FLOAT:
L_FMAC:
L_FMOVFR:
L_FMOVFRMDR:
L_FMOVFRMR:
L_FMOVFRS0:
L_FMOVMRFR:
L_FMOVMRIFR:
L_FMOVS0FR:
L_FMUL:
L_FNEG:
L_FRCHG:
L_FSCHG:
L_FSQRT:
L_FSRRA:
L_FSSCA:
L_FSTS:
L_FSUB:
L_FTRC:
L_FTRV:
  // Moves can access memory, so the state is written out here too. Each costs the loop's single
  // cycle, apart from what a bus handler may take.
  CALL_OUT(run_fpu(keys_[op], op));
  NEXT;
#undef NEXT
#undef FETCH_AND_DISPATCH
#undef DISPATCH
#undef STORE32
#undef STORE16
#undef STORE8
#undef LOAD32
#undef LOAD16
#undef LOAD8
#undef LOAD
#undef LEAVE
#undef CALL_OUT_WITH_PC
#undef CALL_OUT
#undef M
#undef N
}

// Spends the slice in s_.icount on translated code where the lookup finds some and on the
// interpreter elsewhere, and keeps separate counts for both. The last instruction is charged in
// full, so icount can end below 0.
void Sh3Cpu::execute() {
  if (s_.m_cpu_off) {
    s_.icount = 0;
    return;
  }
  uint64_t steps = 0;
  uint64_t cycles = 0;
  // Cycles cut from the slice while native code ran; the rest of the cuts hit interpreted steps.
  const int64_t cut_at_start = cut_cycles_;
  int64_t cut_native = 0;
  if (!lookup_hook_.lookup) {
    // Nothing but the interpreter: every change of icount in the slice is an interpreted step's.
    const int before = s_.icount;
    // interpret() fetches before it looks at icount, so an empty slice must not enter it.
    if (before > 0) steps = interpret<Mode::kRun>(0);
    cycles = static_cast<uint64_t>(before - s_.icount);
  } else {
    while (s_.icount > 0) {
      // A sleeping processor (sleep_mode 1) stays at its SLEEP, which the interpreter passes over
      // for the rest of the slice at once.
      if (s_.m_delay == 0 && s_.sleep_mode != 1) {
        int entry = 0;
        if (NativeFunction fn = lookup_hook_.lookup(lookup_hook_.context, s_.pc, &entry, &s_)) {
          ++native_entries_;
          const int before = s_.icount;
          const int64_t cut_before = cut_cycles_;
          fn(this, &s_, entry);
          const int64_t cut = cut_cycles_ - cut_before;
          cut_native += cut;
          // Cycles cut from the slice during the call lowered icount without being run, so they
          // are taken out of the native count.
          native_cycles_ += static_cast<uint64_t>(before - s_.icount - cut);
          continue;
        }
      }
      const int before = s_.icount;
      // Returns at the first change of flow, so that the lookup is tried again at the new pc. At
      // least one instruction runs each time.
      steps += interpret<Mode::kBlock>(0);
      cycles += static_cast<uint64_t>(before - s_.icount);
    }
  }
  interp_steps_ += steps;
  // Removes the cuts that fell into interpreted steps. A first SLEEP pass with icount 10 moves
  // icount by 12 and cuts 9, so 3 cycles count as interpreted.
  interp_cycles_ += cycles - static_cast<uint64_t>(cut_cycles_ - cut_at_start - cut_native);
}

// The step count is dropped and interp_steps_ does not change. Cycles beyond the base one are
// still charged to icount; the base cycle is left to the caller.
void Sh3Cpu::execute_opcode(uint16_t opcode) { interpret<Mode::kOpcode>(opcode); }

}  // namespace vx4k
