/*
 * Turns register writes into pixels in video RAM. A kick walks the command list on the calling
 * thread, copying its words into list_ram while adding up the busy time, then walks the copy again
 * to mark the tiles it may touch. The worker draws from that copy, alone or with the pool's
 * threads each limited to a band of rows. Both sides share the two memories, the latched registers
 * and the tables, so whatever replaces or reads these while a list may be drawing must go through
 * wait_idle first.
 */
#include "blitter/ep1c12.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "base/memory_image.h"
#include "blitter/busy_model.h"
#include "blitter/command_list.h"
#include "blitter/draw_sprite.h"
#include "blitter/list_plan.h"

namespace vx4k {

ep1c12_device::ep1c12_device() { init(); }

void ep1c12_device::init() {
  // The worker may still be drawing into the memory that goes next.
  worker.reset();
  // Goes after the worker, whose execute_list hands bands to it.
  pool.reset();
  // Freed before the new blocks are asked for, so that two video RAMs are never held at once;
  // fresh pages come zeroed from the system, which is much cheaper than clearing 128 MiB.
  vram.reset();
  list_ram.reset();
  vram.reset(static_cast<uint32_t*>(std::calloc(kVramPixels, sizeof(uint32_t))));
  list_ram.reset(static_cast<uint16_t*>(std::calloc(kRamSize / 2, sizeof(uint16_t))));
  if (!vram || !list_ram) throw std::bad_alloc();
  static_cast<Ep1c12Fields&>(*this) = Ep1c12Fields{};
  worker = std::make_unique<blit_worker>([this] { execute_list(); });
  // Drawing inline keeps every pixel on the emulation thread, as asked.
  pool = std::make_unique<band_pool>(worker->threaded() ? draw_threads_for(std::thread::hardware_concurrency()) : 1);
}

void ep1c12_device::set_draw_threads(int threads) {
  // A list being drawn uses the pool, so it has to finish before the pool is replaced.
  wait_idle();
  pool.reset();
  pool = std::make_unique<band_pool>(std::max(threads, 1));
}

ep1c12_device::~ep1c12_device() { worker.reset(); }

// Leaves video RAM and the registers alone. The wait comes first because drawing reads the tables
// rebuilt here.
void ep1c12_device::reset(const uint64_t* ram) {
  wait_idle();
  main_ram = ram;
  tables = ColourTables::build();
  busy = 0;
}

uint32_t ep1c12_device::reg_read(uint32_t offset) {
  switch (offset) {
    // Follows the emulated timer, not the worker: it can report idle while pixels are still being
    // drawn, or busy after they are done.
    case 0x10: return busy ? 0 : 0x10;
    case 0x24:
    case 0x28: return 0xFFFFFFFF;
    case 0x50: return link.read_dip ? link.read_dip() : 0;
    default: return 0;
  }
}

void ep1c12_device::reg_write(uint32_t offset, uint32_t data, uint32_t mask) {
  // Replaces only the bits set in the mask: 0x12345678 written with data 0xABCD0000 and mask
  // 0xFFFF0000 becomes 0xABCD5678.
  auto merge = [&](uint32_t& reg) { reg = (data & mask) | (reg & ~mask); };
  switch (offset) {
    case 0x04:
      if ((mask & 0xFF) == 0xFF && (data & 1)) kick();
      break;
    case 0x08: merge(list_addr); break;
    case 0x14: merge(display_x); break;
    case 0x18: merge(display_y); break;
    case 0x40: merge(clip_x); break;
    case 0x44: merge(clip_y); break;
    default: break;
  }
}

uint16_t ep1c12_device::fetch(uint32_t addr) {
  // The first word of a big-endian 64-bit group is its top 16 bits: address 0 gives index 3, hence
  // a shift of 48. Storing under the same index lets list_word find the word by its address.
  const size_t index = word_index(addr);
  const uint16_t word = main_ram ? uint16_t(main_ram[index >> 2] >> (16 * (index & 3))) : 0;
  list_ram[index] = word;
  return word;
}

void ep1c12_device::kick() {
  // The previous list may still be reading list_ram and the latched registers, which this kick
  // overwrites.
  if (outstanding) wait_idle();
  latched_clip_x = clip_x;
  latched_clip_y = clip_y;
  clip = latched_window_clip();
  busy_duration = busy_model::list_duration(estimate_list());
  busy = 1;
  if (link.arm_busy_timer) link.arm_busy_timer(busy_duration);
  // From here on the list is found through the latched address, so the game may write the register
  // again while the worker draws.
  latched_list_addr = list_addr;
  mark_dirty();
  outstanding = true;
  worker->hand_over();
}

// Must run before mark_dirty and the worker, since the fetches made by this walk are what fill
// list_ram.
uint64_t ep1c12_device::estimate_list() {
  struct Estimate {
    ep1c12_device& d;
    uint64_t n = 0;
    void draw(const uint16_t (&w)[10]) { n += busy_model::draw_ns(w, d.clip, d.burst_bytes); }
    void upload(const UploadHeader& u) {
      // The drawing pass reads the pixel words from the copy; past 4 Mi words the data
      // runs over the same RAM again, which is already copied.
      const uint64_t words = std::min<uint64_t>(uint64_t(u.width) * u.height, kRamSize / 2);
      for (uint64_t i = 0; i < words; ++i) d.fetch(u.data_addr + uint32_t(2 * i));
      n += busy_model::upload_ns(u.width, u.height);
      d.burst_bytes = 0;
    }
    void set_clip(uint16_t arg) {
      d.clip = arg ? d.latched_window_clip() : kFullClip;
      n += busy_model::charge_burst(d.burst_bytes, 2);
    }
  } estimate{*this};
  walk_list(
      list_addr, [this](uint32_t a) { return fetch(a); }, estimate);
  return estimate.n;
}

void ep1c12_device::execute_list() {
  if (pool->threads() == 1) {
    clip = run_commands(latched_list_addr, kMaxListCommands, latched_window_clip(), kAllRows);
    return;
  }
  const ListPlan plan = plan_list(list_ram.get(), latched_list_addr, latched_window_clip(), pool->threads());
  for (const ListSegment& s : plan.segments) {
    // A segment without bands is drawn whole on this thread. Otherwise every band replays the same
    // commands and keeps only its own rows.
    if (s.bands.empty())
      run_commands(s.addr, s.commands, s.clip, kAllRows);
    else
      pool->run(int(s.bands.size()),
                [&](int band) { run_commands(s.addr, s.commands, s.clip, s.bands[size_t(band)]); });
  }
  clip = plan.final_clip;
}

// Keeps the running clip in a local and changes no device field, so several bands can run at once.
ClipRect ep1c12_device::run_commands(uint32_t addr, uint32_t commands, ClipRect start_clip, RowBand band) const {
  struct Execute {
    const ep1c12_device& d;
    ClipRect clip;
    const RowBand band;
    void draw(const uint16_t (&w)[10]) {
      ClipRect in_band = clip;
      in_band.min_y = std::max(in_band.min_y, band.first);
      // The band's end is exclusive and the clip's maximum inclusive: rows [1024, 2048) cut a full
      // clip to 1024-2047.
      in_band.max_y = std::min(in_band.max_y, band.end - 1);
      draw_sprite(w, in_band, d.vram.get(), d.tables);
    }
    void upload(const UploadHeader& u) {
      // Rows continue linearly into the next video RAM row; data past the last row is
      // dropped.
      const size_t band_first = size_t(band.first) * kVramWidth, band_end = size_t(band.end) * kVramWidth;
      uint32_t addr = u.data_addr;
      for (uint32_t i = 0; i < u.height; ++i, addr += 2 * u.width) {
        const size_t row = (size_t(u.y) + i) * kVramWidth + u.x;
        // Works on linear pixel positions, so a spilling row is split correctly between bands.
        // With x 8000, y 10 and width 300 it covers 89920 to 90219; a band ending at row 11 stops
        // before 90112, and the next band resumes with word 192 of that row. Uploads ignore the
        // clip.
        const size_t first = std::max(row, band_first), end = std::min(row + u.width, band_end);
        uint32_t* out = d.vram.get();
        for (size_t k = first; k < end; ++k) out[k] = upload_pixel(d.list_word(addr + uint32_t(2 * (k - row))));
      }
    }
    void set_clip(uint16_t arg) { clip = arg ? d.latched_window_clip() : kFullClip; }
  } execute{*this, start_clip, band};
  walk_list(
      addr, [this](uint32_t a) { return list_word(a); }, execute, commands);
  return execute.clip;
}

void ep1c12_device::mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kVramWidth - 1);
  y1 = std::min(y1, kVramHeight - 1);
  if (x0 > x1 || y0 > y1) return;
  // Corners are inclusive, so columns 30 to 70 mark tile columns 0 to 2.
  for (int32_t ty = y0 >> 5; ty <= y1 >> 5; ++ty) {
    const size_t first = size_t(ty) * kTileColumns + size_t(x0 >> 5), count = size_t((x1 >> 5) - (x0 >> 5) + 1);
    std::fill_n(dirty_tiles.begin() + first, count, 1);
    std::fill_n(written_tiles.begin() + first, count, 1);
  }
}

