#include "blitter/ep1c12.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory_image.h"
#include "blitter/busy_model.h"
#include "blitter/draw_sprite.h"

namespace vx4k {

namespace {

// No list of real commands can be this long without running over the same words again: the
// shortest command is two words and RAM holds 4 Mi words. A list that never ends is cut here
// instead of hanging the emulation.
constexpr uint32_t kMaxListCommands = 4'194'304;

struct UploadHeader {
  uint32_t x, y, width, height;
  uint32_t data_addr;
};

/// Walks a command list from `addr`, reading words through `read` and handing each command to
/// `visit`: draw(words), upload(header) or set_clip(argument).
template <class Read, class Visitor>
void walk_list(uint32_t addr, Read&& read, Visitor&& visit) {
  addr = physical_address(addr);
  for (uint32_t commands = 0; commands < kMaxListCommands; ++commands) {
    const uint16_t first = read(addr);
    switch (first >> 12) {
      case 0x1: {
        uint16_t words[10] = {first};
        for (uint32_t k = 1; k < 10; ++k) words[k] = read(addr + 2 * k);
        visit.draw(words);
        addr += 20;
        break;
      }
      case 0x2: {
        const UploadHeader u{read(addr + 8) & 0x1FFFu, read(addr + 10) & 0xFFFu, (read(addr + 12) & 0x1FFFu) + 1,
                             (read(addr + 14) & 0xFFFu) + 1, addr + 16};
        visit.upload(u);
        addr = u.data_addr + 2 * u.width * u.height;
        break;
      }
      case 0xC:
        visit.set_clip(read(addr + 2));
        addr += 4;
        break;
      default: return;
    }
  }
}

}  // namespace

ep1c12_device::ep1c12_device() { init(); }

void ep1c12_device::init() {
  // The worker may still be drawing into the memory that goes next.
  worker.reset();
  // Freed before the new blocks are asked for, so that two video RAMs are never held at once;
  // fresh pages come zeroed from the system, which is much cheaper than clearing 128 MiB.
  vram.reset();
  list_ram.reset();
  vram.reset(static_cast<uint32_t*>(std::calloc(kVramPixels, sizeof(uint32_t))));
  list_ram.reset(static_cast<uint16_t*>(std::calloc(kRamSize / 2, sizeof(uint16_t))));
  if (!vram || !list_ram) throw std::bad_alloc();
  static_cast<Ep1c12Fields&>(*this) = Ep1c12Fields{};
  worker = std::make_unique<blit_worker>([this] { execute_list(); });
}

ep1c12_device::~ep1c12_device() { worker.reset(); }

void ep1c12_device::reset(const uint64_t* ram) {
  wait_idle();
  main_ram = ram;
  tables = ColourTables::build();
  busy = 0;
}

uint32_t ep1c12_device::reg_read(uint32_t offset) {
  switch (offset) {
    case 0x10: return busy ? 0 : 0x10;
    case 0x24:
    case 0x28: return 0xFFFFFFFF;
    case 0x50: return link.read_dip ? link.read_dip() : 0;
    default: return 0;
  }
}

void ep1c12_device::reg_write(uint32_t offset, uint32_t data, uint32_t mask) {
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
  const size_t index = word_index(addr);
  const uint16_t word = main_ram ? uint16_t(main_ram[index >> 2] >> (16 * (index & 3))) : 0;
  list_ram[index] = word;
  return word;
}

void ep1c12_device::kick() {
  if (outstanding) wait_idle();
  latched_clip_x = clip_x;
  latched_clip_y = clip_y;
  clip = latched_window_clip();
  busy_duration = busy_model::list_duration(estimate_list());
  busy = 1;
  if (link.arm_busy_timer) link.arm_busy_timer(busy_duration);
  latched_list_addr = list_addr;
  mark_dirty();
  outstanding = true;
  worker->hand_over();
}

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
  struct Execute {
    ep1c12_device& d;
    void draw(const uint16_t (&w)[10]) { draw_sprite(w, d.clip, d.vram.get(), d.tables); }
    void upload(const UploadHeader& u) {
      // Rows continue linearly into the next video RAM row; data past the last row is
      // dropped.
      uint32_t addr = u.data_addr;
      for (uint32_t i = 0; i < u.height; ++i) {
        const size_t row = (size_t(u.y) + i) * kVramWidth + u.x;
        const size_t count = row >= kVramPixels ? 0 : std::min<size_t>(u.width, kVramPixels - row);
        uint32_t* out = d.vram.get() + row;
        for (size_t j = 0; j < count; ++j) out[j] = upload_pixel(d.list_word(addr + uint32_t(2 * j)));
        addr += 2 * u.width;
      }
    }
    void set_clip(uint16_t arg) { d.clip = arg ? d.latched_window_clip() : kFullClip; }
  } execute{*this};
  clip = latched_window_clip();
  walk_list(
      latched_list_addr, [this](uint32_t a) { return list_word(a); }, execute);
}

void ep1c12_device::mark(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kVramWidth - 1);
  y1 = std::min(y1, kVramHeight - 1);
  if (x0 > x1 || y0 > y1) return;
  for (int32_t ty = y0 >> 5; ty <= y1 >> 5; ++ty)
    std::fill_n(dirty_tiles.begin() + ty * kTileColumns + (x0 >> 5), (x1 >> 5) - (x0 >> 5) + 1, 1);
}

void ep1c12_device::mark_dirty() {
  struct MarkDirty {
    ep1c12_device& d;
    ClipRect clip;
    void draw(const uint16_t (&w)[10]) {
      const int32_t x = int16_t(w[4]), y = int16_t(w[5]);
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
  if (config_bit_count < kConfigBits) {
    if (value & 0x20)
      config_bits[config_bit_count >> 3] |= uint8_t(1u << (config_bit_count & 7));
    else
      config_bits[config_bit_count >> 3] &= uint8_t(~(1u << (config_bit_count & 7)));
  }
  if (++config_bit_count != kConfigBits) return;
  // The known bitstreams are told apart by their byte sum.
  int8_t sum = 0;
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
    const uint32_t vy = (display_y + uint32_t(y)) & (kVramHeight - 1);
    const uint32_t* row = vram.get() + size_t(vy) * kVramWidth;
    uint32_t* out = picture.pixels + size_t(y) * size_t(picture.stride);
    // The window wraps around the right edge; 2^32 is a multiple of the width, so the
    // unsigned sum gives the non-negative remainder of the signed one.
    for (int32_t x = rect.min_x; x <= rect.max_x;) {
      const uint32_t vx = (display_x + uint32_t(x)) & (kVramWidth - 1);
      const int32_t run = std::min<int32_t>(rect.max_x - x + 1, int32_t(kVramWidth - vx));
      std::memcpy(out + x, row + vx, size_t(run) * sizeof(uint32_t));
      x += run;
    }
  }
}

void capture_frame(ep1c12_device& device, uint32_t* frame) {
  constexpr int kWidth = 320, kHeight = 240;
  device.copy_frame({frame, kWidth, kHeight, kWidth}, {0, kWidth - 1, 0, kHeight - 1});
  for (int i = 0; i < kWidth * kHeight; ++i) frame[i] &= 0x00FFFFFF;
}

}  // namespace vx4k
