// A core on the harness bus with helpers to place opcodes and single-step them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "cpu/sh3.h"
#include "tests/support/sh/sh_test_bus.h"

namespace vx4k::test {

class CpuFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kCode = 0x8C001000u;  // P1 view of RAM
  static constexpr uint32_t kData = 0x8C100000u;

  CpuFixture() : cpu(bus.handlers()) {
    bus.attach(cpu);
    cpu.reset();
    s().pc = kCode;
    s().sr = SH_MD;  // privileged, bank 0, mask 0, interrupts not blocked
  }

  S_& s() { return cpu.state(); }

  void code(std::initializer_list<uint16_t> ops, uint32_t at = kCode) {
    uint32_t a = at & 0x1FFFFFFFu;
    for (uint16_t op : ops) {
      bus.poke8(a, static_cast<uint8_t>(op >> 8));
      bus.poke8(a + 1, static_cast<uint8_t>(op));
      a += 2;
    }
  }

  // Runs exactly one instruction through the execution loop; returns the cycles it charged.
  int step() {
    s().icount = 1;
    cpu.execute();
    return 1 - s().icount;
  }

  bool t() const { return (cpu.state().sr & SH_T) != 0; }

  // An opcode as failure messages show it: "0x312C add r2,r1".
  static std::string insn(uint16_t op, uint32_t at = kCode) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", op);
    return hex + (" " + disassemble(op, at));
  }

  ShTestBus bus;
  Sh3Cpu cpu;
};

}  // namespace vx4k::test