void ep1c12_device::mark_dirty() {
  struct MarkDirty {
    ep1c12_device& d;
    ClipRect clip;
    void draw(const uint16_t (&w)[10]) {
      const int32_t x = int16_t(w[4]), y = int16_t(w[5]);
      // The masked size field is added without subtracting one, because x plus the field is
      // already the last column: a field of 0 still marks one pixel. Transparent pixels are not
      // considered, so tiles may be marked that do not change.
      d.mark(std::max(x, clip.min_x), std::max(y, clip.min_y), std::min(clip.max_x, x + int32_t(w[6] & 0x1FFF)),
             std::min(clip.max_y, y + int32_t(w[7] & 0xFFF)));
    }
    void upload(const UploadHeader& u) {
      const int32_t x = int32_t(u.x), y = int32_t(u.y);
      const int32_t w = int32_t(u.width), h = int32_t(u.height);
      // Rows that run past the last column continue in the next row: mark whole rows.
      if (x + w - 1 > kVramWidth - 1)
        d.mark(0, y, kVramWidth - 1, y + h);
      else
        d.mark(x, y, x + w - 1, y + h - 1);
    }
    void set_clip(uint16_t arg) { clip = arg ? d.latched_window_clip() : kFullClip; }
  };
  walk_list(
      latched_list_addr, [this](uint32_t a) { return list_word(a); }, MarkDirty{*this, latched_window_clip()});
}

