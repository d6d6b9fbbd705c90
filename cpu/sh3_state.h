// The SH-3 architectural state record shared by the interpreter and the translated C code.
//
// Generated modules declare the same record from kStateDeclaration below and receive its
// address at run time, so the field list, the types and the natural C layout are a binary
// contract. kStateFields is the one table of expected offsets: the host declaration is checked
// against it here at compile time, and tests/cpu/sh3_state_layout_test.cpp compiles
// kStateDeclaration with TinyCC and checks the result against the same table, so neither side
// can drift unnoticed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx4k {

struct S_ {
  uint32_t pc, pr, sr, mach, macl, r[16], ea;
  uint32_t pending_irq, pending_nmi;
  int32_t irqline;
  uint32_t evec, irqsr, target;
  int internal_irq_level, icount;
  uint8_t sleep_mode;
  uint32_t arg0, arg1, gbr, vbr;
  uint32_t m_delay, m_ppc, m_spc, m_ssr, m_rbnk[2][8], m_sgr, m_fr[16], m_xf[16];
  uint32_t m_cpu_off, m_pending_irq, m_test_irq, m_fpscr, m_fpul, m_dbr;
  int m_frt_input, m_fpu_sz, m_fpu_pr;
};

// The declaration the generated C text carries, byte for byte (u32/s32/u8 are its typedefs).
inline constexpr std::string_view kStateDeclaration =
    "struct S_ {\n"
    "\tu32 pc, pr, sr, mach, macl, r[16], ea;\n"
    "\tu32 pending_irq, pending_nmi; s32 irqline; u32 evec, irqsr, target;\n"
    "\tint internal_irq_level, icount; u8 sleep_mode; u32 arg0, arg1, gbr, vbr;\n"
    "\tu32 m_delay, m_ppc, m_spc, m_ssr, m_rbnk[2][8], m_sgr, m_fr[16], m_xf[16];\n"
    "\tu32 m_cpu_off, m_pending_irq, m_test_irq, m_fpscr, m_fpul, m_dbr;\n"
    "\tint m_frt_input, m_fpu_sz, m_fpu_pr;\n"
    "};\n";

struct StateField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
};

inline constexpr std::size_t kStateSize = 388;

inline constexpr std::array<StateField, 41> kStateFields{{
    {"pc", 0, 4},           {"pr", 4, 4},          {"sr", 8, 4},
    {"mach", 12, 4},        {"macl", 16, 4},       {"r", 20, 64},
    {"ea", 84, 4},          {"pending_irq", 88, 4}, {"pending_nmi", 92, 4},
    {"irqline", 96, 4},     {"evec", 100, 4},      {"irqsr", 104, 4},
    {"target", 108, 4},     {"internal_irq_level", 112, 4},
    {"icount", 116, 4},     {"sleep_mode", 120, 1}, {"arg0", 124, 4},
    {"arg1", 128, 4},       {"gbr", 132, 4},       {"vbr", 136, 4},
    {"m_delay", 140, 4},    {"m_ppc", 144, 4},     {"m_spc", 148, 4},
    {"m_ssr", 152, 4},      {"m_rbnk", 156, 64},   {"m_sgr", 220, 4},
    {"m_fr", 224, 64},      {"m_xf", 288, 64},     {"m_cpu_off", 352, 4},
    {"m_pending_irq", 356, 4}, {"m_test_irq", 360, 4}, {"m_fpscr", 364, 4},
    {"m_fpul", 368, 4},     {"m_dbr", 372, 4},     {"m_frt_input", 376, 4},
    {"m_fpu_sz", 380, 4},   {"m_fpu_pr", 384, 4},
    // Array element strides the generated code indexes with.
    {"r[1]", 24, 4},        {"m_rbnk[1]", 188, 32}, {"m_fr[1]", 228, 4},
    {"m_xf[1]", 292, 4},
}};

constexpr std::size_t state_field_offset(std::string_view name) {
  for (const StateField& f : kStateFields)
    if (f.name == name) return f.offset;
  return SIZE_MAX;
}

constexpr std::size_t state_field_size(std::string_view name) {
  for (const StateField& f : kStateFields)
    if (f.name == name) return f.size;
  return 0;
}

