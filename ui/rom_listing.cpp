/*
 * Prepares what a ROM browser shows of a folder and finds a ROM set among a fixed series of
 * places. The filter splits a suffix list once, when it is built, and then answers for an entry
 * whether it is visible and which value text goes with it. The search first builds its candidate
 * paths and then probes them in order, so the first existing file wins.
 */
#include "ui/rom_listing.h"

namespace vx4k {

namespace {

constexpr std::string_view kArchiveSuffix = ".zip";

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::vector<FolderEntry>> list_for_browser(const std::string& folder) {
  auto entries = list_folder(folder);
  if (entries) sort_listing(*entries);
  return entries;
}

bool ends_with_ignoring_case(std::string_view name, std::string_view suffix) {
  // The sizes are unsigned: a longer suffix would wrap the subtraction below and make substr
  // throw.
  if (suffix.size() > name.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (lower_ascii(end[i]) != lower_ascii(suffix[i])) return false;
  }
  return true;
}

GameFileFilter::GameFileFilter(const char* rom_name, const char* rom_suffixes, bool all_files)
    : rom_name_(rom_name ? rom_name : ""), all_files_(all_files) {
  std::string_view rest = rom_suffixes ? rom_suffixes : "";
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view suffix = rest.substr(0, end);
    // An empty ending would match every file.
    if (!suffix.empty()) suffixes_.push_back(suffix);
    // Leaving here matters: npos + 1 is 0, so removing that prefix would change nothing and the
    // loop would never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

bool GameFileFilter::game_file(std::string_view name) const {
  if (ends_with_ignoring_case(name, kArchiveSuffix)) return true;
  for (std::string_view suffix : suffixes_) {
    if (ends_with_ignoring_case(name, suffix)) return true;
  }
  return false;
}

bool GameFileFilter::shown(const FolderEntry& entry) const {
  return entry.is_folder || all_files_ || game_file(entry.name);
}

const char* GameFileFilter::value(const FolderEntry& entry) const {
  if (entry.is_folder) return "folder";
  // Compared before the endings, because an expected name ending in .zip would otherwise read as a
  // plain archive.
  if (entry.name == rom_name_) return "expected name";
  return game_file(entry.name) ? "zip" : "";
}

bool holds_file_named(const std::vector<FolderEntry>& listing, std::string_view rom_name) {
  if (rom_name.empty()) return false;
  for (const FolderEntry& entry : listing) {
    if (!entry.is_folder && entry.name == rom_name) return true;
  }
  return false;
}

std::string entry_label(const FolderEntry& entry) {
  // The empty test comes first because back() on an empty string is undefined.
  if (!entry.is_folder || (!entry.name.empty() && is_path_separator(entry.name.back()))) return entry.name;
  return entry.name + "/";
}

std::string browser_start_folder(const std::string& browse_dir, const std::string& rom_path, const std::string& home) {
  if (is_folder(browse_dir)) return browse_dir;
  if (!rom_path.empty()) {
    const std::string holder = parent_folder(absolute_path(rom_path));
    if (is_folder(holder)) return holder;
  }
  return home;
}

std::string folder_above(const std::string& folder) {
  const std::string parent = parent_folder(folder);
  return parent == folder ? std::string() : parent;
}

// Paths are not checked for existence here, and a folder named by two roots appears twice. The
// order is one of priority, since search_rom stops at the first hit.
std::vector<std::string> rom_search_candidates(const RomSearchRoots& roots, const std::string& rom_name) {
  std::vector<std::string> candidates;
  auto add = [&](const std::string& folder) {
    if (folder.empty()) return;
    if (auto path = join_path(folder, rom_name)) candidates.push_back(*path);
  };
  add(roots.executable_folder);
  add(roots.data_folder);
  if (!roots.data_folder.empty()) {
    if (auto roms = join_path(roots.data_folder, "roms")) add(*roms);
  }
  if (!roots.home.empty()) {
    for (const char* below : {"Downloads", "roms"}) {
      if (auto folder = join_path(roots.home, below)) add(*folder);
    }
  }
  if (!roots.appimage.empty()) add(parent_folder(roots.appimage));
  // The bare name comes last and bypasses add, so it is tried as given, relative to the working
  // directory unless it is itself absolute.
  candidates.push_back(rom_name);
  return candidates;
}

std::string search_rom(const RomSearchRoots& roots, const std::string& rom_name) {
  if (rom_name.empty()) return {};
  for (const std::string& candidate : rom_search_candidates(roots, rom_name)) {
    if (is_file(candidate)) return candidate;
  }
  return {};
}

}  // namespace vx4k
