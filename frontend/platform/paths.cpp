#include <algorithm>
#include <cctype>

#include "frontend/platform/files.h"

namespace vx4k {

// The system-independent half: pure text operations on paths.

bool is_path_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

std::optional<std::string> join_path(const std::string& folder, const std::string& name) {
  std::string joined = folder;
  if (folder.empty() || !is_path_separator(folder.back())) joined += kPathSeparator;
  joined += name;
  if (joined.size() >= kPathCapacity) return std::nullopt;
  return joined;
}

std::string file_name(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (is_path_separator(path[i - 1])) return path.substr(i);
  }
  return path;
}

namespace {

// Length of the part of a path that is its root ("/", "C:\"), 0 when it has none.
size_t root_length(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      is_path_separator(path[2])) {
    return 3;
  }
#endif
  return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

}  // namespace

std::string parent_folder(const std::string& path) {
  size_t root = root_length(path);
  size_t last = std::string::npos;
  for (size_t i = path.size(); i > 0; --i) {
    if (is_path_separator(path[i - 1])) {
      last = i - 1;
      break;
    }
  }
  if (last == std::string::npos) return path;
  if (last < root) return path.substr(0, root);
  return path.substr(0, std::max(last, root));
}

void sort_listing(std::vector<FolderEntry>& entries) {
  // Letters A to Z only, as the C locale does, without a locale call per character.
  auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  std::sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
  });
}

}  // namespace vx4k
