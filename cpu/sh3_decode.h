// Opcode decoding shared by the interpreter and the translator: every one of the 65,536 opcodes
// maps to exactly one instruction key, with its operands in the order the key's source template
// names them. Both executors read the same table, so they can never disagree about a key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vx4k {

// How a key's operands are laid out in the decode table.
enum class OperandForm : uint8_t {
  kNone,     // no operand
  kOpcode,   // the whole opcode
  kN,        // n (bits 8..11)
  kM,        // m (bits 8..11)
  kMN,       // m (bits 4..7), n (bits 8..11)
  kImm,      // i (bits 0..7)
  kDisp,     // d (bits 0..7, or 0..11 for BRA/BSR)
  kImmN,     // i (bits 0..7), n (bits 8..11)
  kDispN,    // d, n: MOVWI/MOVLI d = bits 0..7, n = bits 8..11; MOVBS4/MOVWS4 d = bits 0..3, n = bits 4..7
  kMDisp,    // m (bits 4..7), d (bits 0..3)
  kMDispN,   // m (bits 4..7), d (bits 0..3), n (bits 8..11)
};

enum class Key : uint8_t {
#define X(key, form, untranslatable) key,
#include "cpu/sh3_keys.def"
#undef X
};

inline constexpr int kKeyCount = 209;

struct KeyInfo {
  std::string_view name;
  OperandForm form;
  bool untranslatable;
};

inline constexpr std::array<KeyInfo, kKeyCount> kKeyInfo{{
#define X(key, form, untranslatable) {#key, OperandForm::form, untranslatable != 0},
#include "cpu/sh3_keys.def"
#undef X
}};

struct DecodeEntry {
  int16_t template_index;  // index into the key table; negative only before the table is built
  int16_t operand_count;
  uint32_t operands[3];
};

// The key of one opcode (pure; the tables below are built from it).
Key decode_key(uint16_t opcode);

// The decode entry of one opcode, computed directly.
DecodeEntry decode_entry(uint16_t opcode);

// Placeholder names of a key's operands, in table order ("n", "m", "i", "d" or "opcode").
std::array<std::string_view, 3> operand_names(Key key, int* count);

// The process-wide table of 65,536 entries, built on first use.
const std::array<DecodeEntry, 65536>& decode_table();

// The process-wide opcode-to-key table the interpreter dispatches through.
const std::array<Key, 65536>& key_table();

inline std::string_view key_name(Key key) { return kKeyInfo[static_cast<int>(key)].name; }

}  // namespace vx4k
