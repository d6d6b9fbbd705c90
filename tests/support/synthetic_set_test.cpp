#include "synthetic_set.h"

#include <gtest/gtest.h>

namespace vx4k::synthetic {
namespace {

// Sets whose contents differ are cached apart, whichever of their regions are empty.
TEST(SyntheticSet, CachedFolderNamesFollowEveryRegion) {
  const RegionImages base{{1, 2, 3}, {4, 5}, {6}};
  const RegionImages variants[] = {
      {{1, 2, 4}, {4, 5}, {6}},  // program
      {{1, 2, 3}, {4, 6}, {6}},  // NAND
      {{1, 2, 3}, {4, 5}, {7}},  // sound
      {{1, 2, 3}, {}, {}},       // program only
      {{1, 2, 4}, {}, {}},       // another program only
  };
  const std::string name = cached_folder_name(0, base, "t");
  std::vector<std::string> names{name};
  for (const RegionImages& variant : variants) {
    const std::string other = cached_folder_name(0, variant, "t");
    for (const std::string& seen : names) EXPECT_NE(other, seen);
    names.push_back(other);
  }
  EXPECT_EQ(cached_folder_name(0, base, "t"), name);
  EXPECT_NE(cached_folder_name(1, base, "t"), name);
}

}  // namespace
}  // namespace vx4k::synthetic
