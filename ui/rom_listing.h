// What the ROM browser shows of a folder, and the places searched for a ROM set at start-up: plain
// file and text logic, free of SDL, shared by the browser page and its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/platform/files.h"

namespace vx4k {

// A folder's visible entries sorted for the browser (folders first, then by name without regard to
// case); absent when the folder cannot be listed.
std::optional<std::vector<FolderEntry>> list_for_browser(const std::string& folder);

bool ends_with_ignoring_case(std::string_view name, std::string_view suffix);

// Which entries of a listing the browser shows and the value each row carries. Archives are always
// game files; an adapter may name more endings. Other files show only when every file is asked for.
class GameFileFilter {
 public:
  // `rom_suffixes` is the adapter's ";"-separated list or null; both texts must outlive the filter.
  GameFileFilter(const char* rom_name, const char* rom_suffixes, bool all_files);
  bool shown(const FolderEntry& entry) const;
  // "folder", "expected name", "zip" (archives and the adapter's endings) or "".
  const char* value(const FolderEntry& entry) const;

 private:
  bool game_file(std::string_view name) const;

  std::string_view rom_name_;
  std::vector<std::string_view> suffixes_;
  bool all_files_;
};

// True when the listing holds a file named exactly `rom_name`, letter case included: a set renamed
// by hand is not the expected one even where the file system ignores case.
bool holds_file_named(const std::vector<FolderEntry>& listing, std::string_view rom_name);

// A row's label: folders end in a slash (drive-list entries that already end in one keep theirs).
std::string entry_label(const FolderEntry& entry);

// The folder the browser opens on: the last one browsed when it still exists, else the one holding
// the current ROM, else the home folder (empty when there is none).
std::string browser_start_folder(const std::string& browse_dir, const std::string& rom_path, const std::string& home);

// The folder one level up, or empty at the top of the tree, where the drive list comes next.
std::string folder_above(const std::string& folder);

// Where a ROM set is looked for when none is stored; an empty root is skipped.
struct RomSearchRoots {
  std::string executable_folder;
  std::string data_folder;
  std::string home;
  std::string appimage;  // the AppImage file the program runs from
};
// The candidate paths in the order they are tried.
std::vector<std::string> rom_search_candidates(const RomSearchRoots& roots, const std::string& rom_name);
// The first candidate that is an existing file, or empty.
std::string search_rom(const RomSearchRoots& roots, const std::string& rom_name);

}  // namespace vx4k
