/*
 * Turns a 32-bit picture into packed RGB bytes, and such bytes into a complete PNG file in memory.
 * picture_to_rgb applies the rotation, and the sizes it gives back are the ones to pass on to
 * encode_png, since odd turns swap them. The encoder compresses all rows in one go and wraps the
 * result in chunks.
 */
#include "persist/png.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "base/crc32.h"

namespace vx4k {

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The checksum covers type and data but not the length, hence type_at. It is an offset rather than
// a pointer because the inserts may move the buffer.
void put_chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
  put_be32(out, static_cast<uint32_t>(size));
  size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  put_be32(out, crc32_of(out.data() + type_at, 4 + size));
}

// The whole file, or nothing when compression fails; throws when memory runs out.
std::vector<uint8_t> build_png(const uint8_t* rgb, int width, int height) {
  // Each row gets one filter byte in front: 320 pixels take 960 bytes, so rows lie 961 apart.
  size_t row = 3 * static_cast<size_t>(width);
  std::vector<uint8_t> filtered(static_cast<size_t>(height) * (row + 1));
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = filtered.data() + static_cast<size_t>(y) * (row + 1);
    dst[0] = 0;
    std::memcpy(dst + 1, rgb + static_cast<size_t>(y) * row, row);
  }
  // Goes into compress2 as the buffer's capacity and comes back as the length really used, which
  // is all that IDAT receives.
  uLongf packed_size = compressBound(static_cast<uLong>(filtered.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(filtered.size()), 6) != Z_OK) {
    return {};
  }

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> file(kSignature, kSignature + 8);
  // 57 is the signature (8), IHDR (12 + 13) and the 12 bytes of framing for each of IDAT and IEND.
  file.reserve(57 + packed_size);
  // The last three bytes stay 0: deflate, the standard filter set, no interlacing.
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
  }
  header[8] = 8;  // bit depth
  header[9] = 2;  // colour type: RGB
  put_chunk(file, "IHDR", header, sizeof header);
  put_chunk(file, "IDAT", packed.data(), packed_size);
  put_chunk(file, "IEND", nullptr, 0);
  return file;
}

}  // namespace

std::vector<uint8_t> encode_png(const uint8_t* rgb, int width, int height) {
  try {
    return build_png(rgb, width, height);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<uint8_t> picture_to_rgb(const uint32_t* picture, int width, int height, int quarter_turns, int& out_width,
                                    int& out_height) {
  // The mask also brings other counts into 0-3: 5 becomes 1 and -1 becomes 3.
  int q = quarter_turns & 3;
  out_width = (q & 1) ? height : width;
  out_height = (q & 1) ? width : height;
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(width) * static_cast<size_t>(height));
  uint8_t* dst = rgb.data();
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      // The source pixel is looked up for each output pixel. For a picture 2 wide and 3 high
      // turned once, output (0, 0) reads sx 0, sy 2: the bottom left corner moves to the top left.
      int sx, sy;
      switch (q) {
        case 0: sx = x; sy = y; break;
        case 1: sx = y; sy = height - 1 - x; break;
        case 2: sx = width - 1 - x; sy = height - 1 - y; break;
        default: sx = width - 1 - y; sy = x; break;
      }
      uint32_t p = picture[static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)];
      *dst++ = static_cast<uint8_t>(p >> 16);
      *dst++ = static_cast<uint8_t>(p >> 8);
      *dst++ = static_cast<uint8_t>(p);
    }
  }
  return rgb;
}

}  // namespace vx4k
