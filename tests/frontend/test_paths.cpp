/*
 * Checks the path and file helpers, first on plain strings and then against a real file system.
 * Tests that touch the disk work inside a folder of their own from temp_folder() and remove it at
 * the end. Failed operations are expected to show up as false or as an empty optional, and a
 * failed safe write must leave no temporary file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "frontend/platform/files.h"

namespace vx4k {

namespace {

// The process id keeps parallel runs apart and the name keeps tests apart. Clearing first matters
// because a failed ASSERT leaves a test before its own cleanup. The result has no trailing slash,
// so callers add one.
std::string temp_folder(const char* name) {
  auto folder = std::filesystem::temp_directory_path() / ("vx4k_paths_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

TEST(Paths, JoinAddsOneSeparatorOnly) {
  EXPECT_EQ(join_path("/a/b", "c.ini").value(), "/a/b/c.ini");
  EXPECT_EQ(join_path("/a/b/", "c.ini").value(), "/a/b/c.ini");
  EXPECT_EQ(join_path("/", "c").value(), "/c");
  // The separator counts too: capacity - 2 + 1 + 2 is one over the capacity and is refused. The
  // next line needs capacity - 4 + 1 + 1, which is two under it.
  EXPECT_FALSE(join_path(std::string(kPathCapacity - 2, 'a'), "bc").has_value());
  EXPECT_TRUE(join_path(std::string(kPathCapacity - 4, 'a'), "b").has_value());
}

struct SplitCase {
  const char* path;
  const char* name;
  const char* parent;
};

// A path without a slash is its own parent, and the parent of the root is the root, so climbing
// upwards ends in a fixed point. After a trailing slash the name is empty.
TEST(Paths, FileNameAndParent) {
  const SplitCase cases[] = {
      {"/home/user/roms/orvale2.zip", "orvale2.zip", "/home/user/roms"},
      {"/orvale2.zip", "orvale2.zip", "/"},
      {"/", "", "/"},
      {"orvale2.zip", "orvale2.zip", "orvale2.zip"},
      {"roms/orvale2.zip", "orvale2.zip", "roms"},
      {"/home/user/", "", "/home/user"},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
  }
}

TEST(Paths, AbsolutePathResolvesRelativeAndDots) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(absolute_path("x/../y.zip"), join_path(cwd, "y.zip").value());
  EXPECT_EQ(absolute_path("/a/./b/"), "/a/b");
  // An empty path stays empty; it does not turn into the current folder.
  EXPECT_EQ(absolute_path(""), "");
}

TEST(Paths, MakeFoldersCreatesTheWholeChainAndAcceptsExisting) {
  std::string root = temp_folder("make");
  std::string deep = root + "/one/two/three";
  EXPECT_TRUE(make_folders(deep));
  EXPECT_TRUE(is_folder(deep));
  EXPECT_TRUE(make_folders(deep));
  EXPECT_FALSE(is_file(deep));
  std::string file = root + "/plain";
  ASSERT_TRUE(write_file_safely(file, "x", 1));
  // A plain file blocks the chain both as a parent and as the last element, although an existing
  // folder counts as success.
  EXPECT_FALSE(make_folders(file + "/below"));
  EXPECT_FALSE(make_folders(file));
  std::filesystem::remove_all(root);
}

TEST(Paths, WholeFileRoundTripsBinaryData) {
  std::string root = temp_folder("whole");
  std::string path = root + "/data.bin";
  // The zero byte, the newline and 0xFF would expose handling as a C string or as text; the
  // comparison below therefore passes the length explicitly.
  const char data[] = {'a', '\0', 'b', '\n', '\xff'};
  ASSERT_TRUE(write_file_safely(path, data, sizeof data));
  auto read = read_whole_file(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, std::string(data, sizeof data));
  EXPECT_EQ(read->c_str()[read->size()], '\0');
  EXPECT_FALSE(is_file(path + ".tmp"));
  EXPECT_FALSE(read_whole_file(root + "/missing").has_value());
  EXPECT_FALSE(read_whole_file(root).has_value());
  std::filesystem::remove_all(root);
}

TEST(Paths, SafeWriteIntoAFolderTargetFailsAndLeavesNoTemporary) {
  std::string root = temp_folder("safe");
  std::string target = root + "/taken";
  std::filesystem::create_directories(target + "/inside");
  EXPECT_FALSE(write_file_safely(target, "abc", 3));
  EXPECT_FALSE(is_file(target + ".tmp"));
  EXPECT_TRUE(is_folder(target + "/inside"));
  std::filesystem::remove_all(root);
}

TEST(Paths, ListingSkipsHiddenEntriesAndSortsFoldersFirst) {
  std::string root = temp_folder("list");
  std::filesystem::create_directories(root + "/zeta");
  std::filesystem::create_directories(root + "/Alpha");
  std::filesystem::create_directories(root + "/.config");
  for (const char* name : {"b.zip", "A.ZIP", ".hidden.zip"}) write_file_safely(root + "/" + name, "", 0);
  auto listing = list_folder(root);
  ASSERT_TRUE(listing.has_value());
  sort_listing(*listing);
  // Six entries were created and the two that begin with a dot are left out. The assertion also
  // guards the indexing below.
  ASSERT_EQ(listing->size(), 4u);
  EXPECT_EQ((*listing)[0].name, "Alpha");
  EXPECT_TRUE((*listing)[0].is_folder);
  EXPECT_EQ((*listing)[1].name, "zeta");
  EXPECT_EQ((*listing)[2].name, "A.ZIP");
  EXPECT_FALSE((*listing)[2].is_folder);
  EXPECT_EQ((*listing)[3].name, "b.zip");
  EXPECT_FALSE(list_folder(root + "/missing").has_value());
  std::filesystem::remove_all(root);
}

TEST(Paths, DrivesOfferTheRootAndTheHomeFolder) {
  std::string root = temp_folder("home");
  // This changes the environment of the whole process, and it has to come before the calls that
  // read HOME.
  setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(home_folder(), root);
  auto drives = list_drives();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].name, "/");
  EXPECT_EQ(drives[1].name, root);
  EXPECT_TRUE(drives[0].is_folder && drives[1].is_folder);
  std::filesystem::remove_all(root);
}

}  // namespace

}  // namespace vx4k
