#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vx4k {

// A settings file in memory: sections of "key = value" lines, kept in the order they were first
// seen so that a save writes back everything, including keys this program does not know.
class IniFile {
 public:
  static constexpr size_t kSectionLimit = 47;
  static constexpr size_t kKeyLimit = 63;
  static constexpr size_t kValueLimit = 2047;

  // False (and empty) when the file is missing or unreadable.
  bool load(const std::string& path);
  void parse(std::string_view text);
  const std::string* get(std::string_view section, std::string_view key) const;
  // C integer syntax with automatic base; the default when the value has no digits at its start.
  long long get_int(std::string_view section, std::string_view key, long long fallback) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  void set_int(std::string_view section, std::string_view key, long long value);
  std::string text() const;
  // Written to "<path>.tmp" and moved over the target; the old file stays when anything fails.
  bool save(const std::string& path) const;
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<Entry> entries_;
};

std::string_view trim_blanks(std::string_view text);

}  // namespace vx4k
