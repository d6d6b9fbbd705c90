// Interrupt requests, acceptance, the execution loop and the saved state.
#include <cstring>
#include <vector>

#include "tests/cpu/cpu_fixture.h"

namespace vx4k::test {
namespace {

constexpr uint32_t kVbr = 0x8C000000u;
constexpr uint32_t kHandler = kVbr + 0x600;

// The board's input-line layer as seen by the core: lines raised in hold mode drop when taken.
struct InputLines {
  Sh3Cpu* cpu = nullptr;
  bool hold[17] = {};
  std::vector<int> acknowledged;

  static void acknowledge(void* context, int line) {
    auto& self = *static_cast<InputLines*>(context);
    self.acknowledged.push_back(line);
    if (line < 17 && self.hold[line]) self.cpu->set_irq_line(line, 0);
  }
};

class IrqTest : public CpuFixture {
 protected:
  IrqTest() {
    lines.cpu = &cpu;
    cpu.set_irq_acknowledge({&InputLines::acknowledge, &lines});
    s().vbr = kVbr;
    code({0x002B, 0x0009}, kHandler);  // RTE; NOP
    std::vector<uint16_t> nops(64, 0x0009);
    for (std::size_t i = 0; i < nops.size(); ++i) code({nops[i]}, kCode + 2 * static_cast<uint32_t>(i));
  }

  void set_mask(int mask) { s().sr = (s().sr & ~SH_I) | (static_cast<uint32_t>(mask) << 4); }
  uint32_t intevt() { return cpu.onchip_upper()[Sh3Cpu::kUpperIntevt]; }
  uint32_t intevt2() { return cpu.onchip_lower()[Sh3Cpu::kLowerIntevt2]; }
  uint32_t expevt() { return cpu.onchip_upper()[Sh3Cpu::kUpperExpevt]; }

