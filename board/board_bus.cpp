/*
 * Serves the processor's accesses that the header's inline ROM and RAM paths leave over.
 * read_sized and write_sized turn an access into an aligned 8-byte group with a mask of byte
 * lanes; device_read and device_write pick the device by group address, and its helper splits the
 * group into bytes or 32-bit halves. The parallel ports bypass this route through port_read and
 * port_write. power_on must come before any access, since it sizes the RAM and sets the program
 * pointer. Until the attach calls are made, the on-chip, blitter and sound windows read zero and
 * drop writes.
 */
#include "board/board_bus.h"

#include <algorithm>

namespace vx4k {

namespace {

// The lanes of an aligned 8-byte group: lane 0 is the most significant byte.
constexpr uint64_t lane(int i) { return 0xFF00000000000000ull >> (8 * i); }
constexpr uint8_t lane_byte(uint64_t value, int i) { return static_cast<uint8_t>(value >> (56 - 8 * i)); }

}  // namespace

uint32_t clear_opposing_directions(uint32_t bits) {
  // A pair is cleared only when both its bits are set: 0x7 holds all of 0x3 and becomes 0x4, while
  // a lone 0x1 passes unchanged.
  for (uint32_t pair : {0x3u, 0xCu, 0x300u, 0xC00u}) {
    if ((bits & pair) == pair) bits &= ~pair;
  }
  return bits;
}

BoardBus::BoardBus(Scheduler& scheduler, NandFlash& nand, Rtc9701& rtc)
    : scheduler_(scheduler), nand_(nand), rtc_(rtc) {}

void BoardBus::power_on(const uint64_t* program_words, uint32_t idle_ram_offset, uint32_t idle_pc,
                        bool has_dip_switches, bool idle_hook_on) {
  // Sized once and only refilled afterwards, so a later power-on keeps the same buffers.
  if (main_ram_.empty()) main_ram_.resize(kRamSize / 8);
  if (aux_ram_.empty()) aux_ram_.resize(kAuxSize / 8);
  std::fill(main_ram_.begin(), main_ram_.end(), 0);
  std::fill(aux_ram_.begin(), aux_ram_.end(), 0);
  aux_pages_written_.fill(0);
  program_ = program_words;
  // The low three bits are dropped to match check_idle: offset 0x1234C gives group 0x0C012348. An
  // aligned address never equals 0xFFFFFFFF, so that value turns the hook off without a separate
  // test.
  idle_group_ = idle_hook_on ? kRamBase + (idle_ram_offset & ~7u) : 0xFFFFFFFF;
  idle_pc_ = idle_pc;
  idle_spins_ = 0;
  has_dip_switches_ = has_dip_switches;
  nvram_writes = 0;
  rtc_port = 0;
  rtc_di = 0;
  rtc_clk = 0;
  // The port's select bit is inverted, so rtc_port 0 means select 1. The latches thus agree with
  // each other, and a first write of 0 drives no line.
  rtc_cs = 1;
}

BusHandlers BoardBus::handlers() {
  BusHandlers h;
  // The lambdas capture nothing so that they convert to plain function pointers; the bus travels
  // as the context and must outlive the returned table.
  h.context = this;
  h.read8 = [](void* c, uint32_t a) { return static_cast<BoardBus*>(c)->read8(a); };
  h.read16 = [](void* c, uint32_t a) { return static_cast<BoardBus*>(c)->read16(a); };
  h.read32 = [](void* c, uint32_t a) { return static_cast<BoardBus*>(c)->read32(a); };
  h.read64 = [](void* c, uint32_t a) { return static_cast<BoardBus*>(c)->read64(a); };
  h.write8 = [](void* c, uint32_t a, uint32_t v) { static_cast<BoardBus*>(c)->write8(a, v); };
  h.write16 = [](void* c, uint32_t a, uint32_t v) { static_cast<BoardBus*>(c)->write16(a, v); };
  h.write32 = [](void* c, uint32_t a, uint32_t v) { static_cast<BoardBus*>(c)->write32(a, v); };
  h.write64 = [](void* c, uint32_t a, uint64_t v) { static_cast<BoardBus*>(c)->write64(a, v); };
  return h;
}

PortHandlers BoardBus::port_handlers() {
  PortHandlers p;
  p.context = this;
  p.read = [](void* c, uint32_t offset) { return static_cast<BoardBus*>(c)->port_read(offset); };
  p.write = [](void* c, uint32_t offset, uint32_t value) { static_cast<BoardBus*>(c)->port_write(offset, value); };
  return p;
}

void BoardBus::idle_hook() {
  // The game's wait-for-vblank loop: sleep instead of spinning through the rest of the slice.
  const uint32_t pc = physical_address(cpu_->state().pc);
  // Other code may read the same group, so the pc decides as well. It is compared as a physical
  // address, which idle_pc_ must therefore be too.
  if (pc != idle_pc_ && pc != idle_pc_ + 2) return;
  ++idle_spins_;
  scheduler_.spin_until_time(kSpinTime);
}

void BoardBus::notify_code_write_slow(uint32_t address, uint32_t size) {
  // The map has one entry per halfword: an 8-byte write at 0x0C000010 checks entries 8 to 11, a
  // byte write just one.
  const uint32_t first = (address - kRamBase) / 2;
  const uint32_t count = size <= 2 ? 1 : size / 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (code_map_[first + i]) {
      // One call reports the whole written range, so the first hit ends the search.
      code_hook_.invalidate(code_hook_.context, address, size);
      return;
    }
  }
}

