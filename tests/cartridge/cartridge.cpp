/*
 * Builds the cartridge's data on the host: pictures are computed pixel by pixel, while the program
 * and sound images are copied from embedded blobs. One sprite table decides the NAND image's size,
 * its header entries and the order of its pages. At boot the guest's load_game_data reads that
 * header back and upload_sprites follows its page numbers, so a change of format has to be made on
 * both sides. No state is kept between calls, so equal arguments give equal images.
 */
#include "tests/cartridge/cartridge.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "tests/cartridge/embedded.h"

namespace vx4k::cartridge {

namespace {

struct SpriteDef {
  int width;
  int height;
  uint16_t (*pixel)(int x, int y);
};

constexpr uint16_t kTransparent = 0;

// Bit 15 marks the pixel opaque, so even black differs from kTransparent. Channels are not masked:
// each must be 0 to 31 or it spills into its neighbour.
constexpr uint16_t rgb(int r, int g, int b) {
  return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b);
}

uint16_t background_pixel(int x, int y) {
  if (x % 64 == 0 || y % 64 == 0) return rgb(12, 16, 28);
  return ((x / 16 + y / 16) & 1) ? rgb(2, 4, 12) : rgb(4, 8, 20);
}

// An arrow pointing towards +x in a 32 x 32 cell: a tail and a triangular head. `dy` is the
// doubled distance from the centre line. Returns 0 outside, 1 on the body, 2 on the core.
int arrow_part(int along, int across) {
  // Doubling puts the centre between rows 15 and 16, which both give dy = 1. As dy is always odd,
  // column 29 with its limit of 0 stays empty and the tip is two rows high at column 28.
  const int dy = std::abs(2 * across - 31);
  const bool inside = along >= 2 && along <= 29 && (along < 14 ? dy <= 10 : dy <= 2 * (29 - along));
  if (!inside) return 0;
  return (dy <= 4 && along >= 6) ? 2 : 1;
}

uint16_t ship1_pixel(int x, int y) {
  constexpr uint16_t kColours[3] = {kTransparent, rgb(31, 4, 4), rgb(31, 28, 4)};
  return kColours[arrow_part(x, y)];
}

uint16_t ship2_pixel(int x, int y) {
  constexpr uint16_t kColours[3] = {kTransparent, rgb(4, 31, 8), rgb(31, 31, 31)};
  // A quarter turn: row 0 becomes along = 31, so this arrow points up until the program flips it.
  return kColours[arrow_part(31 - y, x)];
}

uint16_t panel_pixel(int x, int y) {
  if (x == 0 || x == 63 || y == 0 || y == 31) return rgb(31, 31, 31);
  const int v = 6 + x / 4;
  return rgb(v, v, v);
}

uint16_t icon_pixel(int x, int y) {
  constexpr uint16_t kColours[8] = {rgb(31, 31, 31), rgb(4, 28, 31), rgb(4, 31, 4), rgb(31, 31, 4),
                                    rgb(31, 4, 31),  rgb(31, 4, 4),  rgb(4, 8, 31), rgb(31, 16, 4)};
  const int lx = x % 8;
  if ((lx == 0 || lx == 7) && (y == 0 || y == 7)) return kTransparent;
  return kColours[x / 8];
}

// The position here is the sprite number the guest indexes with, so the order must match the
// CART_SPRITE_ constants.
constexpr std::array<SpriteDef, CART_SPRITE_COUNT> kSprites = {{
    {64, 64, background_pixel},
    {32, 32, ship1_pixel},
    {32, 32, ship2_pixel},
    {64, 32, panel_pixel},
    {64, 8, icon_pixel},
}};

void put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// The attract sprite's path: a diamond of four 16-step edges.
std::array<std::array<uint8_t, 2>, CART_PATH_LENGTH> attract_path() {
  constexpr int kCorners[5][2] = {{128, 40}, {224, 100}, {128, 160}, {32, 100}, {128, 40}};
  std::array<std::array<uint8_t, 2>, CART_PATH_LENGTH> path{};
  for (int k = 0; k < static_cast<int>(CART_PATH_LENGTH); ++k) {
    // The first corner is repeated at the end so that q + 1 is valid on the last edge. For k = 20,
    // q = 1 and t = 4, giving x = 224 - 96 * 4 / 16 = 200 and y = 115.
    const int q = k / 16, t = k % 16;
    for (int axis = 0; axis < 2; ++axis)
      path[k][axis] = static_cast<uint8_t>(kCorners[q][axis] + (kCorners[q + 1][axis] - kCorners[q][axis]) * t / 16);
  }
  return path;
}

std::vector<uint8_t> from_blob(const Blob& blob) { return {blob.data, blob.data + blob.size}; }

}  // namespace