  InputLines lines;
};

TEST_F(IrqTest, MaskEqualToTheLevelRefusesUntilLdcSrLowersIt) {
  set_mask(10);
  cpu.set_irq_line(1, 1);
  EXPECT_EQ(s().m_test_irq, 0u);
  step();
  EXPECT_EQ(s().pc, kCode + 2);
  code({0x410E}, kCode + 2);  // LDC R1,SR
  s().r[1] = SH_MD | (9 << 4);
  step();
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_EQ(s().m_spc, kCode + 4);
  EXPECT_EQ(intevt(), 0x2A0u);
  EXPECT_EQ(intevt2(), 0x620u);
  EXPECT_EQ(expevt(), 0x2A0u);
  EXPECT_EQ(s().sr & (SH_MD | SH_RB | SH_BL), SH_MD | SH_RB | SH_BL);
  EXPECT_EQ(lines.acknowledged, std::vector<int>{1});
}

TEST_F(IrqTest, IrqLevelsAndEventCodes) {
  struct Case {
    int line;
    uint32_t intevt, intevt2;
  };
  const Case cases[] = {{0, 0x240, 0x600}, {1, 0x2A0, 0x620}, {2, 0x300, 0x640}, {3, 0x360, 0x660}};
  for (const Case& c : cases) {
    s().pc = kCode;
    s().sr = SH_MD;
    cpu.set_irq_line(c.line, 1);
    step();
    EXPECT_EQ(s().pc, kHandler) << c.line;
    EXPECT_EQ(intevt(), c.intevt) << c.line;
    EXPECT_EQ(intevt2(), c.intevt2) << c.line;
    cpu.set_irq_line(c.line, 0);
  }
}

TEST_F(IrqTest, RepeatedAssertChangesNothingAndClearWithdraws) {
  set_mask(15);
  cpu.set_irq_line(2, 1);
  cpu.set_irq_line(2, 1);
  EXPECT_EQ(s().m_pending_irq, 1u);
  set_mask(0);
  cpu.recompute_test_irq();
  EXPECT_EQ(s().m_test_irq, 1u);
  cpu.set_irq_line(2, 0);
  EXPECT_EQ(s().m_pending_irq, 0u);
  EXPECT_EQ(s().m_test_irq, 0u);
  EXPECT_FALSE(cpu.requested(Sh3Cpu::kSourceIrq0 + 2));
}

TEST_F(IrqTest, NotTakenBetweenADelayedBranchAndItsSlot) {
  code({0xA010}, kCode);  // BRA to kCode + 0x24
  step();
  cpu.set_irq_line(0, 1);
  step();  // BRA's slot: the interrupt waits for it
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_EQ(s().m_spc, kCode + 0x24);
  cpu.set_irq_line(0, 0);
  code({0xA010}, kCode);
  s().pc = kCode;
  s().sr = SH_MD;
  cpu.set_irq_line(0, 1);
  step();  // the interrupt test after the branch itself is skipped while the slot is pending
  EXPECT_EQ(s().m_delay, kCode + 0x24);
  EXPECT_EQ(s().pc, kCode + 2);
}

TEST_F(IrqTest, LevelLineIsTakenAgainHoldLineOnlyOnce) {
  cpu.set_irq_line(0, 1);
  step();
  EXPECT_EQ(s().pc, kHandler);
  step();  // RTE
  step();  // its slot: back in the main code, the line still up
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_EQ(lines.acknowledged.size(), 2u);

  cpu.set_irq_line(0, 0);
  s().pc = kCode;
  s().sr = SH_MD;
  lines.hold[2] = true;
  lines.acknowledged.clear();
  cpu.set_irq_line(2, 1);
  step();
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_FALSE(cpu.requested(Sh3Cpu::kSourceIrq0 + 2));
  step();
  step();
  EXPECT_EQ(s().pc, kCode + 2);
  step();
  EXPECT_EQ(s().pc, kCode + 4);
  EXPECT_EQ(lines.acknowledged, std::vector<int>{2});
}

TEST_F(IrqTest, SleepWakesThroughTheInterruptAndCompletesAfterRte) {
  code({0x001B}, kCode);
  cpu.set_irq_line(0, 1);
  lines.hold[0] = true;
  step();
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_EQ(s().m_spc, kCode);
  EXPECT_EQ(s().sleep_mode, 2);
  step();  // RTE
  step();  // slot
  EXPECT_EQ(s().pc, kCode);
  step();  // the SLEEP completes
  EXPECT_EQ(s().sleep_mode, 0);
  EXPECT_EQ(s().pc, kCode + 2);
}

TEST_F(IrqTest, SleepWithPendingButMaskedInterruptKeepsSleeping) {
  code({0x001B}, kCode);
  set_mask(15);
  cpu.set_irq_line(0, 1);
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(step(), 3);
  EXPECT_EQ(s().pc, kCode);
  EXPECT_EQ(s().sleep_mode, 1);
}

TEST_F(IrqTest, EqualLevelsGoToTheLowerSource) {
  cpu.set_source_level(Sh3Cpu::kSourceTuni0 + 1, 5);
  cpu.set_source_level(Sh3Cpu::kSourceTuni0, 5);
  cpu.request(Sh3Cpu::kSourceTuni0 + 1);
  cpu.request(Sh3Cpu::kSourceTuni0);
  step();
  EXPECT_EQ(intevt2(), 0x400u);
  EXPECT_EQ(intevt(), 0x400u);
  EXPECT_EQ(lines.acknowledged, std::vector<int>{4});
  EXPECT_TRUE(cpu.requested(Sh3Cpu::kSourceTuni0));  // its owner withdraws it
}

TEST_F(IrqTest, HigherLevelWins) {
  cpu.set_source_level(Sh3Cpu::kSourceTuni0, 3);
  cpu.request(Sh3Cpu::kSourceTuni0);
  cpu.set_irq_line(3, 1);  // level 4
  step();
  EXPECT_EQ(intevt2(), 0x660u);
}

TEST_F(IrqTest, DmaEndClearsItselfWhenTaken) {
  cpu.set_source_level(Sh3Cpu::kSourceDma0 + 2, 8);
  cpu.request(Sh3Cpu::kSourceDma0 + 2);
  step();
  EXPECT_EQ(s().pc, kHandler);
  EXPECT_EQ(intevt2(), 0x840u);
  EXPECT_EQ(intevt(), (31u - 8u) * 0x20u);
  EXPECT_EQ(expevt(), 0x680u);
  EXPECT_FALSE(cpu.requested(Sh3Cpu::kSourceDma0 + 2));
  EXPECT_EQ(s().m_pending_irq, 0u);
}

TEST_F(IrqTest, BlockedWhileBlIsSetAndLevelZeroNeverAccepted) {
  s().sr |= SH_BL;
  cpu.set_irq_line(0, 1);
  EXPECT_EQ(s().m_test_irq, 0u);
  step();
  EXPECT_EQ(s().pc, kCode + 2);
  cpu.set_irq_line(0, 0);
  s().sr = SH_MD;
  cpu.request(Sh3Cpu::kSourceTuni0);  // level 0 after reset
  EXPECT_EQ(s().m_test_irq, 0u);
  cpu.check_irq();
  EXPECT_EQ(s().pc, kCode + 2);
}

TEST_F(IrqTest, SourceWithoutSh3CodeStops) {
  cpu.set_source_level(43, 9);
  cpu.request(43);
  EXPECT_EXIT(step(), ::testing::ExitedWithCode(EXIT_FAILURE),
              "core: fatal error: sh3_intevt2_exception_codes unpopulated for exception 2b");
}

TEST_F(IrqTest, NmiLineStops) {
  EXPECT_EXIT(cpu.set_irq_line(32, 1), ::testing::ExitedWithCode(EXIT_FAILURE),
              "core: fatal error: SH3 NMI Unimplemented");
}

TEST_F(IrqTest, ResetState) {
  bus.poke32(4, 0x8C7FFF00);
  s().r[3] = 5;
  cpu.request(Sh3Cpu::kSourceTuni0);
  cpu.set_irq_line(1, 1);
  cpu.onchip_lower()[7] = 1;
  cpu.reset();
  EXPECT_EQ(s().pc, 0xA0000000u);
  EXPECT_EQ(s().sr, 0x700000F0u);
  EXPECT_EQ(s().r[15], 0x8C7FFF00u);
  EXPECT_EQ(s().r[3], 0u);
  EXPECT_EQ(s().m_fpscr, 0x00040001u);
  EXPECT_EQ(s().m_pending_irq, 0u);
  EXPECT_FALSE(cpu.requested(Sh3Cpu::kSourceTuni0));
  EXPECT_EQ(cpu.onchip_lower()[7], 0u);
  EXPECT_EQ(cpu.source_level(Sh3Cpu::kSourceIrq0), 13);
  EXPECT_EQ(cpu.source_level(24), 15);
  EXPECT_EQ(cpu.source_level(38), 1);
  cpu.set_irq_line(1, 1);  // the line state was cleared too
  EXPECT_TRUE(cpu.requested(Sh3Cpu::kSourceIrq0 + 1));
}

using LoopTest = IrqTest;

struct FakeTranslator {
  int lookups = 0;
  uint32_t native_pc = 0;

