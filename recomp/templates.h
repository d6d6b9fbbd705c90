// The per-key C source fragments pasted into generated modules, and the keys that have none.
//
// Fragments are the interpreter's handlers restated in the dialect of the generated prelude:
// state only through S->, memory only through RB/RW/RL/WB/WW/WL, explicit SEXT, locals only as
// statics (blocks are entered by computed gotos, so nothing may need initialising on entry),
// extra cycle charges inside the fragment. Placeholders "@name@" take the decoded operands;
// "@END@" becomes the block's end label.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cpu/sh3_decode.h"

namespace vx4k {

struct InsnTemplate {
  std::string_view key;
  uint32_t untranslatable;
  uint32_t operand_count;
  std::array<std::string_view, 3> operand_names;
  std::string_view text;  // empty when untranslatable
};

// The 209 records in key byte order, indexed by the decode table's template index.
const std::array<InsnTemplate, kKeyCount>& template_table();

// The same 209 keys in the same order.
const std::array<std::string_view, kKeyCount>& template_keys();

inline const InsnTemplate& template_for(Key key) { return template_table()[static_cast<int>(key)]; }

}  // namespace vx4k