#define VX4K_CHECK_FIELD(expr, key)                                                \
  static_assert(offsetof(S_, expr) == state_field_offset(key), "S_ offset: " key); \
  static_assert(sizeof(S_::expr) == state_field_size(key), "S_ member size: " key);
VX4K_CHECK_FIELD(pc, "pc")
VX4K_CHECK_FIELD(pr, "pr")
VX4K_CHECK_FIELD(sr, "sr")
VX4K_CHECK_FIELD(mach, "mach")
VX4K_CHECK_FIELD(macl, "macl")
VX4K_CHECK_FIELD(r, "r")
VX4K_CHECK_FIELD(ea, "ea")
VX4K_CHECK_FIELD(pending_irq, "pending_irq")
VX4K_CHECK_FIELD(pending_nmi, "pending_nmi")
VX4K_CHECK_FIELD(irqline, "irqline")
VX4K_CHECK_FIELD(evec, "evec")
VX4K_CHECK_FIELD(irqsr, "irqsr")
VX4K_CHECK_FIELD(target, "target")
VX4K_CHECK_FIELD(internal_irq_level, "internal_irq_level")
VX4K_CHECK_FIELD(icount, "icount")
VX4K_CHECK_FIELD(sleep_mode, "sleep_mode")
VX4K_CHECK_FIELD(arg0, "arg0")
VX4K_CHECK_FIELD(arg1, "arg1")
VX4K_CHECK_FIELD(gbr, "gbr")
VX4K_CHECK_FIELD(vbr, "vbr")
VX4K_CHECK_FIELD(m_delay, "m_delay")
VX4K_CHECK_FIELD(m_ppc, "m_ppc")
VX4K_CHECK_FIELD(m_spc, "m_spc")
VX4K_CHECK_FIELD(m_ssr, "m_ssr")
VX4K_CHECK_FIELD(m_rbnk, "m_rbnk")
VX4K_CHECK_FIELD(m_sgr, "m_sgr")
VX4K_CHECK_FIELD(m_fr, "m_fr")
VX4K_CHECK_FIELD(m_xf, "m_xf")
VX4K_CHECK_FIELD(m_cpu_off, "m_cpu_off")
VX4K_CHECK_FIELD(m_pending_irq, "m_pending_irq")
VX4K_CHECK_FIELD(m_test_irq, "m_test_irq")
VX4K_CHECK_FIELD(m_fpscr, "m_fpscr")
VX4K_CHECK_FIELD(m_fpul, "m_fpul")
VX4K_CHECK_FIELD(m_dbr, "m_dbr")
VX4K_CHECK_FIELD(m_frt_input, "m_frt_input")
VX4K_CHECK_FIELD(m_fpu_sz, "m_fpu_sz")
VX4K_CHECK_FIELD(m_fpu_pr, "m_fpu_pr")
VX4K_CHECK_FIELD(r[1], "r[1]")
VX4K_CHECK_FIELD(m_rbnk[1], "m_rbnk[1]")
VX4K_CHECK_FIELD(m_fr[1], "m_fr[1]")
VX4K_CHECK_FIELD(m_xf[1], "m_xf[1]")
#undef VX4K_CHECK_FIELD
static_assert(sizeof(S_) == kStateSize, "S_ must stay 388 bytes");
static_assert(alignof(S_) == 4);

// Status register bits.
inline constexpr uint32_t SH_T = 0x00000001;
inline constexpr uint32_t SH_S = 0x00000002;
inline constexpr uint32_t SH_I = 0x000000F0;
inline constexpr uint32_t SH_Q = 0x00000100;
inline constexpr uint32_t SH_M = 0x00000200;
inline constexpr uint32_t SH_FLAGS = SH_M | SH_Q | SH_I | SH_S | SH_T;
inline constexpr uint32_t SH_BL = 0x10000000;
inline constexpr uint32_t SH_RB = 0x20000000;
inline constexpr uint32_t SH_MD = 0x40000000;
inline constexpr int T_SHIFT = 0;
inline constexpr int S_SHIFT = 1;
inline constexpr int I_SHIFT = 4;
inline constexpr int Q_SHIFT = 8;
inline constexpr int M_SHIFT = 9;

}  // namespace vx4k