  static void block(void*, S_* s, int entry) {
    s->r[0] += static_cast<uint32_t>(entry);
    s->pc += 4;
    s->icount -= 2;
  }
  static NativeFunction lookup(void* context, uint32_t pc, int* entry, S_*) {
    auto& self = *static_cast<FakeTranslator*>(context);
    ++self.lookups;
    if (pc != self.native_pc) return nullptr;
    *entry = 7;
    return &block;
  }
};

TEST_F(LoopTest, NativeCodeIsEnteredOnlyWithoutAPendingSlot) {
  FakeTranslator translator;
  translator.native_pc = kCode + 4;
  cpu.set_lookup_hook({&FakeTranslator::lookup, &translator});
  code({0xA000, 0x0009}, kCode);  // BRA to kCode + 4 with a slot
  s().icount = 6;
  cpu.execute();
  // BRA (looked up, 2 cycles), its slot (not looked up, 1), the native block (2), one NOP (1).
  EXPECT_EQ(translator.lookups, 3);
  EXPECT_EQ(s().r[0], 7u);
  EXPECT_EQ(cpu.native_entries(), 1u);
  EXPECT_EQ(cpu.native_cycles(), 2u);
  EXPECT_EQ(cpu.interp_steps(), 3u);
  EXPECT_EQ(cpu.interp_cycles(), 4u);
  EXPECT_EQ(s().m_ppc, (kCode + 8) & 0x1FFFFFFFu);
  EXPECT_EQ(s().icount, 0);
}

// Between the loop's native attempts the interpreter runs whole blocks: it asks again only where
// control left the straight line (a taken branch after its slot, an accepted interrupt).
TEST_F(LoopTest, TheLoopAsksForNativeCodeOncePerBlock) {
  FakeTranslator translator;
  translator.native_pc = 0xFFFFFFFFu;
  cpu.set_lookup_hook({&FakeTranslator::lookup, &translator});
  // Five NOPs, then BRA back to the first with a NOP in its slot: 7 instructions, 8 cycles.
  code({0x0009, 0x0009, 0x0009, 0x0009, 0x0009, 0xAFF9, 0x0009}, kCode);
  s().icount = 4 * 8;
  cpu.execute();
  EXPECT_EQ(translator.lookups, 4);
  EXPECT_EQ(cpu.interp_steps(), 4u * 7);
  EXPECT_EQ(s().pc, kCode);

  // A request accepted in the middle of a block ends it at the handler.
  translator.lookups = 0;
  cpu.set_source_level(Sh3Cpu::kSourceTuni0, 5);
  s().pc = kCode;
  s().icount = 2;
  cpu.execute();
  EXPECT_EQ(translator.lookups, 1);
  cpu.request(Sh3Cpu::kSourceTuni0);
  s().icount = 2;
  cpu.execute();
  EXPECT_EQ(translator.lookups, 3);  // at kCode + 4, then at the handler
  EXPECT_EQ(s().pc, kHandler + 2);
}

TEST_F(LoopTest, HaltedCoreConsumesTheSlice) {
  s().m_cpu_off = 1;
  s().icount = 100;
  cpu.execute();
  EXPECT_EQ(s().icount, 0);
  EXPECT_EQ(s().pc, kCode);
}

// A sleeping processor passes over the rest of a slice at once; the slice must still end on the
// cycle, state and counts that single steps through the same cycles give (the passes after the
// first are asleep: no interpreted step, no interpreted cycle). The cases: asleep
// with nothing requested, asleep with a masked request, and a SLEEP in a delay slot (which
// backs up to the halfword before the branch target, not to itself).
TEST_F(LoopTest, SleepingThroughASliceEndsItWhereSingleStepsWould) {
  struct Case {
    const char* name;
    bool masked_request;
    bool in_delay_slot;
  };
  const Case cases[] = {
      {"nothing requested", false, false}, {"masked request", true, false}, {"sleep in a delay slot", false, true}};
  for (const Case& c : cases) {
    for (bool with_hook : {false, true}) {
      for (int slice : {1, 2, 3, 4, 5, 7, 1000, 1001, 1002}) {
        SCOPED_TRACE(std::string(c.name) + (with_hook ? ", hook" : "") + ", slice " + std::to_string(slice));
        auto start = [&](Sh3Cpu& core) {
          core.reset();
          core.state().sr = SH_MD | (15u << 4);
          core.state().pc = kCode;
          if (c.masked_request) core.set_irq_line(0, 1);
        };
        if (c.in_delay_slot)
          code({0xA002, 0x001B, 0x0009, 0x0009, 0x0009}, kCode);  // BRA +4 with SLEEP in its slot
        else
          code({0x001B}, kCode);
        FakeTranslator translator;
        translator.native_pc = 0xFFFFFFFFu;
        cpu.set_lookup_hook(with_hook ? LookupHook{&FakeTranslator::lookup, &translator} : LookupHook{});

        start(cpu);
        const uint64_t first = cpu.interp_steps(), first_cycles = cpu.interp_cycles();
        int charged = 0;
        while (charged < slice) charged += step();
        const S_ stepped = s();
        const uint64_t stepped_count = cpu.interp_steps() - first;
        const uint64_t stepped_cycles = cpu.interp_cycles() - first_cycles;

        start(cpu);
        const uint64_t before = cpu.interp_steps(), cycles_before = cpu.interp_cycles();
        s().icount = slice;
        cpu.execute();
        EXPECT_EQ(s().icount, slice - charged);
        EXPECT_EQ(s().pc, stepped.pc);
        EXPECT_EQ(s().m_ppc, stepped.m_ppc);
        EXPECT_EQ(s().sleep_mode, stepped.sleep_mode);
        EXPECT_EQ(s().m_delay, stepped.m_delay);
        EXPECT_EQ(cpu.interp_steps() - before, stepped_count);
        EXPECT_EQ(cpu.interp_cycles() - cycles_before, stepped_cycles);
        if (!c.in_delay_slot) {
          EXPECT_EQ(stepped_count, 1u);
        }
      }
    }
  }
}

// A device register between the harness memory and the core: what a bus handler sees of the
// core while the loop runs, and what it may change there (raise an interrupt, end the slice).
class DeviceAccessTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kCode = 0x8C001000u;
  static constexpr uint32_t kDevice = 0x1E000000u;
  enum class Action { kNone, kRequest, kEndSlice };

