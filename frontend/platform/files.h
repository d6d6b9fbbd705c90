#pragma once
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace vx4k {

// UTF-8 file and path operations. Every path in and out is UTF-8; the Windows build converts to
// UTF-16 for each system call. Paths are limited to kPathCapacity bytes including the terminator.

constexpr size_t kPathCapacity = 2048;
constexpr size_t kListingNameCapacity = 512;

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

bool is_path_separator(char c);

// folder + separator + name; no separator is added when the folder already ends in one.
// Absent when the result would not fit kPathCapacity.
std::optional<std::string> join_path(const std::string& folder, const std::string& name);
// The part after the last separator.
std::string file_name(const std::string& path);
// The path without its last component; a root keeps its separator, a bare name stays whole.
std::string parent_folder(const std::string& path);
// The full path as the system resolves it; the path as given when that fails.
std::string absolute_path(const std::string& path);

bool is_file(const std::string& path);
bool is_folder(const std::string& path);
// Creates every missing folder along the path; true when the folder exists afterwards.
bool make_folders(const std::string& path);
// The whole file, with the terminating zero std::string keeps; absent on any failure or short read.
std::optional<std::string> read_whole_file(const std::string& path);
// Writes "<path>.tmp", flushes it to the disk, closes and moves it over the path; the temporary file never
// stays behind.
bool write_file_safely(const std::string& path, const void* data, size_t size);
bool remove_file(const std::string& path);
// Renames, replacing an existing target.
bool move_over(const std::string& from, const std::string& to);
// Pushes a written file's data to the disk before it replaces an older file, so a power loss can
// leave the old file or the new one, never an empty one.
bool flush_to_disk(std::FILE* file);
// Makes a rename inside `path`'s folder durable (a no-op where the system journals renames itself).
void flush_folder_of(const std::string& path);
// The user's home folder, empty when the system names none.
std::string home_folder();

struct FolderEntry {
  std::string name;
  bool is_folder = false;
};

// Visible entries of a folder (no ".", "..", hidden or system entries), unsorted.
std::optional<std::vector<FolderEntry>> list_folder(const std::string& path);
// The places offered above the top of the folder tree, all marked as folders.
std::vector<FolderEntry> list_drives();
// Folders first, then names compared without regard to case.
void sort_listing(std::vector<FolderEntry>& entries);

}  // namespace vx4k
