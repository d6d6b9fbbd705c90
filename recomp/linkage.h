// The linkage record generated code reaches through its C pointer, and the entry records it
// indexes. Modules declare both from the texts below, so, as with the state record, the field
// lists and the natural C layout are a binary contract: the host structs are checked against
// kLinkageFields here at compile time, and the compiled declarations against the same table by
// the translator's layout test (tests/recomp/linkage_layout_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vx4k {

struct E_ {
  uint32_t vaddr, module, index;
};

struct C_ {
  const uint8_t* rom;
  uint8_t* ram;
  const uint8_t* codemap;
  const uint32_t* dir;
  const E_* ents;
  volatile int32_t exit_req;
};

// The declarations the generated C text carries, byte for byte.
inline constexpr std::string_view kEntryDeclaration = "struct E_ { u32 vaddr, module, index; };\n";
inline constexpr std::string_view kLinkageDeclaration =
    "struct C_ { const u8 *rom; u8 *ram; const u8 *codemap; const u32 *dir; const struct E_ *ents; volatile s32 "
    "exit_req; };\n";

struct RecordField {
  std::string_view record;  // "E_" or "C_"; an empty name stands for the record's size
  std::string_view name;
  std::size_t offset;
  std::size_t size;
};

inline constexpr std::size_t kPointer = sizeof(void*);

inline constexpr RecordField kLinkageFields[] = {
    {"E_", "", 0, 12},
    {"E_", "vaddr", 0, 4},
    {"E_", "module", 4, 4},
    {"E_", "index", 8, 4},
    {"C_", "", 0, 6 * kPointer},
    {"C_", "rom", 0, kPointer},
    {"C_", "ram", kPointer, kPointer},
    {"C_", "codemap", 2 * kPointer, kPointer},
    {"C_", "dir", 3 * kPointer, kPointer},
    {"C_", "ents", 4 * kPointer, kPointer},
    {"C_", "exit_req", 5 * kPointer, 4},
};

inline constexpr RecordField kNoField{"", "", SIZE_MAX, 0};

constexpr const RecordField& linkage_field(std::string_view record, std::string_view name) {
  for (const RecordField& f : kLinkageFields)
    if (f.record == record && f.name == name) return f;
  return kNoField;
}

#define VX4K_CHECK_FIELD(type, member)                                                                     \
  static_assert(offsetof(type, member) == linkage_field(#type, #member).offset, #type " offset: " #member); \
  static_assert(sizeof(type::member) == linkage_field(#type, #member).size, #type " member size: " #member);
VX4K_CHECK_FIELD(E_, vaddr)
VX4K_CHECK_FIELD(E_, module)
VX4K_CHECK_FIELD(E_, index)
VX4K_CHECK_FIELD(C_, rom)
VX4K_CHECK_FIELD(C_, ram)
VX4K_CHECK_FIELD(C_, codemap)
VX4K_CHECK_FIELD(C_, dir)
VX4K_CHECK_FIELD(C_, ents)
VX4K_CHECK_FIELD(C_, exit_req)
#undef VX4K_CHECK_FIELD
static_assert(sizeof(E_) == linkage_field("E_", "").size, "E_ size");
static_assert(sizeof(C_) == linkage_field("C_", "").size, "C_ size");

}  // namespace vx4k
