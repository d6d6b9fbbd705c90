#include "board/romset.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/crc32.h"
#include "base/platform.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxFolderFileSize = 0x10000000;  // 256 MiB
constexpr uint64_t kMaxArchiveSize = 0x20000000;     // 512 MiB
constexpr size_t kReadChunk = 64 * 1024;

fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr open_for_reading(const std::string& path) { return FilePtr(open_file(path, "rb")); }

// Length by seeking to the end; negative when the file cannot be measured.
int64_t measure_file(const std::string& path) {
  FilePtr f = open_for_reading(path);
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return -1;
  long length = std::ftell(f.get());
  return length < 0 ? -1 : static_cast<int64_t>(length);
}

bool equals_ignoring_ascii_case(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

std::string base_name(const char* stored) {
  std::string name = stored;
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// CRC-32 of a whole file, read in chunks so that a 132 MiB image never sits in memory for it.
bool file_crc32(const std::string& path, uint32_t& crc_out) {
  FilePtr f = open_for_reading(path);
  if (!f) return false;
  std::vector<uint8_t> chunk(1 << 20);
  uint32_t crc = 0;
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), f.get())) > 0) crc = crc32_update(crc, chunk.data(), got);
  if (std::ferror(f.get())) return false;
  crc_out = crc;
  return true;
}

void open_folder(const std::string& path, RomSource& source) {
  source.folder = path;
  std::error_code ec;
  for (fs::directory_iterator it(utf8_path(path), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    std::u8string raw = it->path().filename().u8string();
    RomEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    int64_t length = measure_file(rom_file_path(path, entry.name));
    if (length < 0 || static_cast<uint64_t>(length) > kMaxFolderFileSize) continue;
    entry.size = static_cast<uint32_t>(length);
    source.entries.push_back(std::move(entry));
  }
  source.opened = true;
}

bool read_archive(const std::string& path, LargeBytes& out) {
  FilePtr f = open_for_reading(path);
  if (!f) return false;
  // Sized from the measured length and read in one go, so a large archive lands in place.
  size_t expected = 0;
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    long length = std::ftell(f.get());
    if (length > 0 && static_cast<uint64_t>(length) <= kMaxArchiveSize) expected = static_cast<size_t>(length);
    std::fseek(f.get(), 0, SEEK_SET);
  }
  out.resize(expected);
  size_t total = std::fread(out.data(), 1, expected, f.get());
  if (total == expected) {
    for (;;) {
      // A file that grows while it is read gets room in 64 KiB steps, up to the limit.
      if (total == out.size()) out.resize(out.size() + kReadChunk);
      size_t got = std::fread(out.data() + total, 1, std::min(kReadChunk, out.size() - total), f.get());
      if (got == 0) break;
      total += got;
      if (total > kMaxArchiveSize) return false;
    }
  }
  out.resize(total);
  return !std::ferror(f.get());
}

