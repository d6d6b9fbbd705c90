// The opcode-to-key mapping: every key reachable, operands in template order, ignored bits, and
// the disassembly read from the same encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "cpu/sh3_decode.h"

namespace vx4k {
namespace {

// The strict comparison rules out duplicate names as well as misplaced ones. Lower-case "dbreak"
// sorts after the upper-case names in ASCII, which is why it must be the last key.
TEST(DecodeTest, KeysAreInTemplateOrder) {
  for (int i = 1; i < kKeyCount; ++i)
    EXPECT_LT(kKeyInfo[i - 1].name, kKeyInfo[i].name) << kKeyInfo[i].name;
  EXPECT_EQ(kKeyInfo.back().name, "dbreak");
  EXPECT_EQ(std::count_if(kKeyInfo.begin(), kKeyInfo.end(), [](const KeyInfo& k) { return k.untranslatable; }), 67);
}

// The assertion on a negative index stops at the first opcode without a key. The set then holds
// one element per distinct index, so its size equals kKeyCount only if no key is left without an
// opcode.
TEST(DecodeTest, EveryKeyIsReachedAndEveryOpcodeDecoded) {
  std::set<int> seen;
  const auto& table = decode_table();
  for (uint32_t op = 0; op < 65536; ++op) {
    ASSERT_GE(table[op].template_index, 0) << op;
    seen.insert(table[op].template_index);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kKeyCount));
}

// A digest of every entry (key, operand count, operands) of the table as the hand-written decoder
// produced it before the table was built from bit patterns; any change to a pattern, a field or
// an operand order shows up here.
TEST(DecodeTest, PatternsReproduceThePinnedTable) {
  uint64_t digest = 14695981039346656037ull;  // FNV-1a over the little-endian bytes
  // Takes a value apart by shifting, low byte first, so the digest does not depend on the host's
  // byte order.
  auto mix = [&digest](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      digest ^= (v >> (8 * i)) & 0xFF;
      digest *= 1099511628211ull;
    }
  };
  const auto& table = decode_table();
  for (uint32_t op = 0; op < 65536; ++op) {
    mix(static_cast<uint32_t>(table[op].template_index));
    mix(static_cast<uint32_t>(table[op].operand_count));
    // Mixes in just the operands in use, so leftovers in unused slots cannot change the digest.
    // The count goes in first, which keeps an operand that moves to the next entry from going
    // unnoticed.
    for (int i = 0; i < table[op].operand_count; ++i) mix(table[op].operands[i]);
  }
  EXPECT_EQ(digest, 0x6E4041E18D58BEFAull);
}

// Holds four lookups together: the table, the direct decoder, the opcode-to-key table and the
// operand names. Operand values are not compared here, only their number.
TEST(DecodeTest, TableAgreesWithDirectDecodeAndKeyTable) {
  const auto& table = decode_table();
  const auto& keys = key_table();
  for (uint32_t op = 0; op < 65536; ++op) {
    const DecodeEntry e = decode_entry(static_cast<uint16_t>(op));
    ASSERT_EQ(table[op].template_index, e.template_index);
    ASSERT_EQ(table[op].operand_count, e.operand_count);
    ASSERT_EQ(static_cast<int>(keys[op]), e.template_index);
    int count = 0;
    operand_names(keys[op], &count);
    ASSERT_EQ(count, e.operand_count) << op;
  }
}

struct DecodeCase {
  uint16_t op;
  const char* key;
  std::vector<uint32_t> operands;
};

