// The VX4000-B as the SH-3 sees it: program ROM, main RAM and auxiliary RAM in the 64-bit
// big-endian-group image layout, the device windows with their byte lanes, the parallel ports
// and DIP switches, the idle-loop hook and the notification of writes to translated code.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/devices/nand_flash.h"
#include "board/devices/rtc9701.h"
#include "base/device_ports.h"
#include "base/memory_image.h"
#include "base/scheduler.h"
#include "cpu/sh3_onchip.h"
#include "cpu/sh3.h"

namespace vx4k {

// Called after a write to main RAM that touched halfwords translated code was built from.
struct CodeWriteHook {
  void* context = nullptr;
  void (*invalidate)(void* context, uint32_t address, uint32_t size) = nullptr;
};

// The input word with opposing joystick directions (up+down, left+right of each player)
// released, as a real stick cannot report both.
uint32_t clear_opposing_directions(uint32_t bits);

// The bus's latches that belong to the machine's saved state: the frame's input word, the DIP
// switches, the RTC port with the three lines as last driven, and the count of writes that may
// have changed NVRAM (every RTC port write, every NAND program or erase).
struct BusLatches {
  uint32_t input_bits = 0;
  uint8_t dip_byte = 0;
  uint32_t rtc_port = 0;
  uint8_t rtc_di = 0;
  uint8_t rtc_clk = 0;
  uint8_t rtc_cs = 1;
  int32_t nvram_writes = 0;

  template <class Io>
  void serialize(Io& io) {
    io.u32(input_bits);
    io.u8(dip_byte);
    io.u32(rtc_port);
    io.u8(rtc_di);
    io.u8(rtc_clk);
    io.u8(rtc_cs);
    io.u32(nvram_writes);
  }
};

// The latches are the bus's own fields (bus.input_bits, ...), so every user reaches them as
// before; latches() names them as the one record the state saves.
class BoardBus : public BusLatches {
 public:
  static constexpr uint32_t kRomSize = 0x00400000;
  static constexpr uint32_t kRamBase = 0x0C000000;
  static constexpr uint32_t kRamSize = 0x00800000;
  static constexpr uint32_t kAuxBase = 0xF0000000;
  static constexpr uint32_t kAuxSize = 0x01000000;
  static constexpr uint32_t kLowerWindow = 0x04000000;
  static constexpr uint32_t kLowerWindowEnd = 0x07FFFFFF;
  static constexpr uint32_t kUpperWindow = 0xFFFFD000;
  static constexpr uint32_t kNandPort = 0x10000000;
  static constexpr uint32_t kSoundPort = 0x10400000;
  static constexpr uint32_t kRtcPort = 0x10C00000;
  static constexpr uint32_t kBlitterBase = 0x18000000;
  static constexpr uint32_t kBlitterEnd = 0x18000057;
  // Port offsets of the processor's parallel ports.
  static constexpr uint32_t kPortC = 0x90, kPortD = 0x98, kPortE = 0xA0, kPortF = 0xA8, kPortJ = 0xC0, kPortL = 0xD0;
  // input_bits assignments read through the ports.
  static constexpr uint32_t kInCoin1 = 0x00010000, kInCoin2 = 0x00020000, kInStart1 = 0x00040000,
                            kInStart2 = 0x00080000, kInService = 0x00100000, kInTest = 0x00200000,
                            kInTestSwitch = 0x00400000;
  // The idle-loop sleep: 10 microseconds.
  static constexpr EmuTime kSpinTime = EmuTime{0, 10'000'000'000'000};

  BoardBus(Scheduler& scheduler, NandFlash& nand, Rtc9701& rtc);
  BoardBus(const BoardBus&) = delete;
  BoardBus& operator=(const BoardBus&) = delete;

  // Allocates main and auxiliary RAM on first use and zeroes them; clears the board registers.
  // Without the idle hook the wait-for-vblank loop is run through like any other code.
  void power_on(const uint64_t* program_words, uint32_t idle_ram_offset, uint32_t idle_pc, bool has_dip_switches,
                bool idle_hook_on = true);
  // The processor whose pc the idle-loop hook looks at, and its on-chip register windows.
  void attach_cpu(const Sh3Cpu* cpu, Sh3Onchip* onchip) {
    cpu_ = cpu;
    onchip_ = onchip;
  }
  void attach_blitter(BlitterPort* blitter) { blitter_ = blitter; }
  void attach_sound(SoundPort* sound) { sound_ = sound; }
  // One byte per main-RAM halfword, nonzero where translated code was built from it; null when
  // no translator is in use.
  void set_code_map(const uint8_t* code_map, const CodeWriteHook& hook) {
    code_map_ = code_map;
    code_hook_ = hook;
  }

  BusHandlers handlers();
  PortHandlers port_handlers();

