#pragma once
#include <cstdint>
#include <vector>

namespace vx4k {

// A small PNG encoder: 8-bit RGB, filter 0 on every row, one zlib stream in one IDAT chunk.
// Empty result when compression fails or memory runs out.
std::vector<uint8_t> encode_png(const uint8_t* rgb, int width, int height);

// Packs a 0x00RRGGBB picture into RGB bytes as the display turns it: `quarter_turns` 1 is a
// quarter turn clockwise, 3 counter-clockwise. The output is height x width for odd turns.
// Throws std::bad_alloc when memory runs out.
std::vector<uint8_t> picture_to_rgb(const uint32_t* picture, int width, int height, int quarter_turns, int& out_width,
                                    int& out_height);

}  // namespace vx4k
