// The state record as the generated C text declares it, compiled by the same in-memory C
// compiler the translator uses, must lay out every member at the offsets of the shared table
// (the host record is checked against that table at compile time).
#include <gtest/gtest.h>
#include <libtcc.h>

#include <string>

#include "cpu/sh3_state.h"

namespace vx4k {
namespace {

TEST(StateLayoutTest, GeneratedDeclarationMatchesTheOffsetTable) {
  std::string source =
      "typedef unsigned char u8; typedef unsigned int u32; typedef int s32;\n";
  source += kStateDeclaration;
  source += "unsigned long layout[] = { sizeof(struct S_)";
  for (const StateField& f : kStateFields) {
    const std::string member(f.name);
    source += ", (unsigned long)&((struct S_ *)0)->" + member + ", sizeof(((struct S_ *)0)->" + member + ")";
  }
  source += " };\n";

  TCCState* tcc = tcc_new();
  ASSERT_NE(tcc, nullptr);
  tcc_set_options(tcc, "-nostdlib -nostdinc");
  tcc_set_output_type(tcc, TCC_OUTPUT_MEMORY);
  ASSERT_EQ(tcc_compile_string(tcc, source.c_str()), 0) << source;
  ASSERT_GE(tcc_relocate(tcc, TCC_RELOCATE_AUTO), 0);
  const auto* layout = static_cast<const unsigned long*>(tcc_get_symbol(tcc, "layout"));
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout[0], kStateSize);
  for (std::size_t i = 0; i < kStateFields.size(); ++i) {
    EXPECT_EQ(layout[1 + 2 * i], kStateFields[i].offset) << kStateFields[i].name;
    EXPECT_EQ(layout[2 + 2 * i], kStateFields[i].size) << kStateFields[i].name;
  }
  tcc_delete(tcc);
}

}  // namespace
}  // namespace vx4k