  DeviceAccessTest() : inner_(bus.handlers()), cpu(wrapped()) {
    bus.attach(cpu);
    for (uint32_t i = 0; i < 4; ++i) code(kCode + 2 * i, 0x0009);
    code(kHandler, 0x0009);
  }

  static std::string insn_name(uint16_t op) { return disassemble(op, kCode + 2); }

  void code(uint32_t at, uint16_t op) {
    bus.poke8(at & 0x1FFFFFFFu, static_cast<uint8_t>(op >> 8));
    bus.poke8((at & 0x1FFFFFFFu) + 1, static_cast<uint8_t>(op));
  }

  void touched() {
    seen_pc = cpu.state().pc;
    seen_icount = cpu.state().icount;
    if (action == Action::kRequest) cpu.request(Sh3Cpu::kSourceTuni0);
    if (action == Action::kEndSlice) cpu.state().icount = 0;
  }

  ShTestBus bus;
  Action action = Action::kNone;
  uint32_t seen_pc = 0;
  int seen_icount = 0;

 private:
  static DeviceAccessTest& self(void* c) { return *static_cast<DeviceAccessTest*>(c); }
  BusHandlers wrapped() {
    BusHandlers h = inner_;
    h.context = this;
    h.read32 = [](void* c, uint32_t a) {
      if (a != kDevice) return self(c).inner_.read32(self(c).inner_.context, a);
      self(c).touched();
      return 0u;
    };
    h.write32 = [](void* c, uint32_t a, uint32_t v) {
      if (a != kDevice) return self(c).inner_.write32(self(c).inner_.context, a, v);
      self(c).touched();
    };
    return h;
  }
  BusHandlers inner_;

