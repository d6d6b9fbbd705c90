// The SH-4 floating-point keys. The board's programs never execute them; they follow the SH-4
// manual closely enough to be useful and never crash, including on NaN and out-of-range input.
#include <cmath>
#include <cstring>

#include "cpu/fatal.h"
#include "cpu/sh3.h"

namespace vx4k {
namespace {

// PR selects double-precision arithmetic, SZ makes moves transfer register pairs, and FR selects
// which bank is in front.
constexpr uint32_t kFpscrPr = 1u << 19;
constexpr uint32_t kFpscrSz = 1u << 20;
constexpr uint32_t kFpscrFr = 1u << 21;

float as_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// A double lies in an even/odd register pair with its high word in the even one: n = 2 reads
// bank[2] as the high half and bank[3] as the low half. Bit 0 of n is ignored.
double get_double(const uint32_t* bank, int n) {
  const uint64_t bits = (uint64_t{bank[n & 14]} << 32) | bank[(n & 14) + 1];
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

void set_double(uint32_t* bank, int n, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  bank[n & 14] = static_cast<uint32_t>(bits >> 32);
  bank[(n & 14) + 1] = static_cast<uint32_t>(bits);
}

// Truncation to a signed 32-bit integer, saturating as the hardware does.
uint32_t truncate_to_int(double v) {
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it,
  // so it has to be caught first.
  if (std::isnan(v)) return 0x80000000u;
  if (v >= 2147483647.0) return 0x7FFFFFFFu;
  if (v <= -2147483648.0) return 0x80000000u;
  // The value is now strictly inside the int32_t range, so the cast is defined and drops the
  // fraction: -1.9 becomes -1.
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

}  // namespace

void Sh3Cpu::write_fpscr(uint32_t value) {
  value &= 0x003FFFFFu;
  // The two banks are physically swapped, so m_fr is the front bank whatever FR says. The
  // comparison needs the old m_fpscr and must come before the assignment.
  if ((value ^ s_.m_fpscr) & kFpscrFr)
    for (int i = 0; i < 16; ++i) std::swap(s_.m_fr[i], s_.m_xf[i]);
  s_.m_fpscr = value;
  // These copies are what run_fpu() tests. Every change of FPSCR has to come through here, or they
  // and the bank order would no longer match the register.
  s_.m_fpu_pr = (value & kFpscrPr) ? 1 : 0;
  s_.m_fpu_sz = (value & kFpscrSz) ? 1 : 0;
}

void Sh3Cpu::run_fpu(Key key, uint16_t op) {
  const int n = (op >> 8) & 15;
  const int m = (op >> 4) & 15;
  uint32_t* const fr = s_.m_fr;
  uint32_t* const r = s_.r;
  const bool pr = s_.m_fpu_pr != 0;
  const bool sz = s_.m_fpu_sz != 0;
  auto set_t = [this](bool t) { s_.sr = (s_.sr & ~SH_T) | (t ? SH_T : 0); };
  // In pair mode bit 0 of a register number selects the other bank (XDn instead of DRn).
  auto pair_bank = [this](int reg) { return (reg & 1) ? s_.m_xf : s_.m_fr; };
  // In pair mode the word at the lower address goes to the even register, the high half of a
  // double. Otherwise one word goes to fr[reg].
  auto load = [&](uint32_t address, int reg) {
    if (sz) {
      uint32_t* bank = pair_bank(reg);
      bank[reg & 14] = rl(address);
      bank[(reg & 14) + 1] = rl(address + 4);
    } else {
      fr[reg] = rl(address);
    }
  };
  auto store = [&](uint32_t address, int reg) {
    if (sz) {
      const uint32_t* bank = pair_bank(reg);
      wl(address, bank[reg & 14]);
      wl(address + 4, bank[(reg & 14) + 1]);
    } else {
      wl(address, fr[reg]);
    }
  };
  // The lambdas take doubles, so single operands are widened, computed in double and rounded when
  // cast back to float.
  auto arith = [&](auto f) {
    if (pr)
      set_double(fr, n, f(get_double(fr, n), get_double(fr, m)));
    else
      fr[n] = float_bits(static_cast<float>(f(as_float(fr[n]), as_float(fr[m]))));
  };
  const uint32_t step = sz ? 8 : 4;
  switch (key) {
    case Key::FADD: arith([](double a, double b) { return a + b; }); break;
    case Key::FSUB: arith([](double a, double b) { return a - b; }); break;
    case Key::FMUL: arith([](double a, double b) { return a * b; }); break;
    case Key::FDIV: arith([](double a, double b) { return a / b; }); break;
    case Key::FCMP_EQ:
      // Ordinary C++ comparisons: with a NaN operand both FCMP_EQ and FCMP_GT clear T.
      set_t(pr ? get_double(fr, n) == get_double(fr, m) : as_float(fr[n]) == as_float(fr[m]));
      break;
    case Key::FCMP_GT:
      set_t(pr ? get_double(fr, n) > get_double(fr, m) : as_float(fr[n]) > as_float(fr[m]));
      break;
    case Key::FMOVS0FR: load(s_.ea = r[0] + r[m], n); break;
    case Key::FMOVFRS0: store(s_.ea = r[0] + r[n], m); break;
    case Key::FMOVMRFR: load(s_.ea = r[m], n); break;
    case Key::FMOVMRIFR:
      load(s_.ea = r[m], n);
      // The register moves by 4, or by 8 in pair mode, and only after the load has used the old
      // address.
      r[m] += step;
      break;
    case Key::FMOVFRMR: store(s_.ea = r[n], m); break;
    case Key::FMOVFRMDR:
      // The register is lowered first, so the store goes to the new address.
      r[n] -= step;
      store(s_.ea = r[n], m);
      break;
    case Key::FMOVFR:
      if (sz) {
        // Each side picks its bank separately: m = 1 and n = 2 copies the pair at m_xf[0] to the
        // one at m_fr[2].
        const uint32_t* from = pair_bank(m);
        uint32_t* to = pair_bank(n);
        const uint32_t hi = from[m & 14], lo = from[(m & 14) + 1];
        to[n & 14] = hi;
        to[(n & 14) + 1] = lo;
      } else {
        fr[n] = fr[m];
      }
      break;
    case Key::FMAC:
      fr[n] = float_bits(as_float(fr[0]) * as_float(fr[m]) + as_float(fr[n]));
      break;
    case Key::FSTS: fr[n] = s_.m_fpul; break;
    case Key::FLDS: s_.m_fpul = fr[n]; break;
    case Key::FLOAT:
      if (pr) {
        if (n & 1) core_fatal("SH-4: FLOAT opcode used with n %d", n);
        set_double(fr, n, static_cast<double>(static_cast<int32_t>(s_.m_fpul)));
      } else {
        fr[n] = float_bits(static_cast<float>(static_cast<int32_t>(s_.m_fpul)));
      }
      break;
    case Key::FTRC:
      if (pr) {
        if (n & 1) core_fatal("SH-4: FTRC opcode used with n %d", n);
        s_.m_fpul = truncate_to_int(get_double(fr, n));
      } else {
        s_.m_fpul = truncate_to_int(as_float(fr[n]));
      }
      break;
    // A double's sign is bit 31 of its high word, so only the even register of the pair changes.
    // FABS works the same way.
    case Key::FNEG: fr[pr ? (n & 14) : n] ^= 0x80000000u; break;
    case Key::FABS: fr[pr ? (n & 14) : n] &= 0x7FFFFFFFu; break;
    case Key::FSQRT:
      if (pr)
        set_double(fr, n, std::sqrt(get_double(fr, n)));
      else
        fr[n] = float_bits(std::sqrt(as_float(fr[n])));
      break;
    case Key::FSRRA: fr[n] = float_bits(1.0f / std::sqrt(as_float(fr[n]))); break;
    case Key::FLDI0: fr[n] = 0x00000000u; break;
    case Key::FLDI1: fr[n] = 0x3F800000u; break;
    case Key::FCNVSD: set_double(fr, n, as_float(s_.m_fpul)); break;
    case Key::FCNVDS: s_.m_fpul = float_bits(static_cast<float>(get_double(fr, n))); break;
    // Both vector numbers share the n field, the destination in its upper two bits. n = 6
    // multiplies fr[4..7] by fr[8..11] and puts the sum in fr[7].
    case Key::FIPR: {
      const int vn = n & 12;
      const int vm = (n & 3) << 2;
      float sum = 0;
      for (int i = 0; i < 4; ++i) sum += as_float(fr[vn + i]) * as_float(fr[vm + i]);
      fr[vn + 3] = float_bits(sum);
      break;
    }
    case Key::FSSCA: {
      // FPUL holds the angle as a 16.16 fraction of a full turn.
      const double angle = static_cast<double>(s_.m_fpul & 0xFFFF) * (2.0 * 3.14159265358979323846 / 65536.0);
      // Sine goes to the even register and cosine to the odd one. An FPUL of 0x4000 is a quarter
      // turn, giving a sine of 1; the upper half, whole turns, is dropped.
      fr[n & 14] = float_bits(static_cast<float>(std::sin(angle)));
      fr[(n & 14) + 1] = float_bits(static_cast<float>(std::cos(angle)));
      break;
    }
    case Key::FTRV: {
      const int vn = n & 12;
      float v[4], out[4];
      for (int i = 0; i < 4; ++i) v[i] = as_float(fr[vn + i]);
      for (int row = 0; row < 4; ++row) {
        // The matrix in m_xf is stored by columns, so element (row, col) is at col * 4 + row. The
        // input was copied to v, so writing the result over the same registers is harmless.
        out[row] = 0;
        for (int col = 0; col < 4; ++col) out[row] += as_float(s_.m_xf[col * 4 + row]) * v[col];
      }
      for (int i = 0; i < 4; ++i) fr[vn + i] = float_bits(out[i]);
      break;
    }
    // Toggling through write_fpscr() keeps m_fpu_sz current, and for FRCHG it also performs the
    // bank swap.
    case Key::FSCHG: write_fpscr(s_.m_fpscr ^ kFpscrSz); break;
    case Key::FRCHG: write_fpscr(s_.m_fpscr ^ kFpscrFr); break;
    default: break;
  }
}

}  // namespace vx4k