// Operands are raw fields, neither sign-extended nor scaled: 0x71FF gives 0xFF rather than -1. For
// 0x5A35 the order is m, d, n, so bits 4..7 give 3, bits 0..3 give 5 and bits 8..11 give 10. Keys
// whose single operand is the opcode itself expect the whole word back.
const DecodeCase kCases[] = {
    {0x312C, "ADD", {2, 1}},
    {0x71FF, "ADDI", {0xFF, 1}},
    {0xE37F, "MOVI", {0x7F, 3}},
    {0x9A12, "MOVWI", {0x12, 10}},
    {0xDA12, "MOVLI", {0x12, 10}},
    {0x8035, "MOVBS4", {5, 3}},
    {0x8135, "MOVWS4", {5, 3}},
    {0x8435, "MOVBL4", {3, 5}},
    {0x8535, "MOVWL4", {3, 5}},
    {0x5A35, "MOVLL4", {3, 5, 10}},
    {0x1A35, "MOVLS4", {3, 5, 10}},
    {0xC920, "ANDI", {0x20}},
    {0x89F0, "BT", {0xF0}},
    {0xAFFF, "BRA", {0xFFF}},
    {0xB123, "BSR", {0x123}},
    {0xC710, "MOVA", {0x10}},
    {0xC320, "TRAPA", {0x20}},
    {0x4A1E, "LDCGBR", {10}},
    {0x4A2B, "JMP", {10}},
    {0x0A23, "BRAF", {10}},
    {0x4A11, "CMPPZ", {10}},
    {0x0A29, "MOVT", {10}},
    {0x4A0C, "SHAD", {0x4A0C}},
    {0x4A0D, "SHLD", {0x4A0D}},
    {0x0048, "CLRS", {0x0048}},
    {0x0058, "SETS", {0x0058}},
    {0x0AC3, "MOVCAL", {0x0AC3}},
    {0x4A0E, "LDCSR", {0x4A0E}},
    {0x0038, "LDTLB", {0x0038}},
    {0xF12D, "FLOAT", {0xF12D}},
    {0x0028, "CLRMAC", {}},
    {0x002B, "RTE", {}},
    {0x001B, "SLEEP", {}},
    {0xFBFD, "FRCHG", {}},
    {0xF3FD, "FSCHG", {}},
    {0x0000, "ILLEGAL", {}},
    {0xFFFF, "dbreak", {0xFFFF}},
    {0xF7FD, "dbreak", {0xF7FD}},
    {0xF1FD, "FTRV", {0xF1FD}},
    {0xF4FD, "FSSCA", {0xF4FD}},
    {0x0093, "TODO", {0x0093}},  // the key of the operand-cache block operations
    {0x0A83, "PREFM", {0x0A83}},
    {0x0AB2, "STCRBANK", {0x0AB2}},
    {0x4AF6, "LDCMDBR", {0x4AF6}},
    {0x0AFA, "STCDBR", {0x0AFA}},
    {0x0A3A, "STCSGR", {0x0A3A}},
    {0x4A32, "STCMSGR", {0x4A32}},
};

TEST(DecodeTest, OperandsInTemplateOrder) {
  for (const DecodeCase& c : kCases) {
    const DecodeEntry e = decode_table()[c.op];
    EXPECT_EQ(key_name(static_cast<Key>(e.template_index)), c.key) << std::hex << c.op;
    // Stops on a wrong count, so the loop below never compares operand slots the entry does not
    // use.
    ASSERT_EQ(e.operand_count, static_cast<int16_t>(c.operands.size())) << std::hex << c.op;
    for (std::size_t i = 0; i < c.operands.size(); ++i) EXPECT_EQ(e.operands[i], c.operands[i]) << std::hex << c.op;
  }
}

// The names run parallel to the operand values of an entry. JSR calls its register m although the
// field sits in bits 8..11, where most other keys have n.
TEST(DecodeTest, OperandNamesFollowTheTemplateOrders) {
  const std::pair<Key, std::vector<std::string>> cases[] = {
      {Key::ADD, {"m", "n"}},        {Key::ADDI, {"i", "n"}},        {Key::MOVWI, {"d", "n"}},
      {Key::MOVBS4, {"d", "n"}},     {Key::MOVBL4, {"m", "d"}},      {Key::MOVLL4, {"m", "d", "n"}},
      {Key::TRAPA, {"i"}},           {Key::BT, {"d"}},               {Key::JSR, {"m"}},
      {Key::DT, {"n"}},              {Key::SHAD, {"opcode"}},        {Key::NOP, {}},
  };
  for (const auto& [key, names] : cases) {
    int count = 0;
    const auto got = operand_names(key, &count);
    ASSERT_EQ(count, static_cast<int>(names.size())) << key_name(key);
    for (int i = 0; i < count; ++i) EXPECT_EQ(got[i], names[i]) << key_name(key);
  }
}

