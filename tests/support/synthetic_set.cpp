/*
 * Turns region images into the files of a title's ROM set and writes them as a folder or a zip.
 * make_set_files() cuts each table row's bytes out of its region and then forces the checksum, and
 * the writers only store the result. The fixture functions wrap that pair in cached(), so a set is
 * built in a staging path and renamed into a folder shared by test processes. Failures to write
 * are reported as std::runtime_error or as the filesystem library's own exceptions.
 */
#include "synthetic_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "board/titles.h"
#include "crc_forge.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace synthetic {

namespace {

// Bumped whenever the default fixture contents change, so stale caches are never reused.
constexpr int kFixtureRevision = 1;

// Whatever the region does not cover stays 0xFF, even when row.offset lies past its end, so an
// empty region gives a file of 0xFF only. The swap comes last and covers the padding too: region
// bytes 12 34 are stored as 34 12, and the last byte of an odd-sized file stays where it is.
std::vector<uint8_t> file_bytes_from_region(const std::vector<uint8_t>& region, const RomFile& row) {
  std::vector<uint8_t> bytes(row.size, 0xFF);
  if (row.offset < region.size()) {
    size_t n = std::min<size_t>(row.size, region.size() - row.offset);
    std::memcpy(bytes.data(), region.data() + row.offset, n);
  }
  if (row.swap16) {
    for (size_t j = 0; j + 1 < bytes.size(); j += 2) std::swap(bytes[j], bytes[j + 1]);
  }
  return bytes;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The revision is part of the folder name, so raising it leaves old fixtures behind and starts
// with an empty cache.
fs::path fixture_root() {
  const char* binary_dir = std::getenv("VX4K_BINARY_DIR");
  fs::path root = binary_dir ? fs::path(binary_dir) : fs::temp_directory_path() / "vx4k-fixtures";
  return root / ("fixtures-r" + std::to_string(kFixtureRevision));
}

// Builds `target` with `build` unless it exists; a file lock keeps parallel test processes from
// building it twice, and the rename makes a half-built fixture invisible.
template <typename Build>
fs::path cached(const fs::path& target, Build build) {
  if (fs::exists(target)) return target;
  fs::create_directories(target.parent_path());
  fs::path lock_path = target.parent_path() / ".lock";
  int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  // Checked again under the lock, because another process may have finished the target while this
  // one waited. A staging path left by an interrupted build is removed first. Staging is a sibling
  // of the target, so the rename stays within one filesystem.
  if (!fs::exists(target)) {
    fs::path staging = target;
    staging += ".building";
    fs::remove_all(staging);
    build(staging);
    fs::rename(staging, target);
  }
  if (lock >= 0) ::close(lock);
  return target;
}

}  // namespace

std::vector<SetFile> make_set_files(int title_index, const RegionImages& images) {
  std::vector<SetFile> files;
  const std::vector<uint8_t>* regions[3] = {&images.program, &images.nand, &images.sound};
  // The table ends at the row with a null name, and row->region indexes the array above: 0
  // program, 1 NAND, 2 sound.
  for (const RomFile* row = title_def(title_index).rom_files; row->name; ++row) {
    SetFile file{row->name, file_bytes_from_region(*regions[row->region], *row)};
    // Must follow the byte swap, since the checksum is that of the bytes as stored. The patch
    // takes the last four bytes, so a row's size has to be at least 4.
    force_crc32(file.bytes.data(), file.bytes.size(), file.bytes.size() - 4, row->crc32);
    files.push_back(std::move(file));
  }
  return files;
}

void write_folder(const fs::path& folder, const std::vector<SetFile>& files) {
  fs::create_directories(folder);
  for (const SetFile& file : files) write_bytes(folder / file.name, file.bytes);
}

void write_zip(const fs::path& archive, const std::vector<SetFile>& files, bool deflate,
               const std::vector<std::string>& stored_names) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("cannot create " + archive.string());
  for (size_t i = 0; i < files.size(); ++i) {
    const SetFile& file = files[i];
    zip_source_t* source = zip_source_buffer(z, file.bytes.data(), file.bytes.size(), 0);
    // A list shorter than `files` renames only the first entries; the rest keep their own names.
    const std::string& name = i < stored_names.size() ? stored_names[i] : file.name;
    zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_OVERWRITE);
    // libzip takes over the source only when the add succeeds, so on failure it is freed here
    // before the archive is discarded.
    if (index < 0) {
      zip_source_free(source);
      zip_discard(z);
      throw std::runtime_error("cannot add " + name);
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                             deflate ? 1 : 0);
  }
  // The buffers must outlive the close, which is when libzip reads them.
  if (zip_close(z) != 0) {
    // A failed zip_close() leaves the archive open, so it still has to be discarded.
    zip_discard(z);
    throw std::runtime_error("cannot write " + archive.string());
  }
}

