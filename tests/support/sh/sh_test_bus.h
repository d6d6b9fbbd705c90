// Test-program harness for the SH-3 core, shared by every subsystem's tests (CMake target
// vx4k_sh_harness).
//
//   include(${PROJECT_SOURCE_DIR}/tests/support/sh/ShImage.cmake)
//   vx4k_add_sh_image(my_prog SOURCES prog.c)          # builds my_prog.bin with the cross tools
//   vx4k_add_test(my_test my_test.cpp LIBS vx4k_sh_harness)
//   add_dependencies(my_test my_prog)
//   target_compile_definitions(my_test PRIVATE MY_PROG="${my_prog_IMAGE}")
//
// Images are linked at ShTestBus::kRamBase with the harness's start-up code first (it sets the
// stack, calls main and writes main's result to the exit port). Guest programs include
// "tests/support/sh/guest/sh_guest.h" for the exit and console ports. There is no big-endian
// libgcc: avoid variable division or supply the helpers in the program.
//
// ShTestBus is a plain machine: 4 MiB ROM at physical 0 and 8 MiB RAM at 0x0C000000 in the
// 64-bit big-endian-group layout, two ports, every access optionally logged; reads elsewhere
// return 0 and are logged as unmapped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/sh3.h"

namespace vx4k::test {

class ShTestBus {
 public:
  static constexpr uint32_t kRomBase = 0x00000000;
  static constexpr uint32_t kRomSize = 4u << 20;
  static constexpr uint32_t kRamBase = 0x0C000000;
  static constexpr uint32_t kRamSize = 8u << 20;
  static constexpr uint32_t kExitPort = 0x1F000000;     // write32: stop with this exit code
  static constexpr uint32_t kConsolePort = 0x1F000004;  // write8: append a character to output()

  struct Access {
    char kind;  // 'r' or 'w'
    int width;  // 8, 16, 32 or 64
    uint32_t address;
    uint64_t value;
  };

  ShTestBus();

  BusHandlers handlers();
  // Lets an exit request end the CPU's time slice at once, and fetches straight from ROM/RAM, as
  // well as loads while nothing is logged.
  void attach(Sh3Cpu& cpu);

  uint8_t peek8(uint32_t physical) const;
  uint32_t peek32(uint32_t physical) const;
  void poke8(uint32_t physical, uint8_t value);
  void poke32(uint32_t physical, uint32_t value);
  void load(uint32_t physical, const std::vector<uint8_t>& bytes);

  const std::vector<uint64_t>& rom() const { return rom_; }
  const std::vector<uint64_t>& ram() const { return ram_; }

  bool logging = false;
  std::vector<Access> log;
  bool exited = false;
  uint32_t exit_code = 0;
  std::string output;

 private:
  uint8_t* locate(uint32_t physical);
  uint32_t read(uint32_t address, int width);
  void write(uint32_t address, uint64_t value, int width);

  std::vector<uint64_t> rom_;
  std::vector<uint64_t> ram_;
  Sh3Cpu* cpu_ = nullptr;
};

// Reads a flat image file; empty on failure.
std::vector<uint8_t> read_sh_image(const std::string& path);

struct ShRunResult {
  bool exited = false;
  uint32_t exit_code = 0;
  uint64_t instructions = 0;
};

// Loads `image` at kRamBase, points the CPU at it with a stack at the top of RAM and runs
// until the program exits or `max_cycles` have been spent.
ShRunResult run_sh_image(Sh3Cpu& cpu, ShTestBus& bus, const std::vector<uint8_t>& image, uint64_t max_cycles);

}  // namespace vx4k::test
