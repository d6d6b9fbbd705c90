// The fixed head of every generated module: types, the state and linkage records, the host
// functions it imports and the helpers the fragments use. Every part the host also knows comes
// from the host's own definition: the record declarations from their layout-checked texts, the
// imports from host_calls.def, the status-register bits from the core's constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cpu/sh3_state.h"
#include "recomp/linkage.h"

namespace vx4k {

namespace prelude_detail {

// Generated code is plain C with no standard headers, so these names must come first: the
// declarations added after them can use u8, u32 and bool.
inline constexpr std::string_view kTypes =
    "\n"
    "typedef unsigned char u8; typedef unsigned short u16; typedef unsigned int u32; typedef unsigned long long u64;\n"
    "typedef signed char s8; typedef short s16; typedef int s32; typedef long long s64;\n"
    "typedef u8 uint8_t; typedef u16 uint16_t; typedef u32 uint32_t; typedef u64 uint64_t;\n"
    "typedef s8 int8_t; typedef s16 int16_t; typedef s32 int32_t; typedef s64 int64_t;\n"
    "#define bool _Bool\n"
    "#define true 1\n"
    "#define false 0\n";

// Each module has its own copy of these statics. Its setup function has to fill them before the
// module runs, which install does before linking any entry.
inline constexpr std::string_view kModuleStatics =
    "static struct C_ *C;\n"
    "static u32 ME;\n"
    "void setup(struct C_ *c, u32 me) { C = c; ME = me; }\n";

// The params argument carries its own parentheses: rc_rb, u32 and (void *core, u32 a) become "u32
// rc_rb(void *core, u32 a);".
inline constexpr std::string_view kHostCalls[] = {
#define HOST_CALL(name, ret, params) #ret " " #name #params ";",
#include "recomp/host_calls.def"
#undef HOST_CALL
};

struct NamedValue {
  std::string_view name;
  uint32_t value;
};
inline constexpr NamedValue kStatusBits[] = {
    {"SH_T", SH_T}, {"SH_S", SH_S}, {"SH_I", SH_I}, {"SH_Q", SH_Q}, {"SH_M", SH_M}};
inline constexpr NamedValue kStatusShifts[] = {
    {"T_SHIFT", T_SHIFT}, {"S_SHIFT", S_SHIFT}, {"I_SHIFT", I_SHIFT}, {"Q_SHIFT", Q_SHIFT}, {"M_SHIFT", M_SHIFT}};
// kStatusFlags repeats this mask by hand, so a flag added to SH_FLAGS stops the build here instead
// of leaving modules with an old mask.
static_assert(SH_FLAGS == (SH_M | SH_Q | SH_I | SH_S | SH_T), "the prelude spells SH_FLAGS out");

inline constexpr std::string_view kStatusFlags = "#define SH_FLAGS (SH_M|SH_Q|SH_I|SH_S|SH_T)\n";

// SEXT moves the field's sign bit to bit 31 and shifts back arithmetically: SEXT(0xFE, 8) goes
// through 0xFE000000 to -2. The rotates treat 0 apart because shifting a u32 by 32 is undefined in
// C.
inline constexpr std::string_view kFragmentHelpers =
    "#define REG_N ((opcode >> 8) & 15)\n"
    "#define REG_M ((opcode >> 4) & 15)\n"
    "#define BIT(x, n) (((x) >> (n)) & 1)\n"
    "#define SEXT(v, w) ((s32)((u32)(v) << (32 - (w))) >> (32 - (w)))\n"
    "static u32 rotl_32(u32 v, int s) { s &= 31; return s ? (v << s) | (v >> (32 - s)) : v; }\n"
    "static u32 rotr_32(u32 v, int s) { s &= 31; return s ? (v >> s) | (v << (32 - s)) : v; }\n"
    "#define AM 0x1fffffffu\n";

// The text, assembled at compile time so its size can be checked there.
struct Text {
  // kPrelude is built in a constant expression, so writing past this array is a compile error.
  std::array<char, 2048> chars{};
  std::size_t size = 0;

  constexpr void add(std::string_view s) {
    for (char c : s) chars[size++] = c;
  }
  // Writes leading zeros too, so 1 becomes 0x00000001.
  constexpr void add_hex8(uint32_t v) {
    add("0x");
    for (int shift = 28; shift >= 0; shift -= 4) chars[size++] = "0123456789abcdef"[(v >> shift) & 15];
  }
  // Recursion puts the higher digits first: 28 writes 2, then 8. Zero still writes one digit.
  constexpr void add_decimal(uint32_t v) {
    if (v >= 10) add_decimal(v / 10);
    chars[size++] = static_cast<char>('0' + v % 10);
  }
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

// Order matters for declarations, since C needs a type before its use; macros may name later
// macros because they expand only where used.
constexpr Text build() {
  Text t;
  t.add(kTypes);
  t.add(kStateDeclaration);
  t.add(kEntryDeclaration);
  t.add(kLinkageDeclaration);
  t.add(kModuleStatics);
  for (std::size_t i = 0; i < std::size(kHostCalls); ++i) {
    t.add(kHostCalls[i]);
    // Lines end after indexes 2, 5, 8 and so on.
    t.add(i % 3 == 2 ? "\n" : " ");
  }
  for (const NamedValue& bit : kStatusBits) {
    t.add("#define ");
    t.add(bit.name);
    t.add(" ");
    t.add_hex8(bit.value);
    t.add("\n");
  }
  t.add(kStatusFlags);
  for (const NamedValue& shift : kStatusShifts) {
    t.add("#define ");
    t.add(shift.name);
    t.add(" ");
    t.add_decimal(shift.value);
    t.add("\n");
  }
  t.add(kFragmentHelpers);
  return t;
}

inline constexpr Text kPrelude = build();

}  // namespace prelude_detail

inline constexpr std::size_t kPreludeSize = prelude_detail::kPrelude.size;
// A change to any piece, including the shared declarations, has to update this number.
static_assert(kPreludeSize == 1913, "the module prelude is a fixed text of 1,913 characters");
// A multiple of three also ends the last declaration with a newline, and the #define after it must
// begin a line.
static_assert(std::size(prelude_detail::kHostCalls) % 3 == 0, "the prelude declares the host calls three to a line");

// The whole prelude.
inline const std::string& module_prelude() {
  // Built at the first call; the returned reference stays valid until static destruction.
  static const std::string text(prelude_detail::kPrelude.view());
  return text;
}

}  // namespace vx4k
