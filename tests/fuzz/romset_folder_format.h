#pragma once
// How the folder target reads its input, entry by entry:
//   byte:     bits 0-3 the name's length, bits 4-5 the size class, bit 6 a subfolder instead of a file
//   bytes:    the name, each byte picking a character of kNameCharacters
//   2 bytes:  the content's length n (little-endian), then n content bytes
// Size class 0 keeps the content as it is; 1, 2 and 3 repeat it up to the size of a program, sound
// or NAND file, so that sets reach the load with files of the sizes the titles expect.
#include <cstdint>
#include <string>
#include <vector>

namespace vx4k::fuzz {

inline constexpr char kNameCharacters[] = "u2345_orvalekixmdp.UOKL0123456789";

// One entry in the input format; the seed writer builds folders with it.
inline void encode_folder_entry(std::vector<uint8_t>& out, const std::string& name, int size_class,
                                const std::vector<uint8_t>& content) {
  out.push_back(static_cast<uint8_t>((name.size() & 0x0F) | (size_class & 3) << 4));
  for (char c : name) out.push_back(static_cast<uint8_t>(std::string(kNameCharacters).find(c)));
  out.push_back(static_cast<uint8_t>(content.size()));
  out.push_back(static_cast<uint8_t>(content.size() >> 8));
  out.insert(out.end(), content.begin(), content.end());
}

}  // namespace vx4k::fuzz
