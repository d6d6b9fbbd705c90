#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vx4k {

// Synthetic ROM sets for tests: files of the real sizes whose CRC-32 is forced to the title
// table's value by patching the last 4 bytes of each file. Contents are given as the board sees
// its regions (program as SH-3 bus bytes at address 0, NAND image, sound data); the builder stores
// swapped files where the set stores them swapped. The last 4 bytes of each file's part of a
// region are overwritten by the CRC patch.

namespace synthetic {

struct RegionImages {
  std::vector<uint8_t> program;  // up to 2 MiB; the rest stays 0xFF
  std::vector<uint8_t> nand;     // up to 132 MiB
  std::vector<uint8_t> sound;    // up to 8 MiB
};

struct SetFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The files of title `title_index`'s set, in table order, with their CRCs forced.
std::vector<SetFile> make_set_files(int title_index, const RegionImages& images);

void write_folder(const std::filesystem::path& folder, const std::vector<SetFile>& files);
// `stored_names` (optional) replaces the names inside the archive, e.g. "sub/renamed.bin".
void write_zip(const std::filesystem::path& archive, const std::vector<SetFile>& files, bool deflate,
               const std::vector<std::string>& stored_names = {});

// Default-content fixtures, built once per test run and shared between test processes:
// a folder and a stored zip for each title under the build folder.
std::filesystem::path fixture_folder(int title_index);
std::filesystem::path fixture_zip(int title_index);

// A folder set of `title_index` with the given contents, written once and shared by every test
// process of the build; its name carries a checksum of the contents, so new contents get a new folder.
std::filesystem::path cached_folder(int title_index, const RegionImages& images, const std::string& tag);
// That folder's name: the tag, the title and the CRC-32 of the three regions' contents.
std::string cached_folder_name(int title_index, const RegionImages& images, const std::string& tag);

// The main of a tool that writes a set: PROGRAM TITLE_INDEX FOLDER|FILE.zip, the regions being
// what `images_of` gives for the title. Returns the tool's exit code.
int write_set_main(int argc, char** argv, const std::function<RegionImages(int)>& images_of);

// The 32-bit word a test program left at main-RAM address `address` (0x0C000000 and up), read
// from the board's RAM image.
uint32_t main_ram_word(const uint64_t* main_ram, uint32_t address);

// A fresh, empty folder under the system's temporary folder, removed by the test at will.
std::filesystem::path fresh_temp_folder(const std::string& tag);

}  // namespace synthetic

}  // namespace vx4k
