// The SH-3 processor core: state record, bus access, the interpreter, the interrupt model and
// the processor's saved state. The on-chip peripherals (timers, DMA, ports, priority registers)
// are built on top of the hooks exposed here: the on-chip register files, the peripheral state
// blocks that travel in the saved state, and request/withdraw/set_source_level for the
// exception sources they own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cpu/sh3_decode.h"
#include "cpu/sh3_state.h"
#include "base/memory_image.h"
#include "base/state_io.h"

namespace vx4k {

// The board's memory operations. Reads return the value zero-extended; writes receive bytes
// masked to 8 bits and words masked to 16 bits. The 64-bit pair serves only the store queues.
struct BusHandlers {
  void* context = nullptr;
  uint32_t (*read8)(void* context, uint32_t address) = nullptr;
  uint32_t (*read16)(void* context, uint32_t address) = nullptr;
  uint32_t (*read32)(void* context, uint32_t address) = nullptr;
  void (*write8)(void* context, uint32_t address, uint32_t value) = nullptr;
  void (*write16)(void* context, uint32_t address, uint32_t value) = nullptr;
  void (*write32)(void* context, uint32_t address, uint32_t value) = nullptr;
  uint64_t (*read64)(void* context, uint32_t address) = nullptr;
  void (*write64)(void* context, uint32_t address, uint64_t value) = nullptr;
};

// A physical memory range whose 16-bit reads have no side effects, held in the 64-bit
// big-endian-group image layout. Instruction fetches inside it read the image directly instead
// of calling read16; the value seen is the same.
struct FetchWindow {
  uint32_t base = 0;
  uint32_t size = 0;
  const uint64_t* image = nullptr;
};

// A physical memory range whose data loads have no side effects (same layout as a fetch window):
// the core loads from the image without calling the handlers. Stores always go through the
// handlers, which may have more to do than write the image (say, tell a translator about code
// writes). While *paused is true (say, the owner logs accesses) loads go through them again; the
// core reads *paused when it starts running, so the owner changes it between runs.
struct LoadWindow {
  uint32_t base = 0;
  uint32_t size = 0;
  const uint64_t* image = nullptr;
  const bool* paused = nullptr;
};

// Translated code: (core object, state record, entry index).
using NativeFunction = void (*)(void* core, S_* state, int entry);

// The translator's dispatch lookup: returns the function for pc (and its entry index) or null.
struct LookupHook {
  NativeFunction (*lookup)(void* context, uint32_t pc, int* entry, S_* state) = nullptr;
  void* context = nullptr;
};

// Reports to the board's input-line layer that an interrupt on `line` was accepted
// (lines 0..3 for IRQ0..IRQ3, 4 for every other source).
struct IrqAcknowledge {
  void (*acknowledge)(void* context, int line) = nullptr;
  void* context = nullptr;
};

// Scalar state of the on-chip timer, priority and DMA registers (saved as one 128-byte block).
struct Sh3PeripheralRegs {
  uint32_t tcor[3];
  uint32_t tcnt[3];
  uint32_t tcr[3];
  uint32_t tocr;
  uint32_t tstr;
  uint32_t tcpr2;
  uint32_t iprc;
  uint32_t ipra;
  uint32_t sar[4];
  uint32_t dar[4];
  uint32_t dmatcr[4];
  uint32_t chcr[4];
  uint32_t dmaor;
  uint32_t spare;  // keeps the saved block at its fixed size
};
static_assert(sizeof(Sh3PeripheralRegs) == 128);

// Core scalars saved as one 56-byte block.
struct Sh3CoreScalars {
  int32_t nmi_line_state;
  uint32_t input_clock;
  uint32_t mode_pins;
  uint32_t cpu_clock;
  uint32_t bus_clock;
  uint32_t pm_clock;
  uint32_t exception_taken;    // non-zero once an interrupt has been accepted
  uint32_t last_source_taken;  // source number of the last accepted interrupt
  uint32_t spare[6];           // keeps the saved block at its fixed size
};
static_assert(sizeof(Sh3CoreScalars) == 56);

// Per-channel DMA state beyond the registers: two 16-byte blocks per channel.
struct Sh3DmaChannel {
  uint32_t active;
  uint32_t source;
  uint32_t destination;
  uint32_t count;
  uint32_t unit_size;
  uint32_t source_mode;
  uint32_t destination_mode;
  uint32_t resource;
};
static_assert(sizeof(Sh3DmaChannel) == 32);

class Sh3Cpu {
 public:
  static constexpr int kSourceCount = 74;
  static constexpr int kLowerWords = 4096;
  static constexpr int kUpperWords = 3072;
  static constexpr int kSh4Words = 16384;
  static constexpr std::size_t kSavedSize = 95949;

