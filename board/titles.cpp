/*
 * Holds the constant table of titles and the ROM files each one needs, with their sizes, CRC-32
 * values and places in the memory regions. A TitleDef points to its file list, which is walked up
 * to the row with the null name.
 */
#include "board/titles.h"

namespace vx4k {

namespace {

constexpr RomFile kOrvale2Files[] = {
    {"orvale2_u4", 0x200000, 0x2CB37C03, kRegionProgram, 0, 1},
    {"u2", 0x8400000, 0x222F58C7, kRegionNand, 0, 0},
    {"u23", 0x400000, 0xB9A10C22, kRegionSound, 0, 1},
    {"u24", 0x400000, 0xC76B1EC4, kRegionSound, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

// The two sound files share one region: u23 fills 0 to 0x3FFFFF and u24 starts at 0x400000,
// together making the 0x800000 bytes of kSoundRegionSize.
constexpr RomFile kKovixFiles[] = {
    {"kovix_u4", 0x200000, 0xD5FB6657, kRegionProgram, 0, 1},
    {"u2", 0x8400000, 0x55840976, kRegionNand, 0, 0},
    {"u23", 0x400000, 0xEE5E585D, kRegionSound, 0, 1},
    {"u24", 0x400000, 0xF0AA3CB6, kRegionSound, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

constexpr RomFile kLumidropFiles[] = {
    {"lumidrop_u4", 0x200000, 0x5D812C9E, kRegionProgram, 0, 1},
    {"lumidrop_u2", 0x8400000, 0xA2FA5363, kRegionNand, 0, 0},
    {"u23", 0x400000, 0x4B82D250, kRegionSound, 0, 1},
    {"u24", 0x400000, 0xE93F0627, kRegionSound, 0x400000, 1},
    {nullptr, 0, 0, 0, 0, 0},
};

// Each row's first field must equal its position, because title_def uses the index directly.
constexpr TitleDef kTitles[kTitleCount] = {
    {0, "orvale2", "orvale2", "Orvale II", "Orvale II (2005/11/14.MASTER VER.)", "orvale2.zip", kOrvale2Files,
     0x2310, 0x0C05177A, 0},
    {1, "kovix", "kovix", "Kovix", "Kovix (2005/03/22 MASTER VER.., '06. 3. 7 ver.)", "kovix.zip", kKovixFiles,
     0x22F0, 0x0C04A0AA, 1},
    {2, "lumidrop", "lumidrop", "Lumidrop", "Lumidrop: Kovix Aftermere (2006/04/06 MASTER VER....)", "lumidrop.zip",
     kLumidropFiles, 0x2310, 0x0C05176A, 1},
};

}  // namespace

const TitleDef& title_def(int index) { return kTitles[index]; }

// Any value other than program or NAND gets the sound size.
uint32_t region_size(uint32_t region) {
  switch (region) {
    case kRegionProgram: return kProgramRegionSize;
    case kRegionNand: return kNandRegionSize;
    default: return kSoundRegionSize;
  }
}

}  // namespace vx4k