TEST(DecodeTest, IgnoredBitsDecodeToTheSameKey) {
  const auto& keys = key_table();
  // Group 0 keys that ignore bits 6..7 (and bits 8..11 where no register is named).
  for (uint16_t base : {0x0009, 0x000B, 0x001B, 0x002B, 0x0019})
    for (uint16_t extra : {0x0040, 0x0080, 0x00C0, 0x0F00}) EXPECT_EQ(keys[base], keys[base | extra]) << std::hex << base;
  EXPECT_EQ(keys[0x0029], keys[0x00E9]);  // MOVT
  // Keys that ignore bit 7.
  for (uint16_t base : {0x0008, 0x0018, 0x0028, 0x0038, 0x0048, 0x0058, 0x000A, 0x001A, 0x002A, 0x003A, 0x007A,
                        0x006A, 0x005A})
    EXPECT_EQ(keys[base], keys[base | 0x80]) << std::hex << base;
  // Group 4 single-register keys ignore bits 6..7.
  for (uint16_t low : {0x00, 0x01, 0x04, 0x05, 0x08, 0x09, 0x10, 0x11, 0x15, 0x18, 0x19, 0x1B, 0x20, 0x21, 0x24, 0x25,
                       0x28, 0x29, 0x0B, 0x2B})
    for (uint16_t extra : {0x40, 0x80, 0xC0}) EXPECT_EQ(keys[0x4300 | low], keys[0x4300 | low | extra]) << std::hex << low;
  // Ignoring bits 6..7 must not spread to bits 4..5: low byte 0x10 is DT and 0x20 is SHAL, but
  // 0x30 has no key.
  EXPECT_EQ(keys[0x4330], Key::ILLEGAL);
}

TEST(DisassemblyTest, ReadsTheEncodingsFields) {
  struct Row {
    uint16_t op;
    uint32_t pc;
    const char* text;
  };
  // Branch targets count from pc + 4: 0xA119 at 0x0C000FFE adds 0x119 * 2 = 0x232 and gives
  // 0x0C001234. A long literal first rounds pc down to a multiple of 4, a word literal does not,
  // so 0xD001 and 0x9001 at 0x0C001002 both reach 0x0C001008, by 4 + 1 * 4 from 0x0C001000 and by
  // 4 + 1 * 2 from pc. Rows that do not depend on the address pass 0.
  const Row rows[] = {
      {0x313C, 0, "add r3,r1"},
      {0x71FF, 0, "add #-1,r1"},
      {0x5422, 0, "mov.l @(8,r2),r4"},
      {0x8135, 0, "mov.w r0,@(10,r3)"},
      {0xC920, 0, "and #0x20,r0"},
      {0xA119, 0x0C000FFE, "bra 0x0C001234"},
      {0xAFFE, 0x0C001000, "bra 0x0C001000"},
      {0x8BFE, 0x8C001000, "bf 0x8C001000"},
      {0xD001, 0x0C001002, "mov.l @(0x0C001008),r0"},
      {0x9001, 0x0C001002, "mov.w @(0x0C001008),r0"},
      {0x4A2B, 0, "jmp @r10"},
      {0x4AB7, 0, "ldc.l @r10+,r3_bank"},
      {0xC320, 0, "trapa #0x20"},
      {0x00A3, 0, "ocbp @r0"},
      {0xF6ED, 0, "fipr fv8,fv4"},
      {0x000B, 0, "rts"},
      {0x0000, 0, ".word 0x0000"},
      {0xFFFF, 0, ".word 0xFFFF"},
  };
  for (const Row& r : rows) EXPECT_EQ(disassemble(r.op, r.pc), r.text) << std::hex << r.op;
}

}  // namespace
}  // namespace vx4k