 public:
  Sh3Cpu cpu;
};

TEST_F(DeviceAccessTest, HandlersSeeTheLoopsStateAndTheirChangesTakeEffectAtOnce) {
  struct Case {
    uint16_t access;  // at kCode + 2, after one NOP, in a slice of three cycles
    Action action;
    uint32_t pc_after;
    int icount_after;
    uint32_t spc_after;
  };
  const Case cases[] = {
      // The access charges its one cycle like any instruction; the slice ends after the next NOP.
      {0x2102, Action::kNone, kCode + 6, 0, 0},  // MOV.L R0,@R1
      {0x6212, Action::kNone, kCode + 6, 0, 0},  // MOV.L @R1,R2
      // The request is taken right after the accessing instruction; the handler's NOP ends it.
      {0x2102, Action::kRequest, kHandler + 2, 0, kCode + 4},
      {0x6212, Action::kRequest, kHandler + 2, 0, kCode + 4},
      // The handler's end of the slice stops the loop after the accessing instruction.
      {0x2102, Action::kEndSlice, kCode + 4, -1, 0},
      {0x6212, Action::kEndSlice, kCode + 4, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << insn_name(c.access) << ", action " << static_cast<int>(c.action));
    cpu.reset();
    cpu.set_source_level(Sh3Cpu::kSourceTuni0, 5);
    cpu.state().sr = SH_MD;
    cpu.state().vbr = kVbr;
    cpu.state().r[1] = kDevice;
    cpu.state().pc = kCode;
    code(kCode + 2, c.access);
    action = c.action;
    cpu.state().icount = 3;
    cpu.execute();
    EXPECT_EQ(seen_pc, kCode + 4);
    EXPECT_EQ(seen_icount, 2);
    EXPECT_EQ(cpu.state().pc, c.pc_after);
    EXPECT_EQ(cpu.state().icount, c.icount_after);
    EXPECT_EQ(cpu.state().m_spc, c.spc_after);
  }
}

using StateTest = IrqTest;

std::vector<uint8_t> saved(Sh3Cpu& cpu) {
  StateWriter writer;
  cpu.serialize(writer);
  return writer.take();
}

TEST_F(StateTest, SaveLoadRoundTrip) {
  for (int i = 0; i < 16; ++i) s().r[i] = 0x1000u * i + 1;
  s().m_rbnk[1][4] = 44;
  s().mach = 0xDEAD;
  cpu.set_source_level(Sh3Cpu::kSourceTuni0, 6);
  cpu.request(Sh3Cpu::kSourceTuni0);
  cpu.set_irq_line(2, 1);
  cpu.onchip_upper()[100] = 0xABCD;
  cpu.onchip_lower()[200] = 0x1234;
  cpu.onchip_sh4()[300] = 0x5678;
  cpu.peripheral_regs().tcor[1] = 999;
  cpu.core_scalars().pm_clock = 25600000;
  cpu.dma_channels()[3].count = 77;

  const std::vector<uint8_t> blob = saved(cpu);
  ASSERT_EQ(blob.size(), Sh3Cpu::kSavedSize);
  EXPECT_EQ(std::memcmp(blob.data(), &s(), sizeof(S_)), 0);

  Sh3Cpu other(bus.handlers());
  StateReader reader(blob.data(), blob.size());
  other.serialize(reader);
  EXPECT_FALSE(reader.error());
  EXPECT_EQ(reader.position(), blob.size());
  EXPECT_EQ(saved(other), blob);
  EXPECT_TRUE(other.requested(Sh3Cpu::kSourceTuni0));
  EXPECT_EQ(other.source_level(Sh3Cpu::kSourceTuni0), 6);
  EXPECT_EQ(other.state().r[7], 0x7001u);
  EXPECT_EQ(other.onchip_sh4()[300], 0x5678u);
  other.set_irq_line(2, 1);  // the restored line state makes this a repeat
  EXPECT_EQ(other.state().m_pending_irq, 2u);
}

TEST_F(StateTest, CutBlobZeroFillsTheSectionsThatDoNotFit) {
  s().r[5] = 55;
  cpu.request(Sh3Cpu::kSourceIrq0);
  cpu.onchip_sh4()[0] = 0xFFFFFFFF;
  cpu.onchip_lower()[1] = 1;
  std::vector<uint8_t> blob = saved(cpu);
  const std::size_t before_sh4 = 388 + 512 + 512 + 17;
  blob.resize(before_sh4 + 1000);

  Sh3Cpu other(bus.handlers());
  other.onchip_lower()[1] = 9;
  other.core_scalars().cpu_clock = 9;
  StateReader reader(blob.data(), blob.size());
  other.serialize(reader);
  EXPECT_TRUE(reader.error());
  // The sections after the cut one are still read, from where it began, as long as they fit;
  // the error flag tells the caller the whole load failed.
  EXPECT_EQ(reader.position(),
            before_sh4 + sizeof(Sh3PeripheralRegs) + sizeof(Sh3CoreScalars) + 4 * sizeof(Sh3DmaChannel));
  EXPECT_EQ(other.state().r[5], 55u);
  EXPECT_TRUE(other.requested(Sh3Cpu::kSourceIrq0));
  EXPECT_EQ(other.onchip_sh4()[0], 0u);
  EXPECT_EQ(other.onchip_lower()[1], 0u);
  EXPECT_EQ(other.core_scalars().cpu_clock, 0u);
}

TEST_F(StateTest, EmptyBlobClearsEverything) {
  Sh3Cpu other(bus.handlers());
  other.state().r[1] = 3;
  StateReader reader(nullptr, 0);
  other.serialize(reader);
  EXPECT_TRUE(reader.error());
  EXPECT_EQ(other.state().r[1], 0u);
}

}  // namespace
}  // namespace vx4k::test
