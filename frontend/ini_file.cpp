/*
 * Holds settings as a flat list of section, key and value entries, and reads and writes them as
 * INI text. Parsing and the setters all pass through set, which cuts strings to their limits and
 * keeps one entry per section and key. Writing groups the entries by section again, so comments
 * and layout of a loaded file are not kept.
 */
#include "frontend/ini_file.h"

#include <cstdlib>
#include <new>

#include "frontend/platform/files.h"

namespace vx4k {

std::string_view trim_blanks(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  // Line ends are trimmed only at the back. For a lone "\r" the search finds nothing, and npos - 0
  // + 1 wraps to 0, which gives an empty view.
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

namespace {

std::string cut(std::string_view text, size_t limit) { return std::string(text.substr(0, limit)); }

}  // namespace

bool IniFile::load(const std::string& path) {
  // The old entries go even when the file cannot be read.
  entries_.clear();
  auto data = read_whole_file(path);
  if (!data) return false;
  parse(*data);
  return true;
}

void IniFile::parse(std::string_view text) {
  std::string section;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // A header without ']' is skipped, and the keys after it stay in the section before.
      if (close != std::string_view::npos) section = cut(line.substr(1, close - 1), kSectionLimit);
      continue;
    }
    // The first '=' splits the line, so "a = b = c" gives key "a" and value "b = c".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    set(section, trim_blanks(line.substr(0, equals)), trim_blanks(line.substr(equals + 1)));
  }
}

// The pointer leads into the entry list, so it must not be kept across a load or the adding of an
// entry.
const std::string* IniFile::get(std::string_view section, std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.section == section && e.key == key) return &e.value;
  }
  return nullptr;
}

long long IniFile::get_int(std::string_view section, std::string_view key, long long fallback) const {
  const std::string* value = get(section, key);
  if (!value || value->empty()) return fallback;
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. Text after the number is
  // ignored, and without a number the fallback is returned.
  long long number = std::strtoll(value->c_str(), &end, 0);
  return end == value->c_str() ? fallback : number;
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  // Cut before the search, so that an overlong key finds the entry it was stored under instead of
  // adding another.
  std::string s = cut(section, kSectionLimit);
  std::string k = cut(key, kKeyLimit);
  for (Entry& e : entries_) {
    if (e.section == s && e.key == k) {
      e.value = cut(value, kValueLimit);
      return;
    }
  }
  // Without memory for one more entry the entry is dropped; the rest of the file stays usable.
  try {
    entries_.push_back({std::move(s), std::move(k), cut(value, kValueLimit)});
  } catch (const std::bad_alloc&) {
  }
}

void IniFile::set_int(std::string_view section, std::string_view key, long long value) {
  set(section, key, std::to_string(value));
}

std::string IniFile::text() const {
  std::string out = "# Settings written by the frontend. Safe to edit while the game is closed.\n";
  // Sections keep the order in which they first appear, even when their entries lie scattered in
  // the list.
  std::vector<std::string_view> sections;
  for (const Entry& e : entries_) {
    bool seen = false;
    for (std::string_view s : sections) seen = seen || s == e.section;
    if (!seen) sections.push_back(e.section);
  }
  for (std::string_view section : sections) {
    out += "\n[";
    out += section;
    out += "]\n";
    for (const Entry& e : entries_) {
      if (e.section == section) out += e.key + " = " + e.value + "\n";
    }
  }
  return out;
}

bool IniFile::save(const std::string& path) const {
  std::string data = text();
  return write_file_safely(path, data.data(), data.size());
}

}  // namespace vx4k
