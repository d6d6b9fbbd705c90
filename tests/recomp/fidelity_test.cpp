// The fidelity rule: every translated key, run once through the interpreter and once as
// translated code from random machine states, leaves the state record, memory and the cycle
// count identical. Delayed branches run with random delay-slot instructions, conditional ones
// both taken and not taken; random interrupt requests make the per-block interrupt test fire.
// Each case runs in a slice of a few cycles, where translated code takes the per-instruction
// checked form, and in a long one, where it charges a whole run at once.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "recomp/templates.h"
#include "recomp_fixture.h"

namespace vx4k::test {
namespace {

// Filled with SLEEP, so every branch target stops there. Each key's cases get their own 8 KiB,
// out of reach of the other keys' branches, so that no address is reached through two aliases.
constexpr uint32_t kCodeBase = 0x0C010000u;
constexpr uint32_t kCasesBase = 0x0C020000u;
constexpr uint32_t kKeySpacing = 0x2000u;
constexpr uint32_t kCodeSize = kCasesBase - kCodeBase + (kKeyCount + 1) * kKeySpacing;
constexpr uint32_t kDataBase = 0x0C300000u;
constexpr uint32_t kDataSize = 0x10000u;
constexpr uint16_t kSleep = 0x001B;
constexpr int kCasesPerKey = 16;

// Keys whose handlers end the process on some operands; everything else may appear anywhere.
bool stops_process(Key key) {
  const std::string_view name = key_name(key);
  return key == Key::PREFM || name[0] == 'F';
}

struct Case {
  Key key;
  uint32_t address;
  uint16_t opcode;
  uint16_t slot = 0;
};

class Fidelity : public ::testing::Test {
 protected:
  Fidelity() : reference(false), native(true), rng(20261215) {
    for (uint32_t op = 0; op < 65536; ++op) by_key[key_table()[op]].push_back(static_cast<uint16_t>(op));
    for (uint32_t a = kCodeBase; a < kCodeBase + kCodeSize; a += 2) {
      reference.code(a, {kSleep});
      native.code(a, {kSleep});
    }
  }

  uint16_t pick(Key key) {
    const auto& ops = by_key[key];
    return ops[rng() % ops.size()];
  }

  // An opcode whose n and m fields name the same register, where the key has one (MOV.L R15,@-R15
  // stores the value from before the decrement), else any.
  uint16_t pick_same_register(Key key) {
    std::vector<uint16_t> same;
    for (uint16_t op : by_key[key])
      if (((op >> 8) & 15) == ((op >> 4) & 15)) same.push_back(op);
    return same.empty() ? pick(key) : same[rng() % same.size()];
  }

  uint16_t pick_slot() {
    for (;;) {
      const uint16_t op = static_cast<uint16_t>(rng());
      const Key key = key_table()[op];
      if (!stops_process(key) && classify(op).kind == BranchKind::Plain) return op;
    }
  }

  uint32_t pointer() {
    static constexpr uint32_t kRegions[] = {0x00000000u, 0x80000000u, 0xA0000000u};
    switch (rng() % 8) {
      case 0: return (static_cast<uint32_t>(rng()) & ~0x1F000000u) | 0x1F000000u;  // unmapped
      case 1: return 0xFFFFFE00u + (rng() % 0x100);                             // on-chip window
      case 2: return kRegions[rng() % 3] | (rng() % 0x400000u);                  // ROM
      case 3: return kRegions[rng() % 3] | (kIdleAddress + rng() % 16 - 4);      // idle word group
      default: return kRegions[rng() % 3] | (kDataBase + 0x100 + rng() % (kDataSize - 0x200));
    }
  }

  uint32_t value() {
    if (rng() % 2) return pointer();
    const uint32_t v = static_cast<uint32_t>(rng());
    // Keep stray stores out of the code under test.
    const uint32_t p = v & 0x1FFFFFFFu;
    if (p - ShTestBus::kRamBase < ShTestBus::kRamSize) return v ^ 0x10000000u;
    // Small values and 0 make shift counts, zero flags and branches to address 0 likely.
    return rng() % 4 ? v : v % 64 % (1 + rng() % 2 * 63);
  }

