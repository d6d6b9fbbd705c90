// Opcode decoding shared by the interpreter, the translator and the disassembler: every one of the
// 65,536 opcodes maps to exactly one instruction key, with its operands in the order the key's
// source template names them. The tables are built from the bit patterns of sh3_keys.def, so all
// three readers can never disagree about a key.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx4k {

// How a key's operands are laid out in the decode table (the values come from the encoding).
enum class OperandForm : uint8_t {
  kNone,     // no operand
  kOpcode,   // the whole opcode
  kN,        // n
  kM,        // m
  kMN,       // m, n
  kImm,      // i
  kDisp,     // d
  kImmN,     // i, n
  kDispN,    // d, n
  kMDisp,    // m, d
  kMDispN,   // m, d, n
};

// Where a branch goes.
enum class Branch : uint8_t {
  kNone,      // no branch of its own
  kRel,       // to pc + 4 + disp * 2
  kCondRel,   // the same when T says so
  kCallRel,   // the same, keeping the return address in PR
  kReg,       // to a register's value
  kCallReg,   // the same, keeping the return address in PR
};

enum class Key : uint8_t {
#define X(key, form, untranslatable, branch, slot, ends, encoding, syntax) key,
#define ALSO(key, encoding, syntax)
#include "cpu/sh3_keys.def"
#undef ALSO
#undef X
};

inline constexpr int kKeyCount = 209;

struct KeyInfo {
  std::string_view name;
  OperandForm form;
  bool untranslatable;
  Branch branch;
  bool delay_slot;  // the instruction after it runs before the branch takes effect
  bool ends_block;  // straight-line code does not go on after it (or after its slot)
};

inline constexpr std::array<KeyInfo, kKeyCount> kKeyInfo{{
#define X(key, form, untranslatable, branch, slot, ends, encoding, syntax) \
  {#key, OperandForm::form, untranslatable != 0, Branch::branch, slot != 0, ends != 0},
#define ALSO(key, encoding, syntax)
#include "cpu/sh3_keys.def"
#undef ALSO
#undef X
}};

struct Encoding {
  Key key;
  std::string_view pattern;  // 16 characters, bit 15 first; empty for ILLEGAL
  std::string_view syntax;
};

inline constexpr Encoding kEncodings[] = {
#define X(key, form, untranslatable, branch, slot, ends, encoding, syntax) {Key::key, encoding, syntax},
#define ALSO(key, encoding, syntax) {Key::key, encoding, syntax},
#include "cpu/sh3_keys.def"
#undef ALSO
#undef X
};
inline constexpr int kEncodingCount = static_cast<int>(std::size(kEncodings));

namespace decode_detail {

constexpr bool is_fixed(char c) { return c == '0' || c == '1'; }

constexpr bool valid_pattern(std::string_view p) {
  if (p.empty()) return true;
  if (p.size() != 16) return false;
  for (char c : p)
    if (std::string_view("01nmidbx").find(c) == std::string_view::npos) return false;
  return true;
}

// Two patterns share an opcode unless some bit is fixed to different values in them.
constexpr bool overlap(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  for (std::size_t i = 0; i < 16; ++i)
    if (is_fixed(a[i]) && is_fixed(b[i]) && a[i] != b[i]) return false;
  return true;
}

// Index of the first encoding that shares an opcode with an earlier one, or -1.
constexpr int first_overlap() {
  for (int i = 0; i < kEncodingCount; ++i)
    for (int j = 0; j < i; ++j)
      if (overlap(kEncodings[i].pattern, kEncodings[j].pattern)) return i;
  return -1;
}

// Every field the syntax prints is a field of the pattern.
constexpr bool syntax_fits(const Encoding& e) {
  const std::string_view s = e.syntax;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (++i == s.size()) return false;
    if ((s[i] >= '2' && s[i] <= '9') || s[i] == 's' || s[i] == 'x')
      if (++i == s.size()) return false;
    const char c = s[i];
    const char field = (c == 't' || c == 'w' || c == 'l') ? 'd' : c;
    if (c == 'o') continue;
    if (std::string_view("nmidb").find(field) == std::string_view::npos) return false;
    if (e.pattern.find(field) == std::string_view::npos) return false;
  }
  return true;
}

constexpr bool all_valid() {
  for (const Encoding& e : kEncodings)
    if (!valid_pattern(e.pattern) || !syntax_fits(e) || (e.pattern.empty() != (e.key == Key::ILLEGAL))) return false;
  return true;
}

}  // namespace decode_detail

static_assert(decode_detail::all_valid(), "an encoding or its syntax in sh3_keys.def is malformed");
static_assert(decode_detail::first_overlap() == -1, "two encodings in sh3_keys.def claim the same opcode");

struct DecodeEntry {
  int16_t template_index;  // index into the key table; negative only before the table is built
  int16_t operand_count;
  uint32_t operands[3];
};

// The key of one opcode, found by matching the encodings one by one (the tables are built by
// enumerating them instead; both must agree).
Key decode_key(uint16_t opcode);

// The decode entry of one opcode, computed directly.
DecodeEntry decode_entry(uint16_t opcode);

// Placeholder names of a key's operands, in table order ("n", "m", "i", "d" or "opcode").
std::array<std::string_view, 3> operand_names(Key key, int* count);

// The process-wide table of 65,536 entries, built on first use.
const std::array<DecodeEntry, 65536>& decode_table();

// The process-wide opcode-to-key table the interpreter dispatches through.
const std::array<Key, 65536>& key_table();

// The encoding (index into kEncodings) each opcode matches.
const std::array<uint8_t, 65536>& encoding_table();

// The instruction as text, such as "mov.l @(8,r2),r4" or "bra 0x0C001234"; `pc` is the
// instruction's own address, from which pc-relative targets are computed.
std::string disassemble(uint16_t opcode, uint32_t pc);

// The sign-extended displacement field of a pc-relative branch (8 or 12 bits, unscaled).
int32_t relative_displacement(uint16_t opcode);

inline std::string_view key_name(Key key) { return kKeyInfo[static_cast<int>(key)].name; }

inline const KeyInfo& key_info(uint16_t opcode) { return kKeyInfo[static_cast<int>(key_table()[opcode])]; }

constexpr bool is_relative(Branch b) { return b == Branch::kRel || b == Branch::kCondRel || b == Branch::kCallRel; }

}  // namespace vx4k
