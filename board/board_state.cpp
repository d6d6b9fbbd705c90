#include <zlib.h>

#include <cstring>

#include "board/board.h"
#include "base/little_endian.h"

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
constexpr size_t kAuxPageWords = 8192;
constexpr size_t kAuxPageBytes = kAuxPageWords * 8;
constexpr uint32_t kAuxPages = BoardBus::kAuxSize / kAuxPageBytes;
constexpr int kTile = 32;
constexpr size_t kTileBytes = kTile * kTile * 4;
constexpr size_t kRewindHeader = 8;

std::vector<uint8_t> compress_level1(const uint8_t* data, size_t size) {
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, data, static_cast<uLong>(size), 1) != Z_OK) return {};
  packed.resize(packed_size);
  return packed;
}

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

std::vector<uint8_t> Board::save_blob(BlobMode mode) {
  StateWriter w;
  write_blob(w, mode);
  return w.take();
}

void Board::write_blob(StateWriter& w, BlobMode mode) {
  blitter_.wait_idle();
  const bool full = mode == BlobMode::kFull;
  w.bytes(kMagic, sizeof kMagic);
  w.u32(kFormatVersion);
  w.u32(kLayoutTag);
  w.u32(static_cast<uint32_t>(rom_set_.title_index));
  w.u32(rom_set_.fingerprint);
  scheduler_.save(w);
  std::vector<uint8_t> cpu_state;
  cpu_->save_state(cpu_state);
  w.bytes(cpu_state.data(), cpu_state.size());
  rtc_.save(w);
  nand_.save(w);
  sound_.save(w);
  blitter_.save(w, full);

  if (full) {
    // A failed compression is stored as length 0, which no load accepts.
    std::vector<uint8_t> packed = compress_level1(bytes_of(bus_.main_ram()), kRamBytes);
    w.u32(static_cast<uint32_t>(packed.size()));
    w.bytes(packed.data(), packed.size());
  }
  const std::vector<uint64_t>& aux = bus_.aux_ram();
  std::vector<uint32_t> used_pages;
  for (uint32_t page = 0; page < kAuxPages; ++page) {
    const uint64_t* words = aux.data() + size_t{page} * kAuxPageWords;
    for (size_t i = 0; i < kAuxPageWords; ++i) {
      if (words[i]) {
        used_pages.push_back(page);
        break;
      }
    }
  }
  w.u32(static_cast<uint32_t>(used_pages.size()));
  for (uint32_t page : used_pages) {
    w.u32(page);
    w.bytes(aux.data() + size_t{page} * kAuxPageWords, kAuxPageBytes);
  }

  w.u32(bus_.input_bits);
  w.u8(bus_.dip_byte);
  w.u32(bus_.rtc_port);
  w.u8(bus_.rtc_di);
  w.u8(bus_.rtc_clk);
  w.u8(bus_.rtc_cs);
  w.u32(static_cast<uint32_t>(bus_.nvram_writes));

  w.u32(kSampleRate);
  w.u64(static_cast<uint64_t>(kSamplePeriod));
  w.u32(static_cast<uint32_t>(audio_seconds_));
  w.u32(audio_samples_);
  w.u64(audio_total_);

  put_time(w, frame_start_);
  put_time(w, vblank_time_);
  w.u64(frame_count_);
}

bool Board::check_header(const uint8_t* data, size_t size) const {
  return size >= kHeaderSize && std::memcmp(data, kMagic, 4) == 0 && load_le32(data + 4) == kFormatVersion &&
         load_le32(data + 8) == kLayoutTag && load_le32(data + 12) == static_cast<uint32_t>(rom_set_.title_index) &&
         load_le32(data + 16) == rom_set_.fingerprint;
}

