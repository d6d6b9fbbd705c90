/*
 * Tests the PNG reader with files made in memory and one stored on disk. The function channel
 * defines a fixed pattern, encode filters and packs it with put_chunk and put32, and
 * expect_pattern compares the decoded picture with the same formula. The parameterized test runs
 * this round trip over colour types, filters and IDAT splits, and the last test damages such files
 * and expects the exact error text of each.
 */
#include "png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vx4k {
namespace {

// The picture of every case: a 24 x 16 pattern with no two neighbouring rows or columns alike,
// so that each filter predicts wrong somewhere.
uint8_t channel(int x, int y, int c) {
  // The values pass 255 in places and wrap, as with 23 * 10 + 15 * 3 = 275, which becomes 19, so
  // the filters meet jumps as well as smooth slopes.
  const int values[3] = {x * 10 + y * 3, y * 15 + x, x * y * 7};
  return static_cast<uint8_t>(values[c] & 255);
}
constexpr int kWidth = 24, kHeight = 16;

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC starts at the type, so its position is noted before the type is appended. The length
  // written above counts the data alone.
  put32(out, static_cast<uint32_t>(crc32(0, &out[type_at], static_cast<uInt>(4 + data.size()))));
}

// Filters the pattern the way the format defines each filter (the encoder side, written
// independently of the reader) and wraps it in a file; `idat_parts` splits the data over chunks.
std::vector<uint8_t> encode(int colour_type, int filter, int idat_parts = 1, int bit_depth = 8, int interlace = 0) {
  const int bpp = colour_type == 0 ? 1 : colour_type == 2 ? 3 : 4;
  const int row_bytes = kWidth * bpp;
  auto sample = [&](int x, int y, int i) -> int {
    // Neighbours outside the picture count as 0, which the format requires for the first row and
    // the first pixel.
    if (x < 0 || y < 0) return 0;
    if (colour_type == 0) return channel(x, y, 0);
    return i < 3 ? channel(x, y, i) : (x * 11) & 255;
  };
  std::vector<uint8_t> raw;
  for (int y = 0; y < kHeight; ++y) {
    raw.push_back(static_cast<uint8_t>(filter));
    for (int b = 0; b < row_bytes; ++b) {
      const int x = b / bpp, i = b % bpp;
      const int a = sample(x - 1, y, i), up = sample(x, y - 1, i), c = sample(x - 1, y - 1, i);
      int predicted = 0;
      if (filter == 1) predicted = a;
      if (filter == 2) predicted = up;
      if (filter == 3) predicted = (a + up) >> 1;
      if (filter == 4) {
        const int p = a + up - c, pa = std::abs(p - a), pb = std::abs(p - up), pc = std::abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      // The cast keeps the difference modulo 256, and the reader's addition wraps back. Filter 5
      // matches no case above and predicts 0, so in such a file only the type byte is wrong.
      raw.push_back(static_cast<uint8_t>(sample(x, y, i) - predicted));
    }
  }
  std::vector<uint8_t> deflated(compressBound(static_cast<uLong>(raw.size())));
  uLongf size = static_cast<uLongf>(deflated.size());
  EXPECT_EQ(compress(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  deflated.resize(size);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, kWidth);
  put32(header, kHeight);
  header.insert(header.end(), {static_cast<uint8_t>(bit_depth), static_cast<uint8_t>(colour_type), 0, 0,
                               static_cast<uint8_t>(interlace)});
  put_chunk(file, "IHDR", header);
  // A chunk the reader has no use for, to show that it steps over it.
  put_chunk(file, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  // Adding 1 rounds the size up, so that there are never more than idat_parts chunks: 103 bytes in
  // 5 parts give four of 21 and one of 19.
  const size_t part = deflated.size() / idat_parts + 1;
  for (size_t at = 0; at < deflated.size(); at += part) {
    put_chunk(file, "IDAT", {deflated.begin() + at, deflated.begin() + std::min(deflated.size(), at + part)});
  }
  put_chunk(file, "IEND", {});
  return file;
}

void expect_pattern(const DecodedPng& image, bool grey) {
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  ASSERT_EQ(image.rgb.size(), size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        // A grey picture must repeat its one channel in all three colours.
        ASSERT_EQ(image.rgb[3 * (y * kWidth + x) + c], channel(x, y, grey ? 0 : c)) << x << "," << y << " " << c;
      }
    }
  }
}

struct Layout {
  int colour_type, filter, idat_parts;
};

// GoogleTest finds this by its name and argument type and uses it to print the parameter when a
// case fails.
void PrintTo(const Layout& l, std::ostream* out) {
  *out << "colour type " << l.colour_type << ", filter " << l.filter << ", " << l.idat_parts << " IDAT";
}

class PngReaderLayouts : public testing::TestWithParam<Layout> {};

TEST_P(PngReaderLayouts, GiveBackThePixels) {
  const Layout layout = GetParam();
  DecodedPng image;
  std::string error;
  ASSERT_TRUE(decode_png(encode(layout.colour_type, layout.filter, layout.idat_parts), image, error)) << error;
  expect_pattern(image, layout.colour_type == 0);
}

// GoogleTest allows only letters, digits and underscores in these names and needs each to be
// unique, so the number of IDAT chunks is part of it.
std::string layout_name(const testing::TestParamInfo<Layout>& info) {
  static const char* const kFilters[] = {"none", "sub", "up", "average", "paeth"};
  const Layout& l = info.param;
  return std::string(l.colour_type == 0 ? "grey" : l.colour_type == 2 ? "rgb" : "rgba") + "_" + kFilters[l.filter] +
         "_" + std::to_string(l.idat_parts) + "_idat";
}

// RGB goes through all five filters. Two of them are repeated with 4 bytes per pixel and two with
// 1, as the distance to the left neighbour changes, and the last case splits the data over five
// chunks.
INSTANTIATE_TEST_SUITE_P(Filters, PngReaderLayouts,
                         testing::Values(Layout{2, 0, 1}, Layout{2, 1, 1}, Layout{2, 2, 1}, Layout{2, 3, 1},
                                         Layout{2, 4, 1}, Layout{6, 4, 1}, Layout{6, 3, 1}, Layout{0, 4, 1},
                                         Layout{0, 1, 1}, Layout{2, 4, 5}),
                         layout_name);

// Written by a common image tool with its adaptive filter choice (rows of Sub and Paeth).
TEST(PngReader, ReadsWhatACommonEncoderWrites) {
  // VX4K_SOURCE_DIR must be set to the root of the source tree.
  const std::filesystem::path path =
      std::filesystem::path(std::getenv("VX4K_SOURCE_DIR")) / "tests/support/png/adaptive-24x16.png";
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which shows up below as "not a PNG file".
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  DecodedPng image;
  std::string error;
  ASSERT_TRUE(decode_png(file, image, error)) << error;
  expect_pattern(image, false);
}

TEST(PngReader, RefusesDamagedAndUnsupportedFiles) {
  std::vector<uint8_t> good = encode(2, 4);
  std::vector<uint8_t> flipped = good;
  // The signature takes 8 bytes, IHDR 25 and tEXt 22, so IDAT starts at 55 and its data at 63.
  flipped[70] ^= 0x40;  // inside the image data: the chunk's CRC no longer matches
  // The 12 bytes are the whole IEND chunk, so the reader stands at the end of the file looking for
  // another chunk.
  std::vector<uint8_t> no_end(good.begin(), good.end() - 12);
  // Takes away IEND and 8 bytes more, the CRC and the last 4 data bytes of IDAT, so that its
  // length no longer fits.
  std::vector<uint8_t> cut(good.begin(), good.end() - 20);
  std::vector<uint8_t> not_png = good;
  not_png[1] = 'Q';
  std::vector<uint8_t> bad_filter = encode(2, 5);
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
  } cases[] = {
      {"flipped", flipped, "CRC mismatch in chunk IDAT"},
      {"no IEND", no_end, "file ends inside a chunk"},
      {"cut", cut, "chunk longer than the file"},
      {"signature", not_png, "not a PNG file"},
      {"filter 5", bad_filter, "unknown filter type 5 on row 0"},
      {"16-bit", encode(2, 0, 1, 16), "only 8-bit greyscale, RGB or RGBA images without interlacing are read"},
      {"interlaced", encode(2, 0, 1, 8, 1), "only 8-bit greyscale, RGB or RGBA images without interlacing are read"},
      {"palette", encode(3, 0), "only 8-bit greyscale, RGB or RGBA images without interlacing are read"},
  };
  for (const auto& c : cases) {
    DecodedPng image;
    std::string error;
    EXPECT_FALSE(decode_png(c.file, image, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace vx4k