  uint32_t read8(uint32_t address) { return read<uint8_t>(address); }
  uint32_t read16(uint32_t address) { return read<uint16_t>(address); }
  uint32_t read32(uint32_t address) { return read<uint32_t>(address); }
  uint64_t read64(uint32_t address) { return read<uint64_t>(address); }
  void write8(uint32_t address, uint32_t value) { write<uint8_t>(address, static_cast<uint8_t>(value)); }
  void write16(uint32_t address, uint32_t value) { write<uint16_t>(address, static_cast<uint16_t>(value)); }
  void write32(uint32_t address, uint32_t value) { write<uint32_t>(address, value); }
  void write64(uint32_t address, uint64_t value) { write<uint64_t>(address, value); }

  // Takes the frame's input word; opposing directions cancel.
  void set_inputs(uint32_t bits) { input_bits = clear_opposing_directions(bits); }

  uint8_t port_read(uint32_t offset) const;
  void port_write(uint32_t offset, uint32_t value);

  std::vector<uint64_t>& main_ram() { return main_ram_; }
  // Idle-loop sleeps taken since power-on: each one is 10 microseconds of emulated time the
  // processor did not have to run through. Not part of the machine's state.
  uint64_t idle_spins() const { return idle_spins_; }
  // The aligned 8-byte group of main RAM whose reads run the idle-loop hook (0xFFFFFFFF when the
  // hook is off).
  uint32_t idle_group() const { return idle_group_; }
  std::vector<uint64_t>& aux_ram() { return aux_ram_; }
  // One flag per 64 KiB page of auxiliary RAM: set when the page may hold a non-zero word, so
  // that a save finds the used pages without reading all 16 MiB. Whoever fills a page from
  // elsewhere (a state load) sets its flag; whoever finds a page all zero may clear it.
  static constexpr uint32_t kAuxPageBytes = 0x10000, kAuxPages = kAuxSize / kAuxPageBytes;
  std::array<uint8_t, kAuxPages>& aux_pages_written() { return aux_pages_written_; }
  BusLatches& latches() { return *this; }

 private:
  template <typename T>
  T read(uint32_t address);
  template <typename T>
  void write(uint32_t address, T value);
  void check_idle(uint32_t address) {
    if ((address & ~7u) == idle_group_ && cpu_) idle_hook();
  }
  void idle_hook();
  void notify_code_write(uint32_t address, uint32_t size) {
    if (code_map_) notify_code_write_slow(address, size);
  }
  void notify_code_write_slow(uint32_t address, uint32_t size);

  // Device windows, one aligned 8-byte group at a time; `mask` selects the byte lanes.
  uint64_t device_read(uint32_t group, uint64_t mask);
  void device_write(uint32_t group, uint64_t value, uint64_t mask);
  uint64_t onchip_read(uint32_t group, uint64_t mask);
  void onchip_write(uint32_t group, uint64_t value, uint64_t mask);
  uint64_t nand_read(uint64_t mask);
  void nand_write(uint64_t value, uint64_t mask);
  void nand_command(uint8_t value);
  void rtc_write(uint8_t value);
  uint64_t blitter_read(uint32_t group, uint64_t mask);
  void blitter_write(uint32_t group, uint64_t value, uint64_t mask);
  uint64_t read_sized(uint32_t address, uint32_t bytes);
  void write_sized(uint32_t address, uint64_t value, uint32_t bytes);

  Scheduler& scheduler_;
  NandFlash& nand_;
  Rtc9701& rtc_;
  const Sh3Cpu* cpu_ = nullptr;
  Sh3Onchip* onchip_ = nullptr;
  BlitterPort* blitter_ = nullptr;
  SoundPort* sound_ = nullptr;
  const uint8_t* code_map_ = nullptr;
  CodeWriteHook code_hook_;

  const uint64_t* program_ = nullptr;
  std::vector<uint64_t> main_ram_;
  std::vector<uint64_t> aux_ram_;
  std::array<uint8_t, kAuxPages> aux_pages_written_{};
  uint32_t idle_group_ = 0xFFFFFFFF;
  uint32_t idle_pc_ = 0;
  uint64_t idle_spins_ = 0;
  bool has_dip_switches_ = false;
};

// ---- the hot paths: ROM and RAM first, with plain range compares ----

template <typename T>
inline T BoardBus::read(uint32_t a) {
  a &= ~static_cast<uint32_t>(sizeof(T) - 1);
  if (a < kRomSize) return image_load<T>(program_, a);
  if (a - kRamBase < kRamSize) {
    check_idle(a);
    return image_load<T>(main_ram_.data(), a - kRamBase);
  }
  return static_cast<T>(read_sized(a, sizeof(T)));
}

template <typename T>
inline void BoardBus::write(uint32_t a, T value) {
  a &= ~static_cast<uint32_t>(sizeof(T) - 1);
  if (a - kRamBase < kRamSize) {
    image_store<T>(main_ram_.data(), a - kRamBase, value);
    notify_code_write(a, sizeof(T));
    return;
  }
  if (a >= kRomSize) write_sized(a, value, sizeof(T));  // program ROM ignores writes
}

}  // namespace vx4k
