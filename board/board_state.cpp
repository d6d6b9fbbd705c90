#include <algorithm>
#include <array>
#include <cstring>

#include "board/board.h"
#include "base/little_endian.h"
#include "base/zlib_stream.h"

namespace vx4k {

namespace {

constexpr char kMagic[4] = {'V', 'X', '4', 'K'};
constexpr uint32_t kFormatVersion = 1;
// Changes whenever the layout below changes: a blob is only meaningful to the build that made it.
constexpr uint32_t kLayoutTag = 0x45D71719;
constexpr size_t kHeaderSize = 20;

constexpr size_t kRamBytes = BoardBus::kRamSize;
constexpr size_t kRamPageBytes = 4096;
constexpr size_t kRamPages = kRamBytes / kRamPageBytes;
constexpr size_t kAuxPageBytes = BoardBus::kAuxPageBytes;
constexpr size_t kAuxPageWords = kAuxPageBytes / 8;
constexpr uint32_t kAuxPages = BoardBus::kAuxPages;
constexpr int kTile = 32;
constexpr size_t kTileBytes = kTile * kTile * 4;
constexpr size_t kRewindHeader = 8;

uint8_t* bytes_of(std::vector<uint64_t>& image) { return reinterpret_cast<uint8_t*>(image.data()); }

// Copies tile n between a video RAM and its baseline, row by row.
void copy_tile(uint32_t* dst, const uint32_t* src, size_t tile) {
  const size_t x = kTile * (tile % kTileColumns), y = kTile * (tile / kTileColumns);
  for (int row = 0; row < kTile; ++row) {
    const size_t at = (y + static_cast<size_t>(row)) * kVramWidth + x;
    std::memcpy(dst + at, src + at, kTile * 4);
  }
}

}  // namespace

template <class Io>
bool Board::serialize_blob(Io& io, BlobMode mode) {
  blitter_.wait_idle();
  const bool full = mode == BlobMode::kFull;

  // check_header has judged the header before any load: what is read of it here is dropped.
  char magic[sizeof kMagic];
  std::memcpy(magic, kMagic, sizeof kMagic);
  uint32_t version = kFormatVersion, layout_tag = kLayoutTag;
  auto title_index = static_cast<uint32_t>(rom_set_.title_index);
  uint32_t fingerprint = rom_set_.fingerprint;
  io.bytes(magic, sizeof magic);
  io.u32(version);
  io.u32(layout_tag);
  io.u32(title_index);
  io.u32(fingerprint);

  if (!scheduler_.serialize(io)) return false;
  cpu_->serialize(io);
  rtc_.serialize(io);
  nand_.serialize(io);
  sound_.serialize(io);
  uint8_t* ram = bytes_of(bus_.main_ram());
  if constexpr (Io::kReading) {
    // A full load changes video RAM and main RAM only when the whole blob proved good, so that
    // a failed load's rollback need not copy either: the video tiles unpack on the blitter's
    // thread meanwhile and go into video RAM at the end, main RAM is kept piece by piece as it
    // is unpacked over and put back on failure.
    blitter_.serialize(io, false);
    if (full) {
      blitter_.start_video_load(io);
      // A failed compression is stored as length 0, which no load accepts.
      uint32_t packed_size = 0;
      io.u32(packed_size);
      std::vector<uint8_t> packed(packed_size <= io.remaining() ? packed_size : 0);
      if (packed.size() != packed_size) io.set_error();
      io.bytes(packed.data(), packed.size());
      ram_backup_.resize(bus_.main_ram().size());
      if (!zlib_unpack_exact(packed.data(), packed.size(), ram, kRamBytes, bytes_of(ram_backup_))) io.set_error();
    }
  } else {
    blitter_.serialize(io, full);
    if (full) io.deflate_later(std::vector<uint8_t>(ram, ram + kRamBytes), 4);
  }

  // Auxiliary RAM: only the pages that hold a non-zero word; pages never written are zero
  // without looking.
  std::vector<uint64_t>& aux = bus_.aux_ram();
  std::array<uint8_t, kAuxPages>& aux_written = bus_.aux_pages_written();
  std::vector<uint32_t> used_pages;
  for (uint32_t page = 0; page < kAuxPages; ++page) {
    if (!aux_written[page]) continue;
    uint64_t* words = aux.data() + size_t{page} * kAuxPageWords;
    if constexpr (Io::kReading) {
      std::fill(words, words + kAuxPageWords, 0);
      aux_written[page] = 0;
    } else if (std::any_of(words, words + kAuxPageWords, [](uint64_t word) { return word != 0; })) {
      used_pages.push_back(page);
    } else {
      aux_written[page] = 0;
    }
  }
  auto page_count = static_cast<uint32_t>(used_pages.size());
  io.u32(page_count);
  for (uint32_t i = 0; i < page_count && !io.error(); ++i) {
    uint32_t page = 0;
    if constexpr (!Io::kReading) page = used_pages[i];
    io.u32(page);
    if constexpr (Io::kReading) {
      if (page >= kAuxPages) {
        io.set_error();
        break;
      }
    }
    io.bytes(aux.data() + size_t{page} * kAuxPageWords, kAuxPageBytes);
    if constexpr (Io::kReading) aux_written[page] = 1;
  }

  bus_.latches().serialize(io);

  // The sample rate and period are constants of the board; zeros mark a damaged blob.
  uint32_t sample_rate = kSampleRate;
  auto sample_period = static_cast<uint64_t>(kSamplePeriod);
  io.u32(sample_rate);
  io.u64(sample_period);
  if constexpr (Io::kReading) {
    if (sample_rate == 0) io.set_error();
    if (sample_period == 0) io.set_error();
  }
  io.u32(audio_seconds_);
  io.u32(audio_samples_);
  io.u64(audio_total_);

  io.time(frame_start_);
  io.time(vblank_time_);
  io.u64(frame_count_);

  if constexpr (Io::kReading) {
    bool good = !io.error() && !(full && io.remaining() != 0);
    if (full) {
      good = blitter_.finish_video_load(good) && good;
      if (!good) bus_.main_ram() = ram_backup_;
    }
    if (!good) return false;
    if (full && translator_) translator_->verify_all();
  }
  return true;
}

std::vector<uint8_t> Board::save_blob(BlobMode mode) {
  if (mode == BlobMode::kFull) return capture_state().take();
  StateWriter w;
  serialize_blob(w, mode);
  return w.take();
}

StateWriter Board::capture_state() {
  StateWriter w;
  serialize_blob(w, BlobMode::kFull);
  return w;
}

bool Board::check_header(const uint8_t* data, size_t size) const {
  return size >= kHeaderSize && std::memcmp(data, kMagic, 4) == 0 && load_le32(data + 4) == kFormatVersion &&
         load_le32(data + 8) == kLayoutTag && load_le32(data + 12) == static_cast<uint32_t>(rom_set_.title_index) &&
         load_le32(data + 16) == rom_set_.fingerprint;
}

bool Board::load_state(const uint8_t* data, size_t size) {
  if (!check_header(data, size)) return false;
  // A full load that fails leaves main RAM and video RAM as they were: the backup is the rest of
  // the machine, which is what a rewind blob holds. One writer for every backup keeps its pages.
  StateWriter& backup = backup_writer_;
  backup.clear();
  serialize_blob(backup, BlobMode::kRewind);
  StateReader reader(data, size);
  const bool loaded = serialize_blob(reader, BlobMode::kFull);
  if (!loaded) {
    StateReader rollback(backup.data().data(), backup.size());
    serialize_blob(rollback, BlobMode::kRewind);
  }
  baseline_valid_ = false;
  recapture_frame();
  return loaded;
}

void Board::take_baseline() {
  blitter_.wait_idle();
  ram_baseline_ = bus_.main_ram();
  const uint32_t* vram = blitter_.video_ram();
  vram_baseline_.assign(vram, vram + size_t{kVramWidth} * kVramHeight);
  std::memset(blitter_.dirty_tile_map(), 0, kTileCount);
  baseline_valid_ = true;
}

std::vector<uint8_t> Board::capture_rewind() { return pack_rewind(capture_rewind_body()); }

std::vector<uint8_t> Board::capture_rewind_body() {
  if (!baseline_valid_) take_baseline();
  // One writer for every snapshot: its megabyte of room is kept, not grown afresh each time.
  StateWriter& w = rewind_writer_;
  w.clear();
  serialize_blob(w, BlobMode::kRewind);

  uint8_t* ram = bytes_of(bus_.main_ram());
  uint8_t* baseline = bytes_of(ram_baseline_);
  std::vector<uint32_t> changed;
  for (uint32_t page = 0; page < kRamPages; ++page) {
    if (std::memcmp(ram + page * kRamPageBytes, baseline + page * kRamPageBytes, kRamPageBytes) != 0) {
      changed.push_back(page);
    }
  }
  w.u32(static_cast<uint32_t>(changed.size()));
  for (uint32_t page : changed) {
    w.u32(page);
    w.bytes(baseline + page * kRamPageBytes, kRamPageBytes);
    std::memcpy(baseline + page * kRamPageBytes, ram + page * kRamPageBytes, kRamPageBytes);
  }

  uint8_t* dirty = blitter_.dirty_tile_map();
  uint32_t* vram = blitter_.video_ram();
  changed.clear();
  for (uint32_t tile = 0; tile < kTileCount; ++tile) {
    if (dirty[tile]) changed.push_back(tile);
  }
  w.u32(static_cast<uint32_t>(changed.size()));
  for (uint32_t tile : changed) {
    w.u32(tile);
    const size_t x = kTile * (tile % kTileColumns), y = kTile * (tile / kTileColumns);
    for (int row = 0; row < kTile; ++row) w.bytes(&vram_baseline_[(y + row) * kVramWidth + x], kTile * 4);
    copy_tile(vram_baseline_.data(), vram, tile);
    dirty[tile] = 0;
  }

  return w.data();
}

std::vector<uint8_t> Board::pack_rewind(const std::vector<uint8_t>& body) {
  std::vector<uint8_t> packed = zlib_pack_fast(body.data(), body.size());
  if (packed.empty()) return {};
  StateWriter out;
  out.u32(static_cast<uint32_t>(body.size()));
  out.u32(static_cast<uint32_t>(packed.size()));
  out.bytes(packed.data(), packed.size());
  return out.take();
}

bool Board::restore_rewind(const uint8_t* data, size_t size, bool apply) {
  if (!baseline_valid_ || size < kRewindHeader) return false;
  const uint32_t raw_size = load_le32(data), packed_size = load_le32(data + 4);
  if (size - kRewindHeader < packed_size) return false;
  // Deflate packs at most 1032 bytes into one: a larger stated size is damage, and is refused
  // before gigabytes are set aside for it.
  if (raw_size > uint64_t{packed_size} * 1032 + 64) return false;
  std::vector<uint8_t> raw(raw_size ? raw_size : 1);
  if (!zlib_unpack_exact(data + kRewindHeader, packed_size, raw.data(), raw_size) ||
      !check_header(raw.data(), raw_size)) {
    return false;
  }
  blitter_.wait_idle();
  StateReader r(raw.data(), raw_size);
  if (!serialize_blob(r, BlobMode::kRewind)) return false;

  bus_.main_ram() = ram_baseline_;
  blitter_.revert_dirty_tiles(vram_baseline_.data());
  uint8_t* dirty = blitter_.dirty_tile_map();

  uint8_t* baseline = bytes_of(ram_baseline_);
  uint32_t pages = 0;
  r.u32(pages);
  std::vector<uint8_t> scratch(kTileBytes);
  for (uint32_t i = 0; i < pages && !r.error(); ++i) {
    uint32_t page = 0;
    r.u32(page);
    if (page >= kRamPages) {
      r.set_error();
      break;
    }
    r.bytes(scratch.data(), kRamPageBytes);
    if (apply) std::memcpy(baseline + page * kRamPageBytes, scratch.data(), kRamPageBytes);
  }
  uint32_t tiles = 0;
  r.u32(tiles);
  for (uint32_t i = 0; i < tiles && !r.error(); ++i) {
    uint32_t tile = 0;
    r.u32(tile);
    if (tile >= kTileCount || r.remaining() < kTileBytes) {
      r.set_error();
      break;
    }
    r.bytes(scratch.data(), kTileBytes);
    if (!apply) continue;
    const size_t x = kTile * (tile % kTileColumns), y = kTile * (tile / kTileColumns);
    for (int row = 0; row < kTile; ++row) {
      std::memcpy(&vram_baseline_[(y + row) * kVramWidth + x], scratch.data() + row * kTile * 4, kTile * 4);
    }
    dirty[tile] = 1;
  }
  if (translator_) translator_->verify_all();
  recapture_frame();
  return !r.error();
}

void Board::recapture_frame() {
  // The picture is not part of the state: states are taken right after a vblank, when the
  // displayed window of video RAM is exactly what that vblank captured.
  if (video_enabled_) capture_frame(blitter_, frame_.data());
}

}  // namespace vx4k
