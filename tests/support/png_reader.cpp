/*
 * Turns the bytes of a PNG file into rows of RGB. decode_png walks the chunks, checks each CRC,
 * takes the format from IHDR and gathers the IDAT data, which it inflates only after IEND. Then it
 * goes down the rows, where unfilter restores each one from the row above, and copies the colours
 * out. The order matters, since a row can be restored only when the one before it is finished.
 */
#include "png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace vx4k {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, so c is chosen. The arithmetic is done in int because the estimate can
// leave the range 0 to 255.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the filter of one row in place; `previous` is the unfiltered row above (zeros for the first).
bool unfilter(uint8_t type, uint8_t* row, const uint8_t* previous, size_t size, size_t pixel_bytes) {
  // Goes from left to right because the byte at the left must already be restored when it is used.
  for (size_t i = 0; i < size; ++i) {
    // The left neighbour is the same component of the pixel before, so it lies pixel_bytes back
    // and counts as 0 in the first pixel.
    const int left = i >= pixel_bytes ? row[i - pixel_bytes] : 0;
    const int up = previous[i];
    const int up_left = i >= pixel_bytes ? previous[i - pixel_bytes] : 0;
    switch (type) {
      case 0: break;
      case 1: row[i] = static_cast<uint8_t>(row[i] + left); break;
      case 2: row[i] = static_cast<uint8_t>(row[i] + up); break;
      // The sum is formed in int and halved before the cast, so 200 and 100 average to 150 instead
      // of wrapping.
      case 3: row[i] = static_cast<uint8_t>(row[i] + (left + up) / 2); break;
      case 4: row[i] = static_cast<uint8_t>(row[i] + paeth(left, up, up_left)); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

// On failure the image may already hold its size or some of its rows.
bool decode_png(const std::vector<uint8_t>& file, DecodedPng& image, std::string& error) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  int colour_type = -1;
  std::vector<uint8_t> compressed;
  bool ended = false;
  for (size_t at = 8; !ended;) {
    // A chunk has 12 bytes besides its data. The position never passes the end of the file, so the
    // subtraction cannot wrap.
    if (file.size() - at < 12) {
      error = "file ends inside a chunk";
      return false;
    }
    const uint32_t length = be32(&file[at]);
    // Compared by subtraction, because adding a huge length to the position could overflow.
    if (length > file.size() - at - 12) {
      error = "chunk longer than the file";
      return false;
    }
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = type + 4;
    // The CRC covers the type and the data but not the length field.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, 4 + length);
    if (be32(data + length) != static_cast<uint32_t>(crc)) {
      error = "CRC mismatch in chunk " + std::string(reinterpret_cast<const char*>(type), 4);
      return false;
    }
    if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
      image.width = static_cast<int>(be32(data));
      image.height = static_cast<int>(be32(data + 4));
      colour_type = data[9];
      // A size of 2^31 or more turns negative in the cast and is refused with the zero sizes.
      if (data[8] != 8 || (colour_type != 0 && colour_type != 2 && colour_type != 6) || data[12] != 0 ||
          image.width <= 0 || image.height <= 0 || image.width > 16384 || image.height > 16384) {
        error = "only 8-bit greyscale, RGB or RGBA images without interlacing are read";
        return false;
      }
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // The IDAT chunks together form one zlib stream that may be split anywhere, so they are
      // joined before inflating.
      compressed.insert(compressed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    }
    at += 12 + length;
  }
  if (colour_type < 0) {
    error = "no IHDR chunk";
    return false;
  }

  const size_t pixel_bytes = colour_type == 0 ? 1 : colour_type == 2 ? 3 : 4;
  const size_t row_bytes = pixel_bytes * static_cast<size_t>(image.width);
  // Each row has one extra byte in front for its filter type.
  std::vector<uint8_t> raw((row_bytes + 1) * static_cast<size_t>(image.height));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size()) {
    error = "image data does not inflate to " + std::to_string(raw.size()) + " bytes";
    return false;
  }

  image.rgb.assign(static_cast<size_t>(image.width) * image.height * 3, 0);
  std::vector<uint8_t> previous(row_bytes, 0);
  for (int y = 0; y < image.height; ++y) {
    uint8_t* row = &raw[static_cast<size_t>(y) * (row_bytes + 1)];
    if (!unfilter(row[0], row + 1, previous.data(), row_bytes, pixel_bytes)) {
      error = "unknown filter type " + std::to_string(row[0]) + " on row " + std::to_string(y);
      return false;
    }
    std::memcpy(previous.data(), row + 1, row_bytes);
    uint8_t* out = &image.rgb[static_cast<size_t>(y) * image.width * 3];
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* pixel = row + 1 + x * pixel_bytes;
      // Grey repeats its single byte three times, and the fourth byte of an RGBA pixel is never
      // read.
      for (int c = 0; c < 3; ++c) out[3 * x + c] = pixel[colour_type == 0 ? 0 : c];
    }
  }
  return true;
}

}  // namespace vx4k