std::vector<uint8_t> program_image(int title_index) { return from_blob(kProgramBlobs[title_index]); }

std::vector<uint8_t> sound_image() { return from_blob(kSoundBlob); }

std::vector<uint8_t> nand_image() {
  uint32_t pages = 1;
  for (const SpriteDef& s : kSprites) pages += (2u * s.width * s.height + CART_NAND_PAGE_DATA - 1) / CART_NAND_PAGE_DATA;
  // Bytes not written below, spare areas included, keep the erased value 0xFF.
  std::vector<uint8_t> nand(pages * CART_NAND_PAGE_SIZE, 0xFF);

  std::memcpy(nand.data(), CART_NAND_MAGIC, 8);
  put16(nand, 8, CART_NAND_VERSION);
  put16(nand, 10, CART_SPRITE_COUNT);
  put16(nand, 12, CART_PATH_LENGTH);
  put16(nand, 14, 0);
  uint32_t page = 1;
  for (int n = 0; n < CART_SPRITE_COUNT; ++n) {
    const SpriteDef& s = kSprites[n];
    const size_t entry = CART_HEADER_SPRITES_AT + CART_HEADER_SPRITE_BYTES * n;
    put16(nand, entry, page);
    put16(nand, entry + 2, s.width);
    put16(nand, entry + 4, s.height);
    put16(nand, entry + 6, CART_SHEET_X + 128 * n);
    put16(nand, entry + 8, CART_SHEET_Y);
    uint32_t offset = 0;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x, offset += 2) {
        // Pixels fill only the data part of each page: with 2048 data bytes, offset 2050 lands at
        // byte 2 of the sprite's second page.
        put16(nand, (page + offset / CART_NAND_PAGE_DATA) * CART_NAND_PAGE_SIZE + offset % CART_NAND_PAGE_DATA,
              s.pixel(x, y));
      }
    }
    // Must round up exactly as the size calculation above does, or later sprites would run past
    // the buffer.
    page += (offset + CART_NAND_PAGE_DATA - 1) / CART_NAND_PAGE_DATA;
  }
  const auto path = attract_path();
  for (size_t k = 0; k < path.size(); ++k) {
    nand[CART_HEADER_PATH_AT + 2 * k] = path[k][0];
    nand[CART_HEADER_PATH_AT + 2 * k + 1] = path[k][1];
  }
  return nand;
}

synthetic::RegionImages region_images(int title_index) {
  return {program_image(title_index), nand_image(), sound_image()};
}

std::vector<uint8_t> save_page(uint32_t save_count) {
  std::vector<uint8_t> page(CART_NAND_PAGE_DATA);
  std::memcpy(page.data(), CART_SAVE_MAGIC, 8);
  for (int i = 0; i < 4; ++i) page[8 + i] = static_cast<uint8_t>(save_count >> (24 - 8 * i));
  // Must stay equal to the guest's save_byte; the sum wraps at 256, so count 3 puts 47 at byte
  // 300.
  for (size_t i = 12; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i + save_count);
  return page;
}

uint32_t status_word(const uint64_t* main_ram, int index) {
  return synthetic::main_ram_word(main_ram, CART_STATUS_ADDR + 4u * static_cast<uint32_t>(index));
}

}  // namespace vx4k::cartridge