void ep1c12_device::config_write(uint8_t value) {
  // A rising clock edge (bit 4) while selected (bit 3) shifts in the data bit (bit 5).
  const bool clock_edge = (value & 0x18) == 0x18 && !(config_last & 0x10);
  config_last = value;
  if (!clock_edge) return;
  // Bits fill each byte from the lowest up, so the ninth bit received is bit 0 of byte 1. Bits
  // past the end are counted but not stored.
  if (config_bit_count < kConfigBits) {
    if (value & 0x20)
      config_bits[config_bit_count >> 3] |= uint8_t(1u << (config_bit_count & 7));
    else
      config_bits[config_bit_count >> 3] &= uint8_t(~(1u << (config_bit_count & 7)));
  }
  if (++config_bit_count != kConfigBits) return;
  // The known bitstreams are told apart by their byte sum.
  int8_t sum = 0;
  // The sum wraps as a signed byte: 100 + 100 gives -56.
  for (uint8_t b : config_bits) sum = int8_t(sum + int8_t(b));
  switch (sum) {
    case 3: config_revision = 0; break;
    case 62: config_revision = 1; break;
    case -7: config_revision = 2; break;
    case -31: config_revision = 3; break;
    default: config_revision = -1; break;
  }
}

void ep1c12_device::wait_idle() {
  if (!outstanding) return;
  worker->wait_idle();
  outstanding = false;
}

void ep1c12_device::copy_frame(const Picture& picture, ClipRect rect) {
  wait_idle();
  rect.min_x = std::max(rect.min_x, 0);
  rect.min_y = std::max(rect.min_y, 0);
  rect.max_x = std::min(rect.max_x, picture.width - 1);
  rect.max_y = std::min(rect.max_y, picture.height - 1);
  for (int32_t y = rect.min_y; y <= rect.max_y; ++y) {
    // Rows wrap at the bottom edge: display_y 4000 plus y 100 reads row 4.
    const uint32_t vy = (display_y + uint32_t(y)) & (kVramHeight - 1);
    const uint32_t* row = vram.get() + size_t(vy) * kVramWidth;
    uint32_t* out = picture.pixels + size_t(y) * size_t(picture.stride);
    // The window wraps around the right edge; 2^32 is a multiple of the width, so the
    // unsigned sum gives the non-negative remainder of the signed one.
    for (int32_t x = rect.min_x; x <= rect.max_x;) {
      const uint32_t vx = (display_x + uint32_t(x)) & (kVramWidth - 1);
      // Copies up to the right edge at most, then goes on from column 0: a 320-pixel row starting
      // at column 8100 takes 92 pixels, then 228.
      const int32_t run = std::min<int32_t>(rect.max_x - x + 1, int32_t(kVramWidth - vx));
      std::memcpy(out + x, row + vx, size_t(run) * sizeof(uint32_t));
      x += run;
    }
  }
}

// Rows are packed without padding, so `frame` must hold 76,800 pixels.
void capture_frame(ep1c12_device& device, uint32_t* frame) {
  constexpr int kWidth = 320, kHeight = 240;
  device.copy_frame({frame, kWidth, kHeight, kWidth}, {0, kWidth - 1, 0, kHeight - 1});
  for (int i = 0; i < kWidth * kHeight; ++i) frame[i] &= 0x00FFFFFF;
}

}  // namespace vx4k
