/*
 * Turns the bit patterns of kEncodings into answers about single opcodes: which encoding and key
 * an opcode has, what its operand fields hold, and how it reads as text. encoding_table() is the
 * root: decode_table() and key_table() are filled from it, and relative_displacement() and
 * disassemble() look their pattern up in it. decode_key() and decode_entry() reach the same result
 * by a linear search and touch no table. All of them cut operand values out of the opcode with
 * field(), which goes by the letters of the pattern. The tables are built on first use and
 * constant afterwards.
 */
#include "cpu/sh3_decode.h"

#include <cstdio>
#include <initializer_list>

namespace vx4k {
namespace {

static_assert(kEncodingCount <= 256, "encoding_table() holds encoding numbers in bytes");

// The fixed bits of a pattern as a mask and the value they must have.
struct Fixed {
  uint16_t mask = 0;
  uint16_t value = 0;
};

// For "0011nnnnmmmm1100" this gives mask 0xF00F and value 0x300C. An empty pattern gives mask 0
// and value 0, which would match every opcode, so callers have to test for empty themselves.
constexpr Fixed fixed_bits(std::string_view pattern) {
  Fixed f;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const uint16_t bit = static_cast<uint16_t>(0x8000u >> i);
    if (pattern[i] == '0' || pattern[i] == '1') f.mask |= bit;
    if (pattern[i] == '1') f.value |= bit;
  }
  return f;
}

// The bits of `op` where the pattern has `letter`, most significant first.
uint32_t field(uint16_t op, std::string_view pattern, char letter, int* width = nullptr) {
  uint32_t v = 0;
  int bits = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != letter) continue;
    // With "0111nnnniiiiiiii" and opcode 0x7512, 'n' yields 5 and 'i' yields 0x12. A letter the
    // pattern lacks yields value 0 and width 0.
    v = (v << 1) | ((op >> (15 - i)) & 1u);
    ++bits;
  }
  if (width) *width = bits;
  return v;
}

// Moves the field's top bit to bit 31 and shifts back arithmetically: 0xFE with 8 bits becomes -2.
// `bits` must be 1 to 32, because a shift by 32 is undefined.
int32_t sign_extend(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

// The header's checks tie the empty pattern to ILLEGAL, so no match can produce this entry; it is
// the fallback for opcodes that no pattern claims.
constexpr int illegal_encoding() {
  for (int i = 0; i < kEncodingCount; ++i)
    if (kEncodings[i].key == Key::ILLEGAL) return i;
  return -1;
}

// The patterns are disjoint, so the first match is the only one and the order of kEncodings has no
// influence.
int find_encoding(uint16_t op) {
  for (int i = 0; i < kEncodingCount; ++i) {
    const Encoding& e = kEncodings[i];
    const Fixed f = fixed_bits(e.pattern);
    if (!e.pattern.empty() && (op & f.mask) == f.value) return i;
  }
  return illegal_encoding();
}

// Each one-letter operand name doubles as the pattern letter to extract. For a kMN key with
// pattern "0011nnnnmmmm1100", opcode 0x332C gives the operands {2, 3}: m first, then n.
DecodeEntry entry_for(int encoding, uint16_t op) {
  const Encoding& e = kEncodings[encoding];
  DecodeEntry d{static_cast<int16_t>(e.key), 0, {0, 0, 0}};
  int count = 0;
  const auto names = operand_names(e.key, &count);
  for (int i = 0; i < count; ++i)
    d.operands[d.operand_count++] = names[i] == "opcode" ? op : field(op, e.pattern, names[i][0]);
  return d;
}

}  // namespace

Key decode_key(uint16_t op) { return kEncodings[find_encoding(op)].key; }

DecodeEntry decode_entry(uint16_t op) { return entry_for(find_encoding(op), op); }

// The order set here is the order of DecodeEntry::operands. Names past *count stay empty.
std::array<std::string_view, 3> operand_names(Key key, int* count) {
  std::array<std::string_view, 3> names{};
  int c = 0;
  auto set = [&](std::initializer_list<std::string_view> list) {
    for (std::string_view s : list) names[c++] = s;
  };
  switch (kKeyInfo[static_cast<int>(key)].form) {
    case OperandForm::kNone: break;
    case OperandForm::kOpcode: set({"opcode"}); break;
    case OperandForm::kN: set({"n"}); break;
    case OperandForm::kM: set({"m"}); break;
    case OperandForm::kMN: set({"m", "n"}); break;
    case OperandForm::kImm: set({"i"}); break;
    case OperandForm::kDisp: set({"d"}); break;
    case OperandForm::kImmN: set({"i", "n"}); break;
    case OperandForm::kDispN: set({"d", "n"}); break;
    case OperandForm::kMDisp: set({"m", "d"}); break;
    case OperandForm::kMDispN: set({"m", "d", "n"}); break;
  }
  *count = c;
  return names;
}