bool Board::restore_blob(StateReader& r, BlobMode mode) {
  const bool full = mode == BlobMode::kFull;
  r.skip(kHeaderSize);
  if (!scheduler_.load(r)) return false;
  cpu_->load_state(r);
  rtc_.load(r);
  nand_.load(r);
  sound_.load(r);
  blitter_.load(r, full);

  std::vector<uint64_t>& ram = bus_.main_ram();
  if (full) {
    const uint32_t packed_size = r.u32();
    std::vector<uint8_t> packed(packed_size <= r.remaining() ? packed_size : 0);
    if (packed.size() != packed_size) r.set_error();
    r.bytes(packed.data(), packed.size());
    uLongf unpacked = kRamBytes;
    if (packed_size == 0 ||
        uncompress(bytes_of(ram), &unpacked, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        unpacked != kRamBytes) {
      return false;
    }
  }

  std::vector<uint64_t>& aux = bus_.aux_ram();
  std::fill(aux.begin(), aux.end(), 0);
  const uint32_t pages = r.u32();
  for (uint32_t i = 0; i < pages && !r.error(); ++i) {
    const uint32_t page = r.u32();
    if (page >= kAuxPages) {
      r.set_error();
      break;
    }
    r.bytes(aux.data() + size_t{page} * kAuxPageWords, kAuxPageBytes);
  }

  bus_.input_bits = r.u32();
  bus_.dip_byte = r.u8();
  bus_.rtc_port = r.u32();
  bus_.rtc_di = r.u8();
  bus_.rtc_clk = r.u8();
  bus_.rtc_cs = r.u8();
  bus_.nvram_writes = static_cast<int32_t>(r.u32());

  // The sample rate and period are constants of the board; zeros mark a damaged blob.
  if (r.u32() == 0) r.set_error();
  if (r.u64() == 0) r.set_error();
  audio_seconds_ = static_cast<int32_t>(r.u32());
  audio_samples_ = r.u32();
  audio_total_ = r.u64();

  frame_start_ = get_time(r);
  vblank_time_ = get_time(r);
  frame_count_ = r.u64();

  if (r.error()) return false;
  if (full && r.remaining() != 0) return false;
  if (full && translator_) translator_->verify_all();
  return true;
}

bool Board::load_state(const uint8_t* data, size_t size) {
  if (!check_header(data, size)) return false;
  std::vector<uint8_t> backup;
  if (!rollback_in_progress_) backup = save_blob(BlobMode::kFull);
  blitter_.wait_idle();
  StateReader reader(data, size);
  if (restore_blob(reader, BlobMode::kFull)) {
    baseline_valid_ = false;
    recapture_frame();
    return true;
  }
  if (!rollback_in_progress_) {
    rollback_in_progress_ = true;
    load_state(backup.data(), backup.size());
    rollback_in_progress_ = false;
  }
  return false;
}

void Board::take_baseline() {
  blitter_.wait_idle();
  ram_baseline_ = bus_.main_ram();
  const uint32_t* vram = blitter_.video_ram();
  vram_baseline_.assign(vram, vram + size_t{kVramWidth} * kVramHeight);
  std::memset(blitter_.dirty_tile_map(), 0, kTileCount);
  baseline_valid_ = true;
}

std::vector<uint8_t> Board::capture_rewind() {
  if (!baseline_valid_) take_baseline();
  StateWriter w;
  write_blob(w, BlobMode::kRewind);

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

  const std::vector<uint8_t>& body = w.data();
  std::vector<uint8_t> packed = compress_level1(body.data(), body.size());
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
  std::vector<uint8_t> raw(raw_size ? raw_size : 1);
  uLongf unpacked = raw_size;
  if (uncompress(raw.data(), &unpacked, data + kRewindHeader, packed_size) != Z_OK || unpacked != raw_size ||
      !check_header(raw.data(), raw_size)) {
    return false;
  }
  blitter_.wait_idle();
  StateReader r(raw.data(), raw_size);
  if (!restore_blob(r, BlobMode::kRewind)) return false;

  bus_.main_ram() = ram_baseline_;
  uint8_t* dirty = blitter_.dirty_tile_map();
  uint32_t* vram = blitter_.video_ram();
  for (uint32_t tile = 0; tile < kTileCount; ++tile) {
    if (!dirty[tile]) continue;
    copy_tile(vram, vram_baseline_.data(), tile);
    dirty[tile] = 0;
  }

  uint8_t* baseline = bytes_of(ram_baseline_);
  const uint32_t pages = r.u32();
  std::vector<uint8_t> scratch(kTileBytes);
  for (uint32_t i = 0; i < pages && !r.error(); ++i) {
    const uint32_t page = r.u32();
    if (page >= kRamPages) {
      r.set_error();
      break;
    }
    r.bytes(scratch.data(), kRamPageBytes);
    if (apply) std::memcpy(baseline + page * kRamPageBytes, scratch.data(), kRamPageBytes);
  }
  const uint32_t tiles = r.u32();
  for (uint32_t i = 0; i < tiles && !r.error(); ++i) {
    const uint32_t tile = r.u32();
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
