// ROM-set sources from arbitrary folder contents, described in the format of romset_folder_format.h.
#include <filesystem>
#include <string>
#include <vector>

#include "board/titles.h"
#include "fuzz_check.h"
#include "romset_checks.h"
#include "romset_folder_format.h"

using namespace vx4k;

namespace {

constexpr uint32_t kClassSizes[4] = {0, kProgramRegionSize / 2, kSoundRegionSize / 2, kNandRegionSize};

void write_entry(const std::filesystem::path& folder, const std::string& name, bool subfolder, uint32_t size_class,
                 const uint8_t* content, size_t length) {
  // A later entry of the same name replaces the earlier one.
  const std::filesystem::path path = folder / name;
  std::error_code error;
  // Removed first because a folder may stand where a file is to go, or the reverse.
  std::filesystem::remove_all(path, error);
  if (subfolder) {
    std::filesystem::create_directories(path, error);
    return;
  }
  std::vector<uint8_t> bytes(content, content + length);
  if (size_class != 0) {
    bytes.resize(kClassSizes[size_class], 0xFF);
    // Each byte copies the one a content length before it, so 12 34 fills the file as 12 34 12 34.
    // Empty content leaves the file all 0xFF, and content longer than the class size was cut by
    // the resize.
    for (size_t i = length; length != 0 && i < bytes.size(); ++i) bytes[i] = bytes[i - length];
  }
  fuzz::write_bytes(path, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path folder = fuzz::scratch_folder() / "set";
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  size_t pos = 0;
  while (pos < size) {
    const uint8_t head = data[pos++];
    const size_t name_length = head & 0x0F;
    // The name and the two length bytes must all be there, or reading stops at this entry.
    if (size - pos < name_length + 2) break;
    std::string name;
    for (size_t i = 0; i < name_length; ++i)
      name += fuzz::kNameCharacters[data[pos + i] % (sizeof fuzz::kNameCharacters - 1)];
    pos += name_length;
    // A stated length beyond the input is cut to what is left: 500 with 20 content bytes remaining
    // gives 20.
    const size_t length = std::min<size_t>(data[pos] | data[pos + 1] << 8, size - pos - 2);
    pos += 2;
    // These names would make remove_all delete the set folder itself or its parent, so the entry
    // is skipped and only its content is stepped over.
    if (!name.empty() && name != "." && name != "..") {
      write_entry(folder, name, head & 0x40, (head >> 4) & 3, data + pos, length);
    }
    pos += length;
  }
  fuzz::check_and_load_every_title(folder.string());
  return 0;
}