void open_zip(const std::string& path, RomSource& source) {
  if (!read_archive(path, source.archive)) {
    source.archive = {};
    return;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(source.archive.data(), source.archive.size(), 0, &error);
  if (!buffer) {
    zip_error_fini(&error);
    return;
  }
  source.reader = zip_open_from_source(buffer, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!source.reader) {
    zip_source_free(buffer);
    return;
  }
  source.is_zip = true;
  source.opened = true;
  zip_int64_t count = zip_get_num_entries(source.reader, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(source.reader, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    if (!(st.valid & ZIP_STAT_NAME)) continue;
    size_t length = std::strlen(st.name);
    if (length == 0 || st.name[length - 1] == '/' || st.name[length - 1] == '\\') continue;
    RomEntry entry;
    entry.name = base_name(st.name);
    entry.size = (st.valid & ZIP_STAT_SIZE) && st.size <= 0xFFFFFFFFu ? static_cast<uint32_t>(st.size) : 0xFFFFFFFFu;
    entry.crc32 = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
    entry.crc_known = true;
    entry.zip_index = i;
    source.entries.push_back(std::move(entry));
  }
}

uint32_t entry_crc(RomSource& source, RomEntry& entry) {
  if (!entry.crc_known) {
    // Marked known even when the read fails, so a file is read at most once per check.
    entry.crc_known = true;
    uint32_t crc = 0;
    if (file_crc32(rom_file_path(source.folder, entry.name), crc)) {
      entry.crc32 = crc;
    } else {
      entry.unreadable = true;
    }
  }
  return entry.crc32;
}

struct Match {
  RomEntry* entry = nullptr;
  bool by_name = false;
};

Match find_entry(RomSource& source, const RomFile& row) {
  for (RomEntry& entry : source.entries) {
    if (equals_ignoring_ascii_case(entry.name, row.name)) return {&entry, true};
  }
  for (RomEntry& entry : source.entries) {
    if (entry.size == row.size && entry_crc(source, entry) == row.crc32) return {&entry, false};
  }
  return {};
}

// True when some row of some title other than `row` has this CRC: the file is then a known file in
// the wrong place, not another dump of this one.
bool crc_of_another_row(uint32_t crc, const RomFile& row) {
  for (int t = 0; t < kTitleCount; ++t) {
    for (const RomFile* other = title_def(t).rom_files; other->name; ++other) {
      if (other != &row && other->crc32 == crc) return true;
    }
  }
  return false;
}

std::string join_names(const std::vector<const char*>& names) {
  std::string joined;
  for (const char* name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

// Where a row's bytes go: `size` bytes at `out`, exchanged in pairs on the way when `swap16`.
struct Destination {
  uint8_t* out;
  uint32_t size;
  bool swap16;
};

void copy_swapped(uint8_t* dst, const uint8_t* src, size_t size) {
  for (size_t j = 0; j + 1 < size; j += 2) {
    dst[j] = src[j + 1];
    dst[j + 1] = src[j];
  }
}

// Why an entry's bytes could not be taken; kNone when they were.
enum class ReadFault { kNone, kEntryUnreadable, kCrcDiffers, kLengthDiffers, kFileUnopened, kFileUnreadable };

// "orvale2.zip: u2 is damaged (the archive entry cannot be read)": the source, the row and what went
// wrong, so that the user knows which file to fetch again.
std::string read_fault_text(const std::string& path, const char* row_name, ReadFault fault) {
  std::string source = path;
  while (source.size() > 1 && (source.back() == '/' || source.back() == '\\')) source.pop_back();
  std::string text = base_name(source.c_str()) + ": " + row_name;
  switch (fault) {
    case ReadFault::kEntryUnreadable: return text + " is damaged (the archive entry cannot be read)";
    case ReadFault::kCrcDiffers: return text + " is damaged (its contents do not match the archive's CRC-32)";
    case ReadFault::kLengthDiffers: return text + " is damaged (its length differs from the archive's directory)";
    case ReadFault::kFileUnopened: return text + " cannot be read (the file cannot be opened)";
    case ReadFault::kFileUnreadable: return text + " cannot be read (the file changed or a read failed)";
    case ReadFault::kNone: break;
  }
  return text + " cannot be read";
}

// Reads exactly `size` bytes of an entry into their place, one chunk at a time, and computes the
// CRC-32 of each chunk while it is still in cache: the file's bytes are touched once, not
// staged, copied and read again. Fails unless the entry holds exactly `size` bytes; a zip entry
// must also match the CRC of the archive's directory.
ReadFault read_entry(RomSource& source, const RomEntry& entry, const Destination& to, uint32_t& crc_out) {
  constexpr size_t kChunk = size_t{1} << 20;
  zip_file_t* file = nullptr;
  FilePtr plain;
  if (source.is_zip) {
    file = zip_fopen_index(source.reader, static_cast<zip_uint64_t>(entry.zip_index), 0);
    if (!file) return ReadFault::kEntryUnreadable;
  } else {
    plain = open_for_reading(rom_file_path(source.folder, entry.name));
    if (!plain) return ReadFault::kFileUnopened;
  }
  // Reads until `count` bytes came or the entry ended; negative on a read error.
  auto read_some = [&](uint8_t* into, size_t count) -> int64_t {
    size_t total = 0;
    while (total < count) {
      int64_t got = 0;
      if (file) {
        got = zip_fread(file, into + total, count - total);
      } else {
        got = static_cast<int64_t>(std::fread(into + total, 1, count - total, plain.get()));
        if (got == 0 && std::ferror(plain.get())) got = -1;
      }
      if (got < 0) return -1;
      if (got == 0) break;
      total += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(total);
  };
  // The reader checks the stored CRC itself at the entry's end and reports a mismatch as an error.
  auto read_error = [&] {
    if (!file) return ReadFault::kFileUnreadable;
    return zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC ? ReadFault::kCrcDiffers
                                                                      : ReadFault::kEntryUnreadable;
  };
  std::vector<uint8_t> staging(to.swap16 ? std::min<size_t>(kChunk, to.size) : 0);
  uint32_t crc = 0;
  size_t total = 0;
  ReadFault fault = ReadFault::kNone;
  while (fault == ReadFault::kNone && total < to.size) {
    const size_t count = std::min<size_t>(kChunk, to.size - total);
    uint8_t* into = to.swap16 ? staging.data() : to.out + total;
    const int64_t got = read_some(into, count);
    if (got < 0) {
      fault = read_error();
    } else if (got != static_cast<int64_t>(count)) {
      fault = file ? ReadFault::kLengthDiffers : ReadFault::kFileUnreadable;
    } else {
      crc = crc32_update(crc, into, count);
      if (to.swap16) copy_swapped(to.out + total, into, count);
      total += count;
    }
  }
  // One more read reaches the end of the entry, where a zip entry's stored CRC is verified.
  if (fault == ReadFault::kNone) {
    uint8_t extra;
    const int64_t got = read_some(&extra, 1);
    if (got < 0) fault = read_error();
    if (got > 0) fault = file ? ReadFault::kLengthDiffers : ReadFault::kFileUnreadable;
  }
  if (file) zip_fclose(file);
  if (fault != ReadFault::kNone) return fault;
  if (source.is_zip && crc != entry.crc32) return ReadFault::kCrcDiffers;
  crc_out = crc;
  return ReadFault::kNone;
}

// The three regions of a set, allocated without clearing: only the bytes no row of the title
// covers get the 0xFF filling, the rest is written once, by the files.
struct Regions {
  LargeBytes bytes[3];

  explicit Regions(const TitleDef& title) {
    for (uint32_t r = 0; r < 3; ++r) {
      bytes[r].resize(region_size(r));
      std::vector<std::pair<uint64_t, uint64_t>> covered;
      for (const RomFile* row = title.rom_files; row->name; ++row) {
        if (row->region != r) continue;
        // The program file is repeated upwards through its region as far as whole copies fit.
        uint64_t end = uint64_t{row->offset} + row->size;
        if (r == kRegionProgram) {
          while (end + row->size <= bytes[r].size()) end += row->size;
        }
        covered.emplace_back(row->offset, std::min<uint64_t>(end, bytes[r].size()));
      }
      std::sort(covered.begin(), covered.end());
      uint64_t filled = 0;
      for (const auto& [first, end] : covered) {
        if (first > filled) std::memset(bytes[r].data() + filled, 0xFF, first - filled);
        filled = std::max(filled, end);
      }
      if (filled < bytes[r].size()) std::memset(bytes[r].data() + filled, 0xFF, bytes[r].size() - filled);
    }
  }
  Destination destination(const RomFile& row) {
    return {bytes[row.region].data() + row.offset, row.size, row.swap16 != 0};
  }
};

}  // namespace

RomSource::~RomSource() {
  if (reader) zip_discard(reader);
}

std::string rom_file_path(const std::string& folder, const std::string& name) { return folder + "/" + name; }

void open_source(const std::string& path, RomSource& source) {
  if (path.empty()) return;
  std::error_code ec;
  if (fs::is_directory(utf8_path(path), ec)) {
    open_folder(path, source);
  } else {
    open_zip(path, source);
  }
}

namespace {

bool check_opened(int title_index, RomSource& source, const std::string& path, std::string& error_text,
                  const TitleDef** other_title_out, std::vector<UnverifiedFile>* unverified_out) {
  if (other_title_out) *other_title_out = nullptr;
  if (unverified_out) unverified_out->clear();
  const TitleDef& title = title_def(title_index);
  if (!source.opened) {
    error_text = "cannot open " + (path.empty() ? std::string("(none)") : path);
    return false;
  }

  std::vector<const char*> missing, wrong;
  std::vector<UnverifiedFile> unverified;
  for (const RomFile* row = title.rom_files; row->name; ++row) {
    Match match = find_entry(source, *row);
    if (!match.entry) {
      missing.push_back(row->name);
      continue;
    }
    if (!match.by_name) continue;
    const uint32_t crc = entry_crc(source, *match.entry);
    if (match.entry->size != row->size || match.entry->unreadable) {
      wrong.push_back(row->name);
    } else if (crc != row->crc32) {
      if (crc_of_another_row(crc, *row)) {
        wrong.push_back(row->name);
      } else {
        unverified.push_back({row->name, crc, row->region == kRegionProgram});
      }
    }
  }
  if (missing.empty() && wrong.empty()) {
    if (unverified_out) *unverified_out = std::move(unverified);
    return true;
  }

  const TitleDef* other = nullptr;
  if (other_title_out) {
    for (int i = 0; i < kTitleCount && !other; ++i) {
      std::string scratch;
      if (i != title_index && check_set(i, path, scratch)) other = &title_def(i);
    }
    *other_title_out = other;
  }

  std::string message = std::string(title.title) + " (MAME set '" + title.set_name + "'): ";
  if (!missing.empty()) message += "missing " + join_names(missing);
  if (!wrong.empty()) {
    if (!missing.empty()) message += "; ";
    message += "wrong size or CRC: " + join_names(wrong);
  }
  if (other) message += std::string(" - this looks like the set for ") + other->title;
  error_text = message;
  return false;
}

}  // namespace

bool check_set(int title_index, const std::string& path, std::string& error_text, const TitleDef** other_title_out,
               std::vector<UnverifiedFile>* unverified_out) {
  RomSource source;
  open_source(path, source);
  return check_opened(title_index, source, path, error_text, other_title_out, unverified_out);
}

std::string unverified_warning(int title_index, const std::vector<UnverifiedFile>& files) {
  if (files.empty()) return {};
  std::string text = std::string(title_def(title_index).title) + ": unverified dump: ";
  for (size_t i = 0; i < files.size(); ++i) {
    char crc[24];
    std::snprintf(crc, sizeof crc, " (CRC %08X)", files[i].crc32);
    if (i > 0) text += ", ";
    text += files[i].name + crc;
  }
  return text + "; it may not run correctly";
}

bool load_set(int title_index, const std::string& path, RomSet& rom_set, std::string& error_text,
              const TitleDef** other_title_out) {
  // The check's source is kept for the load, so the archive is read once. A folder's files that
  // the check would read whole for their CRC are instead read into their places first, with the
  // CRC computed on the way, and the check uses that CRC: each file is then read once, not twice.
  RomSource source;
  open_source(path, source);
  const TitleDef& title = title_def(title_index);
  std::unique_ptr<Regions> regions;
  std::vector<const RomEntry*> loaded;  // per row, the entry already in place
  if (source.opened && !source.is_zip) {
    regions = std::make_unique<Regions>(title);
    for (const RomFile* row = title.rom_files; row->name; ++row) {
      loaded.push_back(nullptr);
      auto named = std::find_if(source.entries.begin(), source.entries.end(),
                                [&](const RomEntry& e) { return equals_ignoring_ascii_case(e.name, row->name); });
      if (named == source.entries.end() || named->crc_known || named->size != row->size) continue;
      uint32_t crc = 0;
      // A file that fails here is left for the check to measure and judge as before.
      if (read_entry(source, *named, regions->destination(*row), crc) != ReadFault::kNone) continue;
      named->crc32 = crc;
      named->crc_known = true;
      loaded.back() = &*named;
    }
  }
  std::vector<UnverifiedFile> unverified;
  if (!check_opened(title_index, source, path, error_text, other_title_out, &unverified)) return false;
  if (!regions) regions = std::make_unique<Regions>(title);
  rom_set = RomSet{};
  rom_set.title_index = title_index;
  rom_set.unverified = std::move(unverified);

  uint32_t fingerprint = 0;
  size_t index = 0;
  for (const RomFile* row = title.rom_files; row->name; ++row, ++index) {
    LargeBytes& region = regions->bytes[row->region];
    Match match = find_entry(source, *row);
    uint32_t crc = match.entry ? match.entry->crc32 : 0;
    const bool in_place = index < loaded.size() && loaded[index] && loaded[index] == match.entry;
    const ReadFault fault = !match.entry ? ReadFault::kFileUnreadable
                            : in_place   ? ReadFault::kNone
                                         : read_entry(source, *match.entry, regions->destination(*row), crc);
    if (fault != ReadFault::kNone) {
      error_text = read_fault_text(path, row->name, fault);
      rom_set = RomSet{};
      return false;
    }
    if (row->region == kRegionProgram) {
      fingerprint = crc;
      for (uint64_t o = uint64_t(row->offset) + row->size; o + row->size <= region.size(); o += row->size) {
        std::memcpy(region.data() + o, region.data() + row->offset, row->size);
      }
    }
  }

  const LargeBytes& program = regions->bytes[kRegionProgram];
  rom_set.program_words.resize(program.size() / 8);
  for (size_t k = 0; k < rom_set.program_words.size(); ++k) {
    uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word = (word << 8) | program[8 * k + b];
    rom_set.program_words[k] = word;
  }
  rom_set.nand_image = std::move(regions->bytes[kRegionNand]);
  rom_set.sound_rom = std::move(regions->bytes[kRegionSound]);
  rom_set.fingerprint = fingerprint;
  return true;
}

}  // namespace vx4k
