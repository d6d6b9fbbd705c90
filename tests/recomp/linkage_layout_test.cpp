// The linkage and entry records as the module prelude declares them, compiled by the translator's
// own in-memory compiler, must lay out every member at the offsets of the shared table (the host
// structs are checked against that table at compile time).
#include <gtest/gtest.h>

#include <string>

#include "recomp/prelude.h"
#include "tests/support/tcc_layout.h"

namespace vx4k {
namespace {

TEST(LinkageLayoutTest, PreludeDeclarationsMatchTheOffsetTable) {
  std::string source = module_prelude();
  source += "unsigned long layout[] = {";
  for (const RecordField& f : kLinkageFields) {
    const std::string record(f.record);
    if (f.name.empty()) {
      source += " 0, sizeof(struct " + record + "),";
      continue;
    }
    const std::string member = "((struct " + record + " *)0)->" + std::string(f.name);
    source += " (unsigned long)&" + member + ", sizeof(" + member + "),";
  }
  source += " };\n";

  const std::vector<unsigned long> layout = compiled_layout(source, 2 * std::size(kLinkageFields));
  ASSERT_FALSE(layout.empty()) << source;
  for (std::size_t i = 0; i < std::size(kLinkageFields); ++i) {
    const RecordField& f = kLinkageFields[i];
    EXPECT_EQ(layout[2 * i], f.offset) << f.record << "." << f.name;
    EXPECT_EQ(layout[2 * i + 1], f.size) << f.record << "." << f.name;
  }
}

}  // namespace
}  // namespace vx4k
