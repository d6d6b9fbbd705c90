// The state record as the generated C text declares it, compiled by the same in-memory C
// compiler the translator uses, must lay out every member at the offsets of the shared table
// (the host record is checked against that table at compile time).
#include <gtest/gtest.h>

#include <string>

#include "cpu/sh3_state.h"
#include "tests/support/tcc_layout.h"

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

  const std::vector<unsigned long> layout = compiled_layout(source, 1 + 2 * kStateFields.size());
  ASSERT_FALSE(layout.empty()) << source;
  EXPECT_EQ(layout[0], kStateSize);
  for (std::size_t i = 0; i < kStateFields.size(); ++i) {
    EXPECT_EQ(layout[1 + 2 * i], kStateFields[i].offset) << kStateFields[i].name;
    EXPECT_EQ(layout[2 + 2 * i], kStateFields[i].size) << kStateFields[i].name;
  }
}

}  // namespace
}  // namespace vx4k
