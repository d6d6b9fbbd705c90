/*
 * Checks how a folder turns into ROM rows, where a ROM is searched for, and what follows when a
 * path is picked or dropped. The listing tests call the plain functions on real files in a
 * temporary folder. The page tests drive the browser with menu signals, one frame at a time, with
 * HOME pointing into the fixture's own root. There the adapter's ROM checks are replaced by ones
 * that refuse by path text, so made-up paths can be offered. An offered path is checked first, and
 * only then activated, asked about or stored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "menu_fixture.h"
#include "ui/rom_listing.h"
#include "ui/rom_select.h"

namespace vx4k {
namespace {

namespace fs = std::filesystem;

// The process id and the tag keep parallel runs and different tests apart. A leftover folder of
// the same name is emptied first, so the result always starts empty; the caller removes it at the
// end.
fs::path temp_folder(const std::string& tag) {
  const fs::path folder = fs::temp_directory_path() / ("vx4k_rom_listing_" + std::to_string(getpid()) + "_" + tag);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void touch(const fs::path& path) {
  // An output stream does not create folders, so the parents must exist before the file is opened.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// ---- What a folder shows: plain logic ----------------------------------------------------------

TEST(RomListing, ShowsFoldersArchivesAndTheAdaptersEndingsWithTheirValues) {
  struct Case {
    const char* name;
    bool folder;
    // A list of file endings separated by semicolons, or null when the adapter names none.
    const char* suffixes;
    bool all_files;
    bool shown;
    const char* value;
  };
  // The expected name is matched with its case, the endings without: "TestGame.zip" is an ordinary
  // "zip", while "cart.gb" fits ".GB". An ending must match completely, so "cart.gba" does not
  // pass for ".gb". The list ";;" holds only empty pieces, which must not match every name. Files
  // found through the adapter's own endings also show "zip" as their value.
  const Case cases[] = {
      {"saves", true, nullptr, false, true, "folder"},
      {"testgame.zip", false, nullptr, false, true, "expected name"},
      {"TestGame.zip", false, nullptr, false, true, "zip"},
      {"OTHER.ZIP", false, nullptr, false, true, "zip"},
      {"notes.txt", false, nullptr, false, false, ""},
      {"notes.txt", false, nullptr, true, true, ""},
      {"cart.gb", false, ".bin;.GB", false, true, "zip"},
      {"cart.BIN", false, ".bin;.GB", false, true, "zip"},
      {"cart.gba", false, ".bin;.GB", false, false, ""},
      {"anything", false, ";;", false, false, ""},
  };
  for (const Case& c : cases) {
    const GameFileFilter filter("testgame.zip", c.suffixes, c.all_files);
    const FolderEntry entry{c.name, c.folder};
    EXPECT_EQ(filter.shown(entry), c.shown) << c.name << " " << (c.suffixes ? c.suffixes : "");
    EXPECT_STREQ(filter.value(entry), c.value) << c.name;
  }
}

TEST(RomListing, ListsFoldersFirstWithoutDotFilesAndFindsOnlyTheExactName) {
  const fs::path root = temp_folder("listing");
  for (const char* file : {"b.zip", "A.ZIP", ".hidden.zip", "testgame.ZIP", "c.txt"}) touch(root / file);
  for (const char* folder : {"zeta", "Alpha", ".cache"}) fs::create_directories(root / folder);
  // A link to a folder must be listed among the folders, with the trailing slash, and not among
  // the files.
  fs::create_directory_symlink(root / "zeta", root / "linked");

  auto listing = list_for_browser(root.string());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const FolderEntry& entry : *listing) names.push_back(entry_label(entry));
  // The listing itself does not filter by type: "c.txt" is in it, and GameFileFilter decides later
  // what is shown. Names with a leading dot are dropped here already, for files and folders alike.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha/", "linked/", "zeta/", "A.ZIP", "b.zip", "c.txt", "testgame.ZIP"}));
  EXPECT_FALSE(holds_file_named(*listing, "testgame.zip"));
  EXPECT_TRUE(holds_file_named(*listing, "testgame.ZIP"));
  EXPECT_FALSE(holds_file_named(*listing, "zeta")) << "a folder is not the archive";
  // A folder that cannot be read gives no listing at all, which a caller can tell apart from the
  // empty listing of an empty folder.
  EXPECT_FALSE(list_for_browser((root / "missing").string()));
  fs::remove_all(root);
}

TEST(RomListing, SearchesTheUsualPlacesInOrder) {
  const fs::path root = temp_folder("search");
  RomSearchRoots roots;
  roots.executable_folder = (root / "program").string();
  roots.data_folder = (root / "data").string();
  roots.home = (root / "home").string();
  // This root is the path of a file, not of a folder; the search looks beside it, in "apps".
  roots.appimage = (root / "apps" / "Orvale.AppImage").string();
  const std::vector<std::string> want = {(root / "program/set.zip").string(),
                                         (root / "data/set.zip").string(),
                                         (root / "data/roms/set.zip").string(),
                                         (root / "home/Downloads/set.zip").string(),
                                         (root / "home/roms/set.zip").string(),
                                         (root / "apps/set.zip").string(),
                                         "set.zip"};
  EXPECT_EQ(rom_search_candidates(roots, "set.zip"), want);

  // None of the files exists yet. The last candidate is relative, so this also needs a working
  // directory without a set.zip.
  EXPECT_EQ(search_rom(roots, "set.zip"), "");
  // Placed from the last place to the first: each new copy is found before the ones behind it.
  for (size_t i = want.size() - 1; i-- > 0;) {
    // With seven candidates, i runs from 5 down to 0. Entry 6 is skipped because it is the
    // relative name, which would put a file into the working directory.
    touch(want[i]);
    EXPECT_EQ(search_rom(roots, "set.zip"), want[i]);
  }
  fs::create_directories(root / "home/roms/folder.zip");
  EXPECT_EQ(search_rom(roots, "folder.zip"), "") << "only files are found";
  fs::remove_all(root);
}

// ---- The page ----------------------------------------------------------------------------------

const char* const kUpHelp = "Go up one level.";
// The rows are recognised by their help, so these texts must equal the page's own word for word.
const char* const kFolderHelp = "Use the ROM files in this folder (an unzipped MAME set).";
const char* const kShowHelp = "Toggle between the game's file types and every file.";

// Looks only at the path text and never opens the file. Any "bad" in the path, folder names
// included, gives 0 and fills the error, cut to the given capacity; every other path gives 1.
int reject_bad_names(const char* path, char* error, size_t capacity) {
  if (std::strstr(path, "bad")) {
    std::snprintf(error, capacity, "prg.bin has the wrong checksum");
    return 0;
  }
  return 1;
}

// The complete check of the test title, refusing the same names as the quick one.
int stage_rejecting_bad_names(const char* path, char* error, size_t capacity) {
  if (!reject_bad_names(path, error, capacity)) return 0;
  // Names without "bad" go on to the test adapter's own stage function.
  // "/roms/damaged/testgame.zip" gets this far, so it passes the quick check and is refused only
  // here, with a different text.
  return make_test_adapter().stage_rom(path, error, capacity);
}

// The menu with its home folder, the data folder and a folder to browse all under the test's own
// temporary folder.
class RomBrowser : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    const char* home = std::getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    saved_home_ = home ? home : "";
    setenv("HOME", (root_ / "home").string().c_str(), 1);
    fs::create_directories(root_ / "home");
    // Both checks are replaced together, so that the quick and the complete one agree on which
    // names are refused.
    h_->adapter.validate_rom = reject_bad_names;
    h_->adapter.stage_rom = stage_rejecting_bad_names;
    ui().browser_target = 0;
  }
  void TearDown() override {
    setenv("HOME", saved_home_.c_str(), 1);
    MenuFixture::TearDown();
  }

  // The help of every row of the top page, which names each row (entries by their path).
  std::vector<std::string> row_helps() {
    std::vector<std::string> helps;
    // The row count is filled in while the page is drawn, so a frame must run before it is read.
    frame();
    const int rows = ui().row_count[top()];
    for (int row = 0; row < rows; ++row) {
      ui().cursor[top()] = row;
      // Only the highlighted row puts its text into ui().help, so each row needs its own frame.
      frame();
      helps.push_back(ui().help);
    }
    // Walking the rows has moved the highlight and perhaps the scroll. Both go back to the top,
    // and callers rely on this when they press select on the first row right afterwards.
    ui().cursor[top()] = 0;
    ui().scroll[top()] = 0;
    return helps;
  }
  std::string in_root(const char* path) const { return (root_ / path).string(); }

  std::string saved_home_;
};

TEST_F(RomBrowser, OpensOnTheLastFolderAndOffersItsRows) {
  HostState& h = *h_;
  for (const char* file : {"games/testgame.zip", "games/other.zip", "games/readme.txt", "games/.hidden.zip"}) {
    touch(root_ / file);
  }
  fs::create_directories(root_ / "games/sub");
  h.settings.browse_dir = in_root("games");
  open_menu(h, kPageMain);
  choose(h.rom_path);  // the ROM Selection row's help is the current path
  ASSERT_EQ(top(), kPageRomBrowser);
  EXPECT_EQ(cursor(), 0);

  // testgame.zip appears twice: once as a shortcut near the top, because the folder holds the
  // expected name, and once in its place in the listing. The text file is held back by the filter
  // and the dot-file by the listing.
  const std::vector<std::string> game_files = {kUpHelp,
                                               in_root("games/testgame.zip"),
                                               kFolderHelp,
                                               kShowHelp,
                                               in_root("games/sub"),
                                               in_root("games/other.zip"),
                                               in_root("games/testgame.zip")};
  EXPECT_EQ(row_helps(), game_files);

  // Left, right and select all flip the filter; every file then shows, still without dot-files.
  ui().cursor[kPageRomBrowser] = 3;
  frame(press(&MenuSignals::right));
  EXPECT_TRUE(ui().all_files);
  std::vector<std::string> all_files = game_files;
  // "readme.txt" sorts between "other.zip" and "testgame.zip", so it goes in just before the last
  // entry.
  all_files.insert(all_files.end() - 1, in_root("games/readme.txt"));
  EXPECT_EQ(row_helps(), all_files);

  // A folder row lists that folder from its first row; back frees the listing and keeps the folder.
  ui().cursor[kPageRomBrowser] = 4;
  // Row 4 is the first listed entry here: up, shortcut, folder and filter rows take 0 to 3.
  frame(press(&MenuSignals::select));
  EXPECT_EQ(h.settings.browse_dir, in_root("games/sub"));
  frame();
  EXPECT_EQ(cursor(), 0);
  // The empty folder has no testgame.zip, so the shortcut row is gone as well and the fixed rows
  // move up.
  EXPECT_EQ(row_helps(), (std::vector<std::string>{kUpHelp, kFolderHelp, kShowHelp}));
  frame(press(&MenuSignals::back));
  // Back leaves the browser altogether; it does not climb to the parent folder.
  EXPECT_EQ(top(), kPageMain);
  EXPECT_FALSE(ui().listing_loaded);
  EXPECT_TRUE(ui().listing.empty());
  // The folder must also have reached the settings file by now, not just the settings in memory.
  const auto saved = read_whole_file(h.paths.settings);
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->find(in_root("games/sub")), std::string::npos);
}

TEST_F(RomBrowser, GoingUpFromTheRootShowsTheLocations) {
  HostState& h = *h_;
  h.settings.browse_dir = "/";
  open_menu(h, kPageRomBrowser);
  frame();
  ASSERT_FALSE(ui().drive_mode);
  // The cursor is on the up row. "/" has no parent, so the page switches to the list of locations
  // instead.
  frame(press(&MenuSignals::select));
  EXPECT_TRUE(ui().drive_mode);
  EXPECT_EQ(ui().listing.size(), list_drives().size());
  // The locations are not a folder, so the row that would use the current folder as a set is
  // missing.
  EXPECT_EQ(row_helps(), (std::vector<std::string>{kUpHelp, kShowHelp, "/", in_root("home")}));
  frame(press(&MenuSignals::select));
  EXPECT_TRUE(ui().drive_mode) << "the locations row goes nowhere";

  // Up is row 0, the filter row 1 and "/" row 2, which makes the home folder row 3.
  ui().cursor[kPageRomBrowser] = 3;
  frame(press(&MenuSignals::select));
  EXPECT_FALSE(ui().drive_mode);
  EXPECT_EQ(h.settings.browse_dir, in_root("home"));
  EXPECT_EQ(cursor(), 0);
}

TEST_F(RomBrowser, AFolderThatCannotBeListedLeavesAWorkingParentRow) {
  HostState& h = *h_;
  // Neither the stored folder nor the ROM's exists: the home folder comes next, and it is missing.
  h.settings.browse_dir = in_root("gone");
  h.rom_path = in_root("gone/testgame.zip");
  fs::remove_all(root_ / "home");
  open_menu(h, kPageRomBrowser);
  frame();
  // The missing home folder is still taken as the current one, and the failure is reported in the
  // toast.
  EXPECT_EQ(h.toast, "Cannot open " + in_root("home"));
  EXPECT_TRUE(ui().listing.empty());
  EXPECT_EQ(row_helps(), (std::vector<std::string>{kUpHelp, kFolderHelp, kShowHelp}));
  // The parent of the missing home folder is the fixture's root, which exists, so going up gets
  // the user out.
  frame(press(&MenuSignals::select));
  EXPECT_EQ(h.settings.browse_dir, root_.string());
  EXPECT_FALSE(ui().listing.empty());
}

TEST_F(RomBrowser, AnOfferedPathIsCheckedThenActivatedAskedOrStored) {
  static const Adapter second = [] {
    Adapter a = make_test_adapter();
    a.id = "second";
    a.title = "Second Game";
    a.rom_name = "second.zip";
    a.validate_rom = reject_bad_names;
    a.stage_rom = stage_rejecting_bad_names;
    return a;
  }();
  // The app points to this array and the host to the app, so all of them are static and outlive
  // every host the loop below creates.
  static const Adapter versions[] = {make_test_adapter(), second};
  static const FrontendApp app = {"test", "Test Product", "", versions, 2, "Game", "Select Game"};

  // One way of offering a path and its outcome. want_rom is the current game's path afterwards,
  // and it differs from the starting path only when the set was accepted for the current version
  // at once.
  struct Case {
    const char* name;
    bool running;
    int target;  // the browser's; -1: a single adapter
    bool dropped;
    const char* path;
    int want_top;
    const char* want_rom;
    const char* want_text;  // the toast, the question or the error text
  };
  // A refused set ends on the error page and changes nothing. A good one for the current version
  // is taken at once with no game running, but needs a confirmation while one runs. A set for
  // another version is only stored, so the running game goes on. A dropped file ignores the
  // browser's target.
  const Case cases[] = {
      {"an unusable file while playing", true, -1, false, "/roms/bad.zip", kPageError, "/roms/testgame.zip",
       "bad.zip\n\nprg.bin has the wrong checksum\n\nExpected: testgame.zip (MAME set, unmodified)."},
      {"a usable file while playing", true, -1, false, "/roms/new/testgame.zip", kPageConfirm, "/roms/testgame.zip",
       "Switch to testgame.zip? The current game will end."},
      {"a usable file with no game running", false, -1, false, "/roms/new/testgame.zip", kPageMain,
       "/roms/new/testgame.zip", "ROM ready: testgame.zip"},
      {"a set for another version", true, 1, false, "/roms/second.zip", kPageMain, "/roms/testgame.zip",
       "Second Game: second.zip ready"},
      {"an unusable set for another version", true, 1, false, "/roms/bad.zip", kPageError, "/roms/testgame.zip",
       "bad.zip\n\nprg.bin has the wrong checksum\n\nExpected: second.zip (MAME set, unmodified)."},
      {"a dropped file goes to the current version", false, 1, true, "/roms/new/testgame.zip", kPageMain,
       "/roms/new/testgame.zip", "ROM ready: testgame.zip"},
      // Whole in its directory, damaged in its data: found by the complete check before any question.
      {"a damaged set dropped while playing", true, -1, true, "/roms/damaged/testgame.zip", kPageError,
       "/roms/testgame.zip",
       "testgame.zip: prg.bin is damaged (the archive entry cannot be read)\n\nExpected: testgame.zip (MAME set, "
       "unmodified)."},
      {"a damaged set picked with a ready game", false, -1, false, "/roms/damaged/testgame.zip", kPageError,
       "/roms/testgame.zip",
       "testgame.zip: prg.bin is damaged (the archive entry cannot be read)\n\nExpected: testgame.zip (MAME set, "
       "unmodified)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh host, so the load counts below belong to it alone. The first pass
    // tears down what the framework set up, and the framework tears down the last one.
    TearDown();
    SetUp();
    HostState& h = *h_;
    if (c.target >= 0) {
      h.app = &app;
      h.versions.rom_paths[0] = h.rom_path;
      ui().browser_target = c.target;
    }
    if (c.running) start_new_game(h);
    h.settings.browse_dir = root_.string();
    open_menu(h, kPageMain);
    // The browser is pushed on top of the main page, so an accepted path has a page to return to.
    push_page(h, kPageRomBrowser);
    frame();
    // Without a loaded listing, the later check that it was freed would prove nothing.
    ASSERT_TRUE(ui().listing_loaded);
    if (c.dropped) {
      h.hooks.offer_rom_path(h, c.path);
    } else {
      offer_rom_path(h, c.path);
    }
    frame();
    EXPECT_EQ(top(), c.want_top);
    EXPECT_EQ(h.rom_path, c.want_rom);
    // Not even a question ends the game: it keeps running until the answer is given.
    EXPECT_EQ(h.loop.game_running, c.running);
    // Each outcome leaves its message somewhere else, so the expected page decides which text is
    // compared.
    const std::string text = c.want_top == kPageError     ? h.menu.error_text
                             : c.want_top == kPageConfirm ? h.menu.confirm_question
                                                          : h.toast;
    EXPECT_EQ(text, c.want_text);
    EXPECT_TRUE(h.loop.game_ready) << "a refused set never costs the game";
    const TestAdapterLog& log = test_adapter_log();
    // One load comes from the set-up, and an accepted set adds the second. The std::string makes
    // this a comparison of text, not of pointers.
    EXPECT_EQ(log.load_calls, c.want_rom == std::string(c.path) ? 2 : 1) << "only an accepted set is loaded";
    // The set-up's load is the one that does not come from a staged set: an accepted path gives 2
    // loads and 1 from the stage, any other 1 and 0.
    EXPECT_EQ(log.loads_from_stage, log.load_calls - 1) << "the load takes the set the check read";
    // The error and question pages lie on top of the browser, which therefore keeps its listing
    // beneath them.
    EXPECT_EQ(ui().listing_loaded, c.want_top != kPageMain) << "the listing goes with the page";
    // The dropped case also has target 1, but its file goes to the current version, so the second
    // version's entry is not checked there.
    if (c.target == 1 && !c.dropped) {
      EXPECT_EQ(h.versions.rom_paths[1], c.want_top == kPageMain ? c.path : "");
      EXPECT_EQ(ui().roms[1].state, c.want_top == kPageMain ? kRomReady : kRomNotSet);
    }
    if (c.want_top == kPageConfirm) {
      EXPECT_EQ(ui().pending_rom_path, c.path);
      frame(press(&MenuSignals::select));  // "No" is highlighted
      EXPECT_EQ(top(), kPageRomBrowser);
      EXPECT_EQ(h.rom_path, "/roms/testgame.zip");
      EXPECT_TRUE(h.loop.game_running);
      EXPECT_EQ(test_adapter_log().release_calls, 1) << "the set read for the question is let go";
    }
  }
}

TEST_F(RomBrowser, FindRomKeepsAStoredPathAndLooksInTheDataFolder) {
  HostState& h = *h_;
  // The stored path is a folder. It exists, so it is kept, although the search itself finds only
  // files.
  fs::create_directories(root_ / "set");
  std::string stored = in_root("set");
  h.hooks.find_rom(h, 0, stored);
  EXPECT_EQ(stored, in_root("set"));

  touch(root_ / "roms/testgame.zip");
  std::string empty;
  h.hooks.find_rom(h, 0, empty);
  EXPECT_EQ(empty, in_root("roms/testgame.zip"));
  // A stored path that no longer exists is treated like an empty one: the search runs and its
  // result replaces the string in place.
  std::string stale = in_root("moved/testgame.zip");
  h.hooks.find_rom(h, 0, stale);
  EXPECT_EQ(stale, in_root("roms/testgame.zip"));
  const auto log = read_whole_file(h.paths.log);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("found testgame.zip at " + in_root("roms/testgame.zip")), std::string::npos);
}

}  // namespace
}  // namespace vx4k
