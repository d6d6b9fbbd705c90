/*
 * Carries out the file operations through the Win32 API. File and folder tests share one attribute
 * lookup, and names returned by the system come back through to_utf8. Failures show as false, an
 * absent value, an empty string or the path as given.
 */
#ifdef _WIN32
#include <windows.h>

#include <io.h>

#include <cstdlib>

#include "frontend/platform/files.h"

namespace vx4k {

// Windows file operations: every path is converted to UTF-16 for the wide-character calls.

namespace {

std::string to_utf8(const wchar_t* text) {
  // With -1 the count includes the terminator, so "C:" measures 3 and the string is cut back to 2
  // after the conversion.
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(length - 1));
  return utf8;
}

DWORD attributes_of(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(to_wide(path).c_str());
}

}  // namespace

std::string absolute_path(const std::string& path) {
  std::wstring wide = to_wide(path);
  wchar_t full[kPathCapacity];
  DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(kPathCapacity), full, nullptr);
  // When the buffer is too small the call returns the size it needs, so a length at or above the
  // capacity means there is no usable path in it.
  if (path.empty() || length == 0 || length >= kPathCapacity) return path;
  std::string text = to_utf8(full);
  // Checked again because UTF-8 can take more bytes than the UTF-16 text had units.
  return text.size() < kPathCapacity ? text : path;
}

bool is_file(const std::string& path) {
  DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_folder(const std::string& path) {
  DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool make_folders(const std::string& path) {
  if (path.empty()) return false;
  // A drive letter with its colon is never created.
  size_t start = path.size() >= 2 && path[1] == ':' ? 3 : 1;
  // Running up to path.size() makes the last component a folder as well: C:\a\b creates C:\a, then
  // C:\a\b.
  for (size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && !is_path_separator(path[i])) continue;
    std::string prefix = path.substr(0, i);
    if (!is_folder(prefix) && !CreateDirectoryW(to_wide(prefix).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  // An existing plain file also reports ERROR_ALREADY_EXISTS, so only this test tells whether the
  // path really is a folder.
  return is_folder(path);
}

bool remove_file(const std::string& path) { return DeleteFileW(to_wide(path).c_str()) != 0; }

bool move_over(const std::string& from, const std::string& to) {
  return MoveFileExW(to_wide(from).c_str(), to_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         0;
}

bool flush_to_disk(std::FILE* file) {
  // This reaches only data the C runtime has already handed to the system, so fflush must come
  // first, as in write_file_safely.
  return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0;
}

// MOVEFILE_WRITE_THROUGH already waits for the rename to reach the disk.
void flush_folder_of(const std::string&) {}

std::string home_folder() {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  return profile ? to_utf8(profile) : "";
}

std::optional<std::vector<FolderEntry>> list_folder(const std::string& path) {
  auto pattern = join_path(path, "*");
  if (!pattern) return std::nullopt;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(to_wide(*pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<FolderEntry> entries;
  do {
    std::string name = to_utf8(found.cFileName);
    // In a do-while loop, continue jumps to the condition, so the search still moves on to the
    // next entry.
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
    if (name.size() >= kListingNameCapacity) name.resize(kListingNameCapacity - 1);
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

std::vector<FolderEntry> list_drives() {
  std::vector<FolderEntry> drives;
  DWORD mask = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    if (mask & (1u << letter)) drives.push_back({std::string(1, static_cast<char>('A' + letter)) + ":\\", true});
  }
  return drives;
}
#endif

}  // namespace vx4k
