#pragma once
// A PNG reader for the tests' baselines: 8-bit greyscale, RGB or RGBA, not interlaced, every
// row filter, chunk CRCs checked, the image data inflated with zlib. Enough for what any common
// encoder writes for a screenshot, so a baseline reworked in an image editor still reads.
#include <cstdint>
#include <string>
#include <vector>

namespace vx4k {

struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3 bytes, rows top to bottom; alpha is dropped
};

// False with the reason in `error` when the bytes are not a PNG this reader takes.
bool decode_png(const std::vector<uint8_t>& file, DecodedPng& image, std::string& error);

}  // namespace vx4k
