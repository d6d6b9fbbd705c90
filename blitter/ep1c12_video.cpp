// The device in the board state: its fields, then video RAM, of which only the tiles holding a
// non-zero pixel are stored, compressed.

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/state_io.h"
#include "base/zlib_stream.h"
#include "blitter/ep1c12.h"

namespace vx4k {

namespace {

// Saves and restores the blitter's registers and, on request, its picture, cut into 32 x 32 tiles.
// Saving packs the tiles with content in ascending order behind a bitmap of one bit per tile;
// loading takes the compressed bytes from the stream, unpacks and checks them on a second thread,
// and touches video RAM only after that thread is joined. Both directions rely on written_tiles: a
// tile whose flag is clear is taken to be all zero and is skipped. Pixels are copied as raw
// memory, so the byte order of the host becomes that of the state.
static_assert(std::endian::native == std::endian::little, "pixels are stored little-endian");

constexpr size_t kTilePixels = 32 * 32;
constexpr size_t kTileBytes = kTilePixels * sizeof(uint32_t);

/// Calls f(tile row pointer, row) for the 32 rows of tile n.
template <class Vram, class F>
void for_each_tile_row(Vram* vram, size_t n, F&& f) {
  // Tiles are numbered row by row: n = kTileColumns + 2 starts at x = 64, y = 32.
  const size_t x = 32 * (n % kTileColumns), y = 32 * (n / kTileColumns);
  for (size_t r = 0; r < 32; ++r) f(vram + (y + r) * kVramWidth + x, r);
}

bool tile_is_zero(const uint32_t* vram, size_t n) {
  bool zero = true;
  for_each_tile_row(vram, n, [&](const uint32_t* row, size_t) {
    // The row walk cannot stop early, so the test of `zero` spares the remaining rows their scan
    // once a pixel is found.
    zero = zero && std::all_of(row, row + 32, [](uint32_t p) { return p == 0; });
  });
  return zero;
}

}  // namespace

ep1c12_device::PackedVideo ep1c12_device::pack_video() {
  PackedVideo video;
  video.bitmap.assign(kTileCount / 8, 0);
  std::vector<uint8_t>& raw = video.data;
  raw.reserve(size_t(std::count(written_tiles.begin(), written_tiles.end(), 1)) * kTileBytes);
  for (size_t n = 0; n < kTileCount; ++n) {
    if (!written_tiles[n]) continue;
    if (tile_is_zero(vram.get(), n)) {
      // Clearing the flag spares later saves the scan of this tile until something marks it
      // written again.
      written_tiles[n] = 0;
      continue;
    }
    // Tile 10, for example, is bit 2 of byte 1.
    video.bitmap[n / 8] |= uint8_t(1u << (n % 8));
    const size_t at = raw.size();
    raw.resize(at + kTileBytes);
    for_each_tile_row(vram.get(), n,
                      [&](const uint32_t* row, size_t r) { std::memcpy(raw.data() + at + r * 128, row, 128); });
  }
  video.raw_size = raw.size();
  return video;
}

void ep1c12_device::start_video_load(StateReader& io) {
  VideoLoad& load = video_load;
  io.bytes(load.bitmap.data(), load.bitmap.size());
  io.u64(load.raw_size);
  uint64_t packed_size = 0;
  io.u64(packed_size);
  // The size is checked before it is used to allocate. After an error the load goes on with no
  // data, so there is still a thread for finish_video_load to join.
  if (packed_size > io.remaining()) {
    io.set_error();
    packed_size = 0;
  }
  load.packed.resize(size_t(packed_size));
  io.bytes(load.packed.data(), load.packed.size());
  load.unpacking = std::jthread([this] { video_load.whole = unpack_video_load(); });
}

bool ep1c12_device::unpack_video_load() {
  VideoLoad& load = video_load;
  if (load.raw_size > kVramPixels * sizeof(uint32_t)) return false;
  load.raw.resize(size_t(load.raw_size));
  if (!load.raw.empty() && !zlib_unpack_exact(load.packed.data(), load.packed.size(), load.raw.data(), load.raw.size()))
    return false;
  size_t stored = 0;
  for (uint8_t bits : load.bitmap) stored += size_t(std::popcount(bits));
  // Guards the copy in apply_video_load, which trusts the bitmap: three set bits need 3 * 4096 =
  // 12288 unpacked bytes. Surplus bytes are accepted and ignored.
  return stored * kTileBytes <= load.raw.size();
}

bool ep1c12_device::finish_video_load(bool apply) {
  // The thread writes `whole` and the buffers, so nothing may read them before this join. Each
  // call needs its own start_video_load, as joining twice throws.
  video_load.unpacking.join();
  if (apply && video_load.whole) apply_video_load();
  return video_load.whole;
}

void ep1c12_device::apply_video_load() {
  const uint8_t* bitmap = video_load.bitmap.data();
  const uint8_t* raw = video_load.raw.data();
  for (size_t n = 0; n < kTileCount; ++n) {
    const bool stored = bitmap[n / 8] & (1u << (n % 8));
    // A tile never written is already zero; writing zeros over it would only commit pages.
    if (!stored && !written_tiles[n]) continue;
    for_each_tile_row(vram.get(), n, [&](uint32_t* row, size_t r) {
      if (stored)
        std::memcpy(row, raw + r * 128, 128);
      else
        std::memset(row, 0, 128);
    });
    written_tiles[n] = stored;
    // Only stored tiles take up space in the data, so the read position stays put for tiles that
    // are just cleared.
    if (stored) raw += kTileBytes;
  }
}

void ep1c12_device::revert_dirty_tiles(const uint32_t* baseline) {
  wait_idle();
  for (size_t n = 0; n < kTileCount; ++n) {
    if (!dirty_tiles[n]) continue;
    for_each_tile_row(vram.get(), n, [&](uint32_t* row, size_t) {
      std::memcpy(row, baseline + (row - vram.get()), 128);
    });
    dirty_tiles[n] = 0;
    // Set even if the baseline tile is zero; the next pack_video finds that out and clears the
    // flag.
    written_tiles[n] = 1;
  }
}

template <class Io>
void ep1c12_device::serialize(Io& io, bool with_video) {
  wait_idle();
  // One body both reads and writes, so the order and width of these calls are the state format.
  for (uint32_t* v :
       {&list_addr, &display_x, &display_y, &clip_x, &clip_y, &latched_list_addr, &latched_clip_x, &latched_clip_y})
    io.u32(*v);
  for (int32_t* v : {&clip.min_x, &clip.max_x, &clip.min_y, &clip.max_y}) io.u32(*v);
  io.u32(busy);
  io.u64(busy_duration);
  io.u16(burst_bytes);
  io.u32(config_bit_count);
  io.u8(config_last);
  io.u32(config_revision);
  io.bytes(config_bits.data(), config_bits.size());
  if (!with_video) return;

  if constexpr (Io::kReading) {
    start_video_load(io);
    if (!finish_video_load(true)) io.set_error();
  } else {
    PackedVideo video = pack_video();
    io.bytes(video.bitmap.data(), video.bitmap.size());
    io.u64(video.raw_size);
    // A failed compression leaves no data; loading such a state then fails instead of
    // restoring a wrong picture.
    io.deflate_later(std::move(video.data), 8);
  }
}

template void ep1c12_device::serialize(StateWriter&, bool);
template void ep1c12_device::serialize(StateReader&, bool);

}  // namespace vx4k
