/*
 * Emulates a bare SH-3 machine in host memory so that a test can run a guest image and inspect
 * what it did. The CPU calls back through the handlers into read() and write(), which find the
 * host byte with locate(), move the data and append to the log while logging is on. ROM and RAM
 * are arrays of 64-bit words, and the accessors share one rule for where a guest byte lies inside
 * a word. run_sh_image() loads, attaches, resets and then executes in slices until a write to the
 * exit port sets `exited`.
 */
#include "tests/support/sh/sh_test_bus.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace vx4k::test {
namespace {

ShTestBus& self(void* context) { return *static_cast<ShTestBus*>(context); }

}  // namespace

ShTestBus::ShTestBus() : rom_(kRomSize / 8, 0), ram_(kRamSize / 8, 0) {}

// A 64-bit read goes through read() as two 32-bit halves, the lower address giving the high word,
// so it logs two entries; a 64-bit write logs one entry of width 64. The context is this object,
// which must stay at its address while the handlers are in use.
BusHandlers ShTestBus::handlers() {
  BusHandlers h;
  h.context = this;
  h.read8 = [](void* c, uint32_t a) { return self(c).read(a, 8); };
  h.read16 = [](void* c, uint32_t a) { return self(c).read(a, 16); };
  h.read32 = [](void* c, uint32_t a) { return self(c).read(a, 32); };
  h.write8 = [](void* c, uint32_t a, uint32_t v) { self(c).write(a, v, 8); };
  h.write16 = [](void* c, uint32_t a, uint32_t v) { self(c).write(a, v, 16); };
  h.write32 = [](void* c, uint32_t a, uint32_t v) { self(c).write(a, v, 32); };
  h.read64 = [](void* c, uint32_t a) {
    ShTestBus& bus = self(c);
    return (uint64_t{bus.read(a, 32)} << 32) | bus.read(a + 4, 32);
  };
  h.write64 = [](void* c, uint32_t a, uint64_t v) { self(c).write(a, v, 64); };
  return h;
}

void ShTestBus::attach(Sh3Cpu& cpu) {
  cpu_ = &cpu;
  cpu.set_fetch_window(0, {kRomBase, kRomSize, rom_.data()});
  cpu.set_fetch_window(1, {kRamBase, kRamSize, ram_.data()});
  cpu.set_load_window(0, {kRomBase, kRomSize, rom_.data(), &logging});
  cpu.set_load_window(1, {kRamBase, kRamSize, ram_.data(), &logging});
}

// Guest byte n of an eight-byte group lies at host offset n ^ 7, so byte 0 is the top byte of its
// word on a little-endian host. The unsigned subtraction also rejects addresses below a base:
// 0x0BFFFFFF - 0x0C000000 wraps to 0xFFFFFFFF.
uint8_t* ShTestBus::locate(uint32_t physical) {
  if (physical - kRomBase < kRomSize) return reinterpret_cast<uint8_t*>(rom_.data()) + ((physical - kRomBase) ^ 7);
  if (physical - kRamBase < kRamSize) return reinterpret_cast<uint8_t*>(ram_.data()) + ((physical - kRamBase) ^ 7);
  return nullptr;
}

uint8_t ShTestBus::peek8(uint32_t physical) const {
  uint8_t* p = const_cast<ShTestBus*>(this)->locate(physical);
  return p ? *p : 0;
}

uint32_t ShTestBus::peek32(uint32_t physical) const {
  uint32_t v = 0;
  for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | peek8(physical + i);
  return v;
}

void ShTestBus::poke8(uint32_t physical, uint8_t value) {
  if (uint8_t* p = locate(physical)) *p = value;
}

void ShTestBus::poke32(uint32_t physical, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) poke8(physical + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
}

void ShTestBus::load(uint32_t physical, const std::vector<uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) poke8(physical + static_cast<uint32_t>(i), bytes[i]);
}

uint32_t ShTestBus::read(uint32_t address, int width) {
  const uint32_t aligned = address & ~static_cast<uint32_t>(width / 8 - 1);
  uint32_t value = 0;
  if (const uint8_t* p = locate(aligned)) {
    // locate() points at the byte of `aligned`; the item sits at the XOR-ed group offset.
    const uint8_t* group = p - ((aligned & 7) ^ 7);
    const uint32_t in_group = aligned & 7;
    if (width == 8) {
      value = *p;
    } else if (width == 16) {
      uint16_t v;
      // The halfword at guest offset 2 occupies host bytes 4 and 5, hence 2 ^ 6 = 4; a
      // little-endian load then puts guest byte 2 on top.
      std::memcpy(&v, group + (in_group ^ 6), 2);
      value = v;
    } else {
      std::memcpy(&value, group + (in_group ^ 4), 4);
    }
  }
  if (logging) log.push_back({'r', width, address, value});
  return value;
}

void ShTestBus::write(uint32_t address, uint64_t value, int width) {
  // Logged before the address is decoded, so port writes and writes that are dropped appear too,
  // with the address as given rather than aligned.
  if (logging) log.push_back({'w', width, address, value});
  if (address == kExitPort && width == 32) {
    exited = true;
    exit_code = static_cast<uint32_t>(value);
    if (cpu_) cpu_->state().icount = 0;
    return;
  }
  if (address == kConsolePort && width == 8) {
    output.push_back(static_cast<char>(value));
    return;
  }
  // Only RAM is writable; ROM is loaded through poke/load.
  const uint32_t aligned = address & ~static_cast<uint32_t>(width / 8 - 1);
  if (aligned - kRamBase >= kRamSize) return;
  uint8_t* p = locate(aligned);
  uint8_t* group = p - ((aligned & 7) ^ 7);
  const uint32_t in_group = aligned & 7;
  if (width == 8) {
    *p = static_cast<uint8_t>(value);
  } else if (width == 16) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(group + (in_group ^ 6), &v, 2);
  } else if (width == 32) {
    const uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(group + (in_group ^ 4), &v, 4);
  } else {
    std::memcpy(group, &value, 8);
  }
}

std::vector<uint8_t> read_sh_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ShRunResult run_sh_image(Sh3Cpu& cpu, ShTestBus& bus, const std::vector<uint8_t>& image, uint64_t max_cycles) {
  bus.load(ShTestBus::kRamBase, image);
  bus.attach(cpu);
  bus.exited = false;
  cpu.reset();
  S_& s = cpu.state();
  // Set after reset() so that it cannot overwrite them. 0x80000000 selects the P1 segment, which
  // the SH-3 maps to physical memory without translation. The stack starts at 0x8C800000, one past
  // RAM, because a push decrements first.
  s.pc = 0x80000000u | ShTestBus::kRamBase;
  s.r[15] = 0x80000000u | (ShTestBus::kRamBase + ShTestBus::kRamSize);
  const uint64_t steps_before = cpu.interp_steps();
  uint64_t spent = 0;
  while (!bus.exited && spent < max_cycles) {
    // The cap keeps a slice within int however large max_cycles is.
    const int slice = static_cast<int>(std::min<uint64_t>(max_cycles - spent, 1u << 20));
    s.icount = slice;
    cpu.execute();
    spent += static_cast<uint64_t>(slice - s.icount);
  }
  return {bus.exited, bus.exit_code, cpu.interp_steps() - steps_before};
}

}  // namespace vx4k::test