uint64_t BoardBus::read_sized(uint32_t address, uint32_t bytes) {
  // The address must be aligned to its size, or the shift would wrap. A 2-byte read at an address
  // ending in 2 gives shift 32, which selects lanes 2 and 3.
  const uint32_t shift = 64 - 8 * ((address & 7) + bytes);
  // Eight bytes are a case apart because shifting a 64-bit value by 64 is undefined.
  const uint64_t width_mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  return (device_read(address & ~7u, width_mask << shift) >> shift) & width_mask;
}

void BoardBus::write_sized(uint32_t address, uint64_t value, uint32_t bytes) {
  const uint32_t shift = 64 - 8 * ((address & 7) + bytes);
  const uint64_t width_mask = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  device_write(address & ~7u, value << shift, width_mask << shift);
}

uint64_t BoardBus::device_read(uint32_t group, uint64_t mask) {
  // The unsigned subtraction checks both bounds at once, as lower addresses wrap to large values.
  // The whole word is returned whatever the mask; read_sized cuts out the wanted bytes.
  if (group - kAuxBase < kAuxSize) return aux_ram_[(group - kAuxBase) >> 3];
  if (group >= kUpperWindow || (group >= kLowerWindow && group <= kLowerWindowEnd)) return onchip_read(group, mask);
  if (group == kNandPort) return nand_read(mask);
  if (group == kRtcPort) return (mask & lane(1)) ? uint64_t{0xFEu | static_cast<uint32_t>(rtc_.data_out())} << 48 : 0;
  if (group >= kBlitterBase && group <= kBlitterEnd) return blitter_read(group, mask);
  return 0;  // the sound port, and everything unmapped
}

void BoardBus::device_write(uint32_t group, uint64_t value, uint64_t mask) {
  if (group - kAuxBase < kAuxSize) {
    uint64_t& word = aux_ram_[(group - kAuxBase) >> 3];
    word = (value & mask) | (word & ~mask);
    // Set even when the value written is zero, since the flag only says that the page may hold
    // something.
    aux_pages_written_[(group - kAuxBase) / kAuxPageBytes] = 1;
    return;
  }
  if (group >= kUpperWindow || (group >= kLowerWindow && group <= kLowerWindowEnd)) {
    onchip_write(group, value, mask);
  } else if (group == kNandPort) {
    nand_write(value, mask);
  } else if (group == kSoundPort) {
    if (!sound_) return;
    // A wide write becomes single port writes in rising order: 16 bits at the window's start go to
    // port 0, then port 1.
    for (int i = 0; i < 8; ++i) {
      if (mask & lane(i)) sound_->write(static_cast<uint32_t>(i), lane_byte(value, i));
    }
  } else if (group == kRtcPort) {
    if (mask & lane(1)) rtc_write(lane_byte(value, 1));
  } else if (group >= kBlitterBase && group <= kBlitterEnd) {
    blitter_write(group, value, mask);
  }
}

uint64_t BoardBus::onchip_read(uint32_t group, uint64_t mask) {
  if (!onchip_) return 0;
  const bool lower = group < kUpperWindow;
  // Registers are indexed as 32-bit words. Adding 0x3000 wraps the upper window's base to zero, so
  // 0xFFFFD008 gives index 2.
  const uint32_t index = lower ? (group - kLowerWindow) / 4 : (group + 0x3000u) / 4;
  const auto high_mask = static_cast<uint32_t>(mask >> 32);
  const auto low_mask = static_cast<uint32_t>(mask);
  uint64_t value = 0;
  // A half with no selected lane is not passed on, so a 32-bit access reaches only the register it
  // names.
  if (high_mask) {
    value |= uint64_t{lower ? onchip_->read_lower(index, high_mask) : onchip_->read_upper(index, high_mask)} << 32;
  }
  if (low_mask) value |= lower ? onchip_->read_lower(index + 1, low_mask) : onchip_->read_upper(index + 1, low_mask);
  return value;
}

void BoardBus::onchip_write(uint32_t group, uint64_t value, uint64_t mask) {
  if (!onchip_) return;
  const bool lower = group < kUpperWindow;
  const uint32_t index = lower ? (group - kLowerWindow) / 4 : (group + 0x3000u) / 4;
  const auto high_mask = static_cast<uint32_t>(mask >> 32);
  const auto low_mask = static_cast<uint32_t>(mask);
  const auto high = static_cast<uint32_t>(value >> 32);
  const auto low = static_cast<uint32_t>(value);
  if (high_mask) {
    lower ? onchip_->write_lower(index, high, high_mask) : onchip_->write_upper(index, high, high_mask);
  }
  if (low_mask) lower ? onchip_->write_lower(index + 1, low, low_mask) : onchip_->write_upper(index + 1, low, low_mask);
}

