#pragma once
#include <cstdint>

namespace vx4k {

// The three titles of the VX4000-B board this program runs, and the files of their ROM sets.

enum RomRegion : uint32_t { kRegionProgram = 0, kRegionNand = 1, kRegionSound = 2 };

struct RomFile {
  const char* name;  // null ends a list
  uint32_t size;
  uint32_t crc32;
  uint32_t region;
  uint32_t offset;
  uint8_t swap16;
};

struct TitleDef {
  int index;
  const char* id;
  const char* set_name;
  const char* title;
  const char* version_label;
  const char* archive_name;
  const RomFile* rom_files;
  uint32_t idle_ram_offset;
  uint32_t idle_pc;
  uint8_t has_dip_switches;
};

constexpr int kTitleCount = 3;

constexpr uint32_t kProgramRegionSize = 0x400000;
constexpr uint32_t kNandRegionSize = 0x8400000;  // 65,536 pages of 2048 data + 64 spare bytes
constexpr uint32_t kSoundRegionSize = 0x800000;

// Callers pass only 0, 1 or 2.
const TitleDef& title_def(int index);

uint32_t region_size(uint32_t region);

}  // namespace vx4k
