// The fixed head of every generated module: types, the state and linkage records, the host
// functions it imports and the helpers the fragments use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cpu/sh3_state.h"

namespace vx4k {

// Everything before the state record declaration, which comes from the core's own copy.
inline constexpr std::string_view kPreludeHead =
    "\n"
    "typedef unsigned char u8; typedef unsigned short u16; typedef unsigned int u32; typedef unsigned long long u64;\n"
    "typedef signed char s8; typedef short s16; typedef int s32; typedef long long s64;\n"
    "typedef u8 uint8_t; typedef u16 uint16_t; typedef u32 uint32_t; typedef u64 uint64_t;\n"
    "typedef s8 int8_t; typedef s16 int16_t; typedef s32 int32_t; typedef s64 int64_t;\n"
    "#define bool _Bool\n"
    "#define true 1\n"
    "#define false 0\n";

// Everything after it.
inline constexpr std::string_view kPreludeTail =
    "struct E_ { u32 vaddr, module, index; };\n"
    "struct C_ { const u8 *rom; u8 *ram; const u8 *codemap; const u32 *dir; const struct E_ *ents; volatile s32 exit_req; };\n"
    "static struct C_ *C;\n"
    "static u32 ME;\n"
    "void setup(struct C_ *c, u32 me) { C = c; ME = me; }\n"
    "u32 rc_rb(void *, u32); u32 rc_rw(void *, u32); u32 rc_rl(void *, u32);\n"
    "void rc_wb(void *, u32, u32); void rc_ww(void *, u32, u32); void rc_wl(void *, u32, u32);\n"
    "void rc_exec(void *, u32); void rc_irq(void *); void rc_codew(void *, u32, u32);\n"
    "#define SH_T 0x00000001\n"
    "#define SH_S 0x00000002\n"
    "#define SH_I 0x000000f0\n"
    "#define SH_Q 0x00000100\n"
    "#define SH_M 0x00000200\n"
    "#define SH_FLAGS (SH_M|SH_Q|SH_I|SH_S|SH_T)\n"
    "#define T_SHIFT 0\n"
    "#define S_SHIFT 1\n"
    "#define I_SHIFT 4\n"
    "#define Q_SHIFT 8\n"
    "#define M_SHIFT 9\n"
    "#define REG_N ((opcode >> 8) & 15)\n"
    "#define REG_M ((opcode >> 4) & 15)\n"
    "#define BIT(x, n) (((x) >> (n)) & 1)\n"
    "#define SEXT(v, w) ((s32)((u32)(v) << (32 - (w))) >> (32 - (w)))\n"
    "static u32 rotl_32(u32 v, int s) { s &= 31; return s ? (v << s) | (v >> (32 - s)) : v; }\n"
    "static u32 rotr_32(u32 v, int s) { s &= 31; return s ? (v >> s) | (v << (32 - s)) : v; }\n"
    "#define AM 0x1fffffffu\n";

inline constexpr std::size_t kPreludeSize = kPreludeHead.size() + kStateDeclaration.size() + kPreludeTail.size();
static_assert(kPreludeSize == 1913, "the module prelude is a fixed text of 1,913 characters");

// The whole prelude.
inline const std::string& module_prelude() {
  static const std::string text = std::string(kPreludeHead) + std::string(kStateDeclaration) + std::string(kPreludeTail);
  return text;
}

}  // namespace vx4k
