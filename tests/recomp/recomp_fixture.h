// A core on the harness bus with a translator attached, plus the same machine without one as
// the reference. RAM writes that do not come from generated stores report code writes to the
// translator, as the board's write handlers do.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "cpu/sh3.h"
#include "recomp/sh3_recompiler.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k::test {

inline constexpr uint32_t kIdleAddress = 0x0C7FFF00u;
inline constexpr uint32_t kIdlePc = 0x0C001002u;      // the instruction that polls it, as the board sees pc
inline constexpr uint32_t kKernelArgs = 0x0C7F0000u;  // where the kernel image reads its arguments
inline constexpr uint32_t kKernelParticles = 0, kKernelCrc32 = 1, kKernelQuicksort = 2;

class Machine {
 public:
  explicit Machine(bool translated, CompileFunction compile = compile_module)
      : inner_(bus.handlers()), cpu(notifying_handlers()) {
    bus.attach(cpu);
    cpu.reset();
    if (translated) {
      recompiler = std::make_unique<sh3_recompiler>(compile);
      recompiler->set_threaded(false);
      // Everything that reaches the loop is translated, so that the tests compare as much
      // translated code against the interpreter as their programs run.
      recompiler->set_hot_threshold(1);
      recompiler->attach(memory());
      cpu.set_lookup_hook(recompiler->hook());
    }
  }

  GuestMemory memory() {
    GuestMemory m;
    m.rom = bus.rom().data();
    m.rom_size = ShTestBus::kRomSize;
    m.ram = const_cast<uint64_t*>(bus.ram().data());
    m.ram_base = ShTestBus::kRamBase;
    m.ram_size = ShTestBus::kRamSize;
    m.idle_address = kIdleAddress;
    m.idle_pc = kIdlePc;
    return m;
  }

  void code(uint32_t address, std::initializer_list<uint16_t> ops) {
    uint32_t p = address & 0x1FFFFFFFu;
    for (uint16_t op : ops) {
      bus.poke8(p, static_cast<uint8_t>(op >> 8));
      bus.poke8(p + 1, static_cast<uint8_t>(op));
      p += 2;
    }
  }

  // Runs `cycles` cycles; with translation, once per `frame` cycles the queued misses are
  // translated as the board does after a frame.
  void run(int cycles, int frame = 1 << 30) {
    while (cycles > 0 && !bus.exited) {
      const int slice = std::min(cycles, frame);
      cpu.state().icount = slice;
      cpu.execute();
      cycles -= slice - cpu.state().icount;
      if (recompiler) {
        std::string error;
        if (!recompiler->translate_misses(error)) failure = error;
      }
    }
  }

  S_& s() { return cpu.state(); }

  // Loads the core's kernel image and points the core at it: kernel `id`, `iterations` times.
  void start_kernel(const std::vector<uint8_t>& image, uint32_t id, uint32_t iterations) {
    bus.exited = false;
    bus.load(ShTestBus::kRamBase, image);
    bus.poke32(kKernelArgs, id);
    bus.poke32(kKernelArgs + 4, iterations);
    cpu.reset();
    s().pc = 0x80000000u | ShTestBus::kRamBase;
  }

  ShTestBus bus;
  std::string failure;

 private:
  struct Notifier {
    BusHandlers inner;
    Machine* machine;
  };
  static Machine& self(void* c) { return *static_cast<Machine*>(c); }
  void notify(uint32_t address, uint32_t length) {
    const uint32_t offset = (address & 0x1FFFFFFFu) - ShTestBus::kRamBase;
    if (!recompiler || address >= 0xE0000000u || offset >= ShTestBus::kRamSize) return;
    const uint8_t* map = recompiler->code_map();
    for (uint32_t i = offset & ~1u; i < offset + length; i += 2)
      if (map[i / 2]) {
        recompiler->note_code_write(address, length);
        return;
      }
  }
  BusHandlers notifying_handlers() {
    BusHandlers h = inner_;
    h.context = this;
    h.read8 = [](void* c, uint32_t a) { return self(c).inner_.read8(self(c).inner_.context, a); };
    h.read16 = [](void* c, uint32_t a) { return self(c).inner_.read16(self(c).inner_.context, a); };
    h.read32 = [](void* c, uint32_t a) { return self(c).inner_.read32(self(c).inner_.context, a); };
    h.read64 = [](void* c, uint32_t a) { return self(c).inner_.read64(self(c).inner_.context, a); };
    h.write8 = [](void* c, uint32_t a, uint32_t v) {
      self(c).inner_.write8(self(c).inner_.context, a, v);
      self(c).notify(a, 1);
    };
    h.write16 = [](void* c, uint32_t a, uint32_t v) {
      self(c).inner_.write16(self(c).inner_.context, a, v);
      self(c).notify(a & ~1u, 2);
    };
    h.write32 = [](void* c, uint32_t a, uint32_t v) {
      self(c).inner_.write32(self(c).inner_.context, a, v);
      self(c).notify(a & ~3u, 4);
    };
    h.write64 = [](void* c, uint32_t a, uint64_t v) {
      self(c).inner_.write64(self(c).inner_.context, a, v);
      self(c).notify(a & ~7u, 8);
    };
    return h;
  }

  BusHandlers inner_;

 public:
  Sh3Cpu cpu;
  std::unique_ptr<sh3_recompiler> recompiler;
};

}  // namespace vx4k::test