uint64_t BoardBus::nand_read(uint64_t mask) {
  // The chip is asked for data only when lane 0 is read; an access to the other lanes leaves it
  // alone and sees ones.
  const uint64_t data = (mask & lane(0)) ? nand_.read_data() : 0xFF;
  return data << 56 | 0x00FFFFFFFFFFFFFFull;
}

void BoardBus::nand_write(uint64_t value, uint64_t mask) {
  if (mask & lane(0)) nand_.write_data(lane_byte(value, 0));
  if (mask & lane(1)) nand_command(lane_byte(value, 1));
  if (mask & lane(2)) nand_.address(lane_byte(value, 2));
}

void BoardBus::nand_command(uint8_t value) {
  // Mode and row are taken before the command goes out, because the tests below need the state
  // that the command found.
  const uint8_t mode = nand_.mode();
  const uint32_t page = nand_.row();
  nand_.command(value);
  const bool programmed =
      (value == 0x10 || value == 0x15) && (mode == NandFlash::kProgramData || mode == NandFlash::kRandomInput);
  const bool erased = value == 0xD0 && mode == NandFlash::kEraseAddress;
  if (!programmed && !erased) return;
  // A row beyond the last page marks no block, yet the write is still counted.
  if (page < NandFlash::kPageCount) nand_.mark_block_changed(page >> NandFlash::kBlockShift);
  nvram_writes++;
}

void BoardBus::rtc_write(uint8_t value) {
  rtc_port = (rtc_port & ~0xFFu) | value;
  const uint8_t di = value & 1;
  const uint8_t clk = (value >> 1) & 1;
  const uint8_t cs = ((value >> 2) & 1) ^ 1;  // chip select is active low on the port
  // Lines are driven only when they change, data before clock: going from port value 0 to 3 sets
  // the data line first, so the clock edge finds the new bit.
  if (di != rtc_di) {
    rtc_di = di;
    rtc_.set_di(di);
  }
  if (clk != rtc_clk) {
    rtc_clk = clk;
    rtc_.set_clock_line(clk);
  }
  if (cs != rtc_cs) {
    rtc_cs = cs;
    rtc_.set_select(cs);
  }
  nvram_writes++;
}

uint64_t BoardBus::blitter_read(uint32_t group, uint64_t mask) {
  if (!blitter_) return 0;
  const uint32_t offset = group - kBlitterBase;
  const auto high_mask = static_cast<uint32_t>(mask >> 32);
  const auto low_mask = static_cast<uint32_t>(mask);
  uint64_t value = 0;
  // Offsets here are in bytes, not words: group 0x18000050 covers 0x50 in its high half and 0x54
  // in its low half.
  if (high_mask) value |= uint64_t{blitter_->read(offset, high_mask)} << 32;
  if (low_mask) value |= blitter_->read(offset + 4, low_mask);
  return value;
}

void BoardBus::blitter_write(uint32_t group, uint64_t value, uint64_t mask) {
  if (!blitter_) return;
  const uint32_t offset = group - kBlitterBase;
  const auto high_mask = static_cast<uint32_t>(mask >> 32);
  const auto low_mask = static_cast<uint32_t>(mask);
  if (high_mask) blitter_->write(offset, static_cast<uint32_t>(value >> 32), high_mask);
  if (low_mask) blitter_->write(offset + 4, static_cast<uint32_t>(value), low_mask);
}

uint8_t BoardBus::port_read(uint32_t offset) const {
  // Inputs read as 0 while pressed: with only coin 1 held, port C gives 0xFB.
  const auto released = [this](uint32_t bit, int position) {
    return static_cast<uint8_t>((input_bits & bit) ? 0 : 1 << position);
  };
  switch (offset) {
    case kPortC:
      return static_cast<uint8_t>(0xC0 | released(kInService, 0) | released(kInTest, 1) | released(kInCoin1, 2) |
                                  released(kInCoin2, 3) | released(kInStart1, 4) | released(kInStart2, 5));
    case kPortD:
      return static_cast<uint8_t>(~input_bits);
    case kPortE:
      return nand_.busy() ? 0xDF : 0xFF;
    case kPortF:
      // The test switch shows here, as bit 1 low, only for a set without DIP switches.
      return !has_dip_switches_ && (input_bits & kInTestSwitch) ? 0xFD : 0xFF;
    case kPortJ:
      return 0xFF;
    case kPortL:
      return static_cast<uint8_t>(~(input_bits >> 8));
    default:
      return 0;
  }
}

void BoardBus::port_write(uint32_t offset, uint32_t value) {
  // Offsets 0xC0 to 0xC7 all feed the same configuration input, which gets the low byte and not
  // the offset; writes to other ports are dropped.
  if (offset >= kPortJ && offset < kPortJ + 8 && blitter_) blitter_->config_write(static_cast<uint8_t>(value));
}

}  // namespace vx4k