fs::path fixture_folder(int title_index) {
  return cached(fixture_root() / (std::string(title_def(title_index).id) + "-folder"), [&](const fs::path& dir) {
    write_folder(dir, make_set_files(title_index, {}));
  });
}

fs::path fixture_zip(int title_index) {
  return cached(fixture_root() / (std::string(title_def(title_index).id) + ".zip"), [&](const fs::path& file) {
    write_zip(file, make_set_files(title_index, {}), false);
  });
}

std::string cached_folder_name(int title_index, const RegionImages& images, const std::string& tag) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (const std::vector<uint8_t>* region : {&images.program, &images.nand, &images.sound}) {
    // An empty vector's data() may be null, and zlib takes crc32(crc, nullptr, 0) for "start
    // again at 0": every set with an empty last region would share one folder.
    if (!region->empty()) crc = crc32(crc, region->data(), static_cast<uInt>(region->size()));
  }
  char name[96];
  std::snprintf(name, sizeof name, "%s-%s-%08lX", tag.c_str(), title_def(title_index).id, crc);
  return name;
}

// The name depends on the region contents, not on the finished files, and an existing folder is
// returned as it is. A change in how files are built therefore needs a new kFixtureRevision to
// take effect.
fs::path cached_folder(int title_index, const RegionImages& images, const std::string& tag) {
  return cached(fixture_root() / cached_folder_name(title_index, images, tag),
                [&](const fs::path& dir) { write_folder(dir, make_set_files(title_index, images)); });
}

fs::path fresh_temp_folder(const std::string& tag) {
  static std::atomic<int> counter{0};
  fs::path dir = fs::temp_directory_path() /
                 ("vx4k-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // The process id separates concurrent processes and the counter separates calls within one. An
  // earlier process may have had the same id, so anything left under this name is cleared.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

int write_set_main(int argc, char** argv, const std::function<RegionImages(int)>& images_of) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TITLE_INDEX FOLDER|FILE.zip\n", argv[0]);
    return 2;
  }
  const int title = std::atoi(argv[1]);
  if (title < 0 || title > 2) {
    std::fprintf(stderr, "title index must be 0, 1 or 2\n");
    return 2;
  }
  const std::string target = argv[2];
  const std::vector<SetFile> files = make_set_files(title, images_of(title));
  // The suffix test is case-sensitive and needs at least one character before it: "a.zip" becomes
  // an archive, while "a.ZIP" and ".zip" become folders.
  if (target.size() > 4 && target.compare(target.size() - 4, 4, ".zip") == 0) {
    write_zip(target, files, true);
  } else {
    write_folder(target, files);
  }
  return 0;
}

// Assembles the word big-endian from bytes stored in reverse within each 64-bit group. For
// 0x0C000004, `at` is 4 and the host bytes read are 3, 2, 1, 0, most significant first. There is
// no range check, so all four bytes must lie inside the RAM image.
uint32_t main_ram_word(const uint64_t* main_ram, uint32_t address) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(main_ram);
  const uint32_t at = address - 0x0C000000u;
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) value = value << 8 | bytes[(at + i) ^ 7];
  return value;
}

}  // namespace synthetic

}  // namespace vx4k