  // Source numbers with a meaning on this board.
  static constexpr int kSourceNmi = 23;
  static constexpr int kSourceIrq0 = 39;
  static constexpr int kSourceDma0 = 45;
  static constexpr int kSourceTuni0 = 56;
  static constexpr int kSourceTicpi2 = 59;

  // Upper-window word indexes of the exception event registers, lower-window index of INTEVT2.
  static constexpr int kUpperTra = (0xFFFFFFD0u + 0x3000u) / 4;
  static constexpr int kUpperExpevt = (0xFFFFFFD4u + 0x3000u) / 4;
  static constexpr int kUpperIntevt = (0xFFFFFFD8u + 0x3000u) / 4;
  static constexpr int kLowerIntevt2 = 0;

  explicit Sh3Cpu(const BusHandlers& bus);
  Sh3Cpu(const Sh3Cpu&) = delete;
  Sh3Cpu& operator=(const Sh3Cpu&) = delete;

  void reset();

  // Runs until icount reaches 0.
  void execute();
  // Runs one already-fetched opcode through the interpreter's handler (no fetch, no cycle of
  // the loop, no interrupt check): translated code calls this for keys it does not translate.
  void execute_opcode(uint16_t opcode);
  // Picks the best requested source and takes it if it is acceptable.
  void check_irq();

  // External interrupt input, level-triggered: lines 0..16 request source 39 + line while the
  // level is non-zero. Line 32 (NMI) stops the process. Taken after the next instruction.
  void set_irq_line(int line, int level);
  // Exception sources owned by the on-chip peripherals (DMA end 45..48, timers 56..59, ...).
  void request(int source);
  void withdraw(int source);
  bool requested(int source) const;
  // Interrupt level of a source, as the priority registers program it (0 = never accepted).
  void set_source_level(int source, int level);
  int source_level(int source) const;
  // Recomputes m_test_irq after a change of requests, levels or SR.
  void recompute_test_irq();

  // The processor's part of the board state: its records and register files copied as they lie
  // in memory, section by section, so a blob only fits the build that made it. Instantiated for
  // StateWriter and StateReader.
  template <class Io>
  void serialize(Io& io);

  void set_lookup_hook(const LookupHook& hook) { lookup_hook_ = hook; }
  const LookupHook& lookup_hook() const { return lookup_hook_; }
  void set_irq_acknowledge(const IrqAcknowledge& ack) { irq_ack_ = ack; }
  // Up to two windows (typically program ROM and main RAM).
  void set_fetch_window(int index, const FetchWindow& window);
  // Up to three windows, tried in index order (the busiest first); only the bus owner knows
  // which ranges qualify.
  void set_load_window(int index, const LoadWindow& window);

  S_& state() { return s_; }
  const S_& state() const { return s_; }
  // The board's memory operations, for peripherals that move data (DMA).
  const BusHandlers& bus() const { return bus_; }

  // On-chip register files, addressed by word index.
  std::array<uint32_t, kLowerWords>& onchip_lower() { return onchip_lower_; }
  std::array<uint32_t, kUpperWords>& onchip_upper() { return onchip_upper_; }
  std::array<uint32_t, kSh4Words>& onchip_sh4() { return onchip_sh4_; }
  Sh3PeripheralRegs& peripheral_regs() { return periph_; }
  Sh3CoreScalars& core_scalars() { return core_; }
  std::array<Sh3DmaChannel, 4>& dma_channels() { return dma_; }

