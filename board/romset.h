#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/large_buffer.h"
#include "board/titles.h"

struct zip;

namespace vx4k {

// Opening, checking and loading a title's ROM set from a zip archive or an unzipped folder.

struct RomEntry {
  std::string name;
  uint32_t size = 0;
  uint32_t crc32 = 0;
  bool crc_known = false;
  bool unreadable = false;  // its CRC could not be computed
  int64_t zip_index = -1;
};

// A file found by its name with the right size whose CRC-32 no row of any title has: another dump of
// the same chip, probably good, loaded with a warning.
struct UnverifiedFile {
  std::string name;
  uint32_t crc32 = 0;
  bool is_program = false;
};

// One opened ROM source; it lives for a single check or load.
class RomSource {
 public:
  RomSource() = default;
  RomSource(const RomSource&) = delete;
  RomSource& operator=(const RomSource&) = delete;
  ~RomSource();

  bool is_zip = false;
  bool opened = false;
  std::string folder;
  LargeBytes archive;
  zip* reader = nullptr;
  std::vector<RomEntry> entries;
};

struct RomSet {
  int title_index = 0;
  std::vector<uint64_t> program_words;  // 524,288 big-endian bus words
  LargeBytes nand_image;                // 138,412,032 bytes
  LargeBytes sound_rom;                 // 8,388,608 bytes
  uint32_t fingerprint = 0;
  std::vector<UnverifiedFile> unverified;
};

// An absent path is passed as an empty string. `open_source` never fails outright; `opened` tells.
void open_source(const std::string& path, RomSource& source);

// `unverified_out`, when given, receives the files the check let through unverified.
bool check_set(int title_index, const std::string& path, std::string& error_text,
               const TitleDef** other_title_out = nullptr, std::vector<UnverifiedFile>* unverified_out = nullptr);

// "<title>: unverified dump: u23 (CRC 12345678); it may not run correctly"; empty for none.
std::string unverified_warning(int title_index, const std::vector<UnverifiedFile>& files);

// Reads every file of the set into `rom_set`, each checked against its CRC-32, so a set that loads
// is whole. `other_title_out`, when given, is as for check_set.
bool load_set(int title_index, const std::string& path, RomSet& rom_set, std::string& error_text,
              const TitleDef** other_title_out = nullptr);

// Folder and file names are UTF-8; this joins them the way the loader does.
std::string rom_file_path(const std::string& folder, const std::string& name);

}  // namespace vx4k