const std::array<uint8_t, 65536>& encoding_table() {
  // Each pattern is enumerated over its free bits; the patterns are disjoint (checked where they
  // are declared), so the order does not matter and every opcode is written at most once.
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t;
    // Filling with ILLEGAL first means that opcodes outside every pattern need no pass of their
    // own.
    t.fill(static_cast<uint8_t>(illegal_encoding()));
    for (int i = 0; i < kEncodingCount; ++i) {
      if (kEncodings[i].pattern.empty()) continue;
      const Fixed f = fixed_bits(kEncodings[i].pattern);
      const uint16_t free = static_cast<uint16_t>(~f.mask);
      uint16_t sub = 0;
      do {
        t[f.value | sub] = static_cast<uint8_t>(i);
        // Steps to the next subset of the free bits: subtracting `free` carries across the fixed
        // positions. With free = 0x0101, sub runs 0x0000, 0x0001, 0x0100, 0x0101 and wraps to 0,
        // which ends the loop. A pattern without free bits is written once.
        sub = static_cast<uint16_t>((sub - free) & free);
      } while (sub != 0);
    }
    return t;
  }();
  return table;
}

const std::array<DecodeEntry, 65536>& decode_table() {
  // Function-local static: built once per process, thread-safe on first use.
  static const std::array<DecodeEntry, 65536> table = [] {
    std::array<DecodeEntry, 65536> t{};
    const auto& encodings = encoding_table();
    for (uint32_t op = 0; op < 65536; ++op) t[op] = entry_for(encodings[op], static_cast<uint16_t>(op));
    return t;
  }();
  return table;
}

// Holds one byte per opcode where a DecodeEntry takes 16, so dispatching by key touches far less
// memory than decode_table() would.
const std::array<Key, 65536>& key_table() {
  static const std::array<Key, 65536> table = [] {
    std::array<Key, 65536> t{};
    const auto& encodings = encoding_table();
    for (uint32_t op = 0; op < 65536; ++op) t[op] = kEncodings[encodings[op]].key;
    return t;
  }();
  return table;
}

int32_t relative_displacement(uint16_t op) {
  int width = 0;
  const uint32_t d = field(op, kEncodings[encoding_table()[op]].pattern, 'd', &width);
  // Opcodes without a 'd' field give 0, which also keeps sign_extend() away from width 0. Any 'd'
  // field is taken as signed, so the result is meaningful for relative branches only: 0xAFFE gives
  // -2.
  return width ? sign_extend(d, width) : 0;
}

std::string disassemble(uint16_t op, uint32_t pc) {
  const Encoding& e = kEncodings[encoding_table()[op]];
  const std::string_view s = e.syntax;
  std::string out;
  char text[16];
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    char modifier = 0;
    // A '%' may be followed by one modifier: a digit scales the field, 's' prints it signed and
    // 'x' in hex. Reading ahead without a length test relies on the compile-time check of every
    // syntax string.
    if ((s[i + 1] >= '2' && s[i + 1] <= '9') || s[i + 1] == 's' || s[i + 1] == 'x') modifier = s[++i];
    const char c = s[++i];
    int width = 0;
    const uint32_t d = field(op, e.pattern, 'd', &width);
    if (c == 't') {
      // For 0xAFFE at 0x1000 the displacement -2 gives 0x1000 + 4 - 4, a branch to itself.
      std::snprintf(text, sizeof text, "0x%08X", pc + 4 + static_cast<uint32_t>(relative_displacement(op)) * 2);
    } else if (c == 'w') {
      std::snprintf(text, sizeof text, "0x%08X", pc + 4 + d * 2);
    } else if (c == 'l') {
      // Longword pc-relative operands count from the instruction's address rounded down to 4, so
      // the same displacement at 0x1000 and 0x1002 names the same address.
      std::snprintf(text, sizeof text, "0x%08X", (pc & ~3u) + 4 + d * 4);
    } else if (c == 'o') {
      std::snprintf(text, sizeof text, "0x%04X", op);
    } else {
      const uint32_t v = field(op, e.pattern, c, &width);
      if (modifier == 's')
        std::snprintf(text, sizeof text, "%d", sign_extend(v, width));
      else if (modifier == 'x')
        std::snprintf(text, sizeof text, "0x%02X", v);
      else
        std::snprintf(text, sizeof text, "%u", modifier ? v * static_cast<uint32_t>(modifier - '0') : v);
    }
    out += text;
  }
  return out;
}

}  // namespace vx4k
