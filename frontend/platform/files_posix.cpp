#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "frontend/platform/files.h"

namespace vx4k {

// POSIX file operations: paths are UTF-8 byte strings already, hidden entries are dot-files.

std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return path;
  std::string text = full.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.size() < kPathCapacity ? text : path;
}

bool is_file(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_folder(const std::string& path) {
  struct stat info{};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return is_folder(path);
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

// A read-only target stays as it is, as it would on Windows, instead of being renamed over.
bool move_over(const std::string& from, const std::string& to) {
  if (::access(to.c_str(), F_OK) == 0 && ::access(to.c_str(), W_OK) != 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool flush_to_disk(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

void flush_folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

std::optional<std::vector<FolderEntry>> list_folder(const std::string& path) {
  DIR* folder = ::opendir(path.c_str());
  if (!folder) return std::nullopt;
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    FolderEntry item;
    item.name = entry->d_name;
    if (item.name.size() >= kListingNameCapacity) item.name.resize(kListingNameCapacity - 1);
    // The entry's own type spares a status call per entry; links and file systems that give no type
    // are asked, so that a link to a folder still opens as one.
    if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
      item.is_folder = entry->d_type == DT_DIR;
    } else {
      auto full = join_path(path, entry->d_name);
      item.is_folder = full && is_folder(*full);
    }
    entries.push_back(std::move(item));
  }
  ::closedir(folder);
  return entries;
}

std::vector<FolderEntry> list_drives() {
  std::vector<FolderEntry> drives{{"/", true}};
  std::string home = home_folder();
  if (!home.empty() && home != "/") drives.push_back({home, true});
  return drives;
}

}  // namespace vx4k