  uint64_t interp_steps() const { return interp_steps_; }
  uint64_t native_entries() const { return native_entries_; }
  uint64_t native_cycles() const { return native_cycles_; }
  uint64_t interp_cycles() const { return interp_cycles_; }
  // The scheduler ends the running slice early (an idle-loop sleep, an earlier timer): the
  // cycles left in it are never run, so they count as neither native nor interpreted cycles but
  // here, and the native share is a share of the cycles actually run. The passes of a SLEEP
  // that nothing can wake within the slice count here too.
  void cut_slice(int32_t cycles) { cut_cycles_ += cycles; }
  int64_t cut_cycles() const { return cut_cycles_; }

  // Bus address of a logical data address: P4 passes whole, everything else is 29-bit physical.
  static constexpr uint32_t bus_address(uint32_t a) { return a >= 0xE0000000u ? a : a & 0x1FFFFFFFu; }

 private:
  // sh3_interp.cpp
  enum class Mode { kOpcode, kRun, kBlock };
  template <Mode kMode>
  uint64_t interpret(uint16_t given);
  const FetchWindow* fetch_window(uint32_t physical) const;
  template <typename T>
  uint32_t load(uint32_t a, uint32_t (*handler)(void*, uint32_t)) {
    const uint32_t b = bus_address(a);
    const uint32_t aligned = b & ~static_cast<uint32_t>(sizeof(T) - 1);
    for (const LoadWindow& w : load_windows_)
      if (aligned - w.base < w.size && !(w.paused && *w.paused)) return image_load<T>(w.image, aligned - w.base);
    return handler(bus_.context, b);
  }
  uint32_t rb(uint32_t a) { return load<uint8_t>(a, bus_.read8); }
  uint32_t rw(uint32_t a) { return load<uint16_t>(a, bus_.read16); }
  uint32_t rl(uint32_t a) { return load<uint32_t>(a, bus_.read32); }
  void wb(uint32_t a, uint32_t v) { bus_.write8(bus_.context, bus_address(a), v & 0xFF); }
  void ww(uint32_t a, uint32_t v) { bus_.write16(bus_.context, bus_address(a), v & 0xFFFF); }
  void wl(uint32_t a, uint32_t v) { bus_.write32(bus_.context, bus_address(a), v); }
  void write_sr(uint32_t value);
  void switch_bank_to(uint32_t new_sr);
  void op_div1(int n, int m);
  void op_mac_l(int n, int m);
  void op_mac_w(int n, int m);
  void op_rte();
  void op_trapa(uint32_t imm);
  void op_prefm(int n);
  void run_privileged(Key key, uint16_t op);

  // sh3_fpu.cpp
  void run_fpu(Key key, uint16_t op);
  void write_fpscr(uint32_t value);

  // sh3_irq.cpp
  void take_interrupt(int source);
  void reset_exception_tables();

  S_ s_{};
  BusHandlers bus_;
  std::array<FetchWindow, 2> fetch_windows_{};
  std::array<LoadWindow, 3> load_windows_{};
  const Key* keys_;

  std::array<int32_t, 128> exc_priority_{};
  std::array<int32_t, 128> exc_requested_{};
  std::array<uint8_t, 17> irq_line_state_{};

  std::array<uint32_t, kLowerWords> onchip_lower_{};
  std::array<uint32_t, kUpperWords> onchip_upper_{};
  std::array<uint32_t, kSh4Words> onchip_sh4_{};
  Sh3PeripheralRegs periph_{};
  Sh3CoreScalars core_{};
  std::array<Sh3DmaChannel, 4> dma_{};

  LookupHook lookup_hook_{};
  IrqAcknowledge irq_ack_{};

  uint64_t interp_steps_ = 0;
  uint64_t native_entries_ = 0;
  uint64_t native_cycles_ = 0;
  uint64_t interp_cycles_ = 0;
  int64_t cut_cycles_ = 0;
};

}  // namespace vx4k