  void random_state(S_& s, bool long_slice) {
    s = S_{};
    for (uint32_t& r : s.r) r = value();
    for (auto& bank : s.m_rbnk)
      for (uint32_t& r : bank) r = value();
    s.sr = static_cast<uint32_t>(rng()) & 0x700083F3u;
    s.gbr = pointer();
    s.vbr = 0x8C000000u | (kCodeBase + 0x1000);
    s.pr = rng() % 2 ? (0x8C000000u | (kCodeBase + (rng() % 0x1000) * 2)) : rng() % 4 ? value() : 0;
    s.mach = static_cast<uint32_t>(rng());
    s.macl = static_cast<uint32_t>(rng());
    s.m_spc = 0x8C000000u | (kCodeBase + (rng() % 0x1000) * 2);
    s.m_ssr = static_cast<uint32_t>(rng()) & 0x700083F3u;
    s.m_sgr = static_cast<uint32_t>(rng());
    s.m_fpscr = 0x00040001u;
    s.icount = long_slice ? 40 + static_cast<int>(rng() % 40) : 1 + static_cast<int>(rng() % 6);
  }

  static uint32_t region_of(int key_index) {
    static constexpr uint32_t kRegions[] = {0x00000000u, 0x80000000u, 0xA0000000u};
    return kRegions[key_index % 3];
  }

  void run_case(const Case& c, int index, bool long_slice) {
    S_ start;
    random_state(start, long_slice);
    start.pc = region_of(index) | c.address;
    std::vector<uint8_t> data(kDataSize);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    const int irq_line = rng() % 3 == 0 ? static_cast<int>(rng() % 4) : -1;
    const bool force_test = rng() % 4 == 0;

    for (Machine* m : {&reference, &native}) {
      m->bus.load(kDataBase, data);
      m->cpu.set_irq_line(0, 0);
      m->cpu.set_irq_line(1, 0);
      m->cpu.set_irq_line(2, 0);
      m->cpu.set_irq_line(3, 0);
      m->s() = start;
      if (irq_line >= 0) m->cpu.set_irq_line(irq_line, 1);
      if (force_test) m->s().m_test_irq = 1;
    }
    const uint64_t entries = native.cpu.native_entries();
    reference.cpu.execute();
    native.cpu.execute();

    SCOPED_TRACE(::testing::Message() << key_name(c.key) << " opcode " << std::hex << c.opcode << " slot "
                                      << c.slot << " at " << start.pc << " icount " << std::dec << start.icount);
    ASSERT_GT(native.cpu.native_entries(), entries) << "the case did not run as translated code; invalidations " << native.recompiler->counters().invalidations << " status " << int(native.recompiler->status(start.pc)) << " pc " << std::hex << start.pc;
    const S_& a = reference.s();
    const S_& b = native.s();
    ASSERT_EQ(a.pc, b.pc);
    ASSERT_EQ(a.sr, b.sr);
    ASSERT_EQ(a.icount, b.icount);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(a.r[i], b.r[i]) << "r" << i;
    ASSERT_EQ(0, std::memcmp(&a, &b, sizeof(S_))) << "state record differs";
    ASSERT_EQ(0, std::memcmp(reference.bus.ram().data() + (kDataBase - ShTestBus::kRamBase) / 8,
                             native.bus.ram().data() + (kDataBase - ShTestBus::kRamBase) / 8, kDataSize))
        << "data memory differs";
  }

  Machine reference;
  Machine native;
  std::mt19937 rng;
  std::map<Key, std::vector<uint16_t>> by_key;
};

TEST_F(Fidelity, EveryKeyMatchesTheInterpreter) {
  std::vector<Case> cases;
  for (int k = 0; k < kKeyCount; ++k) {
    const Key key = static_cast<Key>(k);
    if (stops_process(key)) continue;
    uint32_t at = kCasesBase + static_cast<uint32_t>(k) * kKeySpacing + kKeySpacing / 2;
    for (int i = 0; i < kCasesPerKey; ++i) {
      Case c{key, at, i == 0 ? pick_same_register(key) : pick(key)};
      const BranchKind kind = classify(c.opcode).kind;
      if (kind == BranchKind::DelayedRel || kind == BranchKind::DelayedReg) c.slot = pick_slot();
      for (Machine* m : {&reference, &native}) {
        m->code(c.address, {c.opcode});
        if (c.slot) m->code(c.address + 2, {c.slot});
      }
      cases.push_back(c);
      at += 8;
    }
  }
  std::vector<uint32_t> addresses;
  for (const Case& c : cases) addresses.push_back(region_of(static_cast<int>(c.key)) | c.address);
  std::string error;
  ASSERT_TRUE(native.recompiler->pretranslate(addresses, error)) << error;

  int translated_keys = 0;
  Key last = Key::dbreak;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (bool long_slice : {false, true}) {
      run_case(cases[i], static_cast<int>(cases[i].key), long_slice);
      if (HasFatalFailure()) return;
    }
    if (cases[i].key != last && !template_for(cases[i].key).untranslatable) ++translated_keys;
    last = cases[i].key;
  }
  EXPECT_EQ(142, translated_keys);
  EXPECT_EQ(reference.bus.ram(), native.bus.ram());
}

}  // namespace
}  // namespace vx4k::test
