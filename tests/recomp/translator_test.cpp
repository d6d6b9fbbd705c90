// Discovery, module text, install, lookup, invalidation and the per-frame miss translation,
// each through the translator's own interfaces on the harness machine.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "recomp/prelude.h"
#include "recomp/templates.h"
#include "recomp_fixture.h"

namespace vx4k::test {
namespace {

constexpr uint16_t kNop = 0x0009;
constexpr uint16_t kRts = 0x000B;
constexpr uint16_t kRte = 0x002B;
constexpr uint16_t kSleep = 0x001B;

// Everything from the function `m` on: the part of a module that does not embed host addresses.
std::string body(const std::string& text) { return text.substr(text.find("void m(")); }

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes the process holds on the heap, compiled modules included (TinyCC allocates their code there).
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

class Translator : public ::testing::Test {
 protected:
  Translator() : m(true) {}
  sh3_recompiler& rec() { return *m.recompiler; }

  TranslationJob build(std::vector<uint32_t> requested) {
    TranslationJob job;
    rec().build_module(requested, job);
    return job;
  }

  void translate(std::vector<uint32_t> requested) {
    std::string error;
    ASSERT_TRUE(rec().pretranslate(requested, error)) << error;
  }

  Machine m;
};

TEST(Classify, BranchKindsAndDisplacements) {
  struct Row {
    uint16_t op;
    BranchKind kind;
    bool conditional, call;
    int32_t disp;
  };
  const Row rows[] = {
      {0x8901, BranchKind::CondBranch, false, false, 1},    // BT +1
      {0x8BFE, BranchKind::CondBranch, false, false, -2},   // BF -2
      {0x8D80, BranchKind::DelayedRel, true, false, -128},  // BT/S
      {0x8F7F, BranchKind::DelayedRel, true, false, 127},   // BF/S
      {0xA800, BranchKind::DelayedRel, false, false, -2048},
      {0xB7FF, BranchKind::DelayedRel, false, true, 2047},  // BSR
      {0x0123, BranchKind::DelayedReg, false, false, 0},    // BRAF
      {0x0103, BranchKind::DelayedReg, false, true, 0},     // BSRF
      {0x412B, BranchKind::DelayedReg, false, false, 0},    // JMP
      {0x410B, BranchKind::DelayedReg, false, true, 0},     // JSR
      {kRts, BranchKind::DelayedReg, false, false, 0},
      {kRte, BranchKind::Stop, false, false, 0},
      {0xC320, BranchKind::Stop, false, false, 0},  // TRAPA
      {kSleep, BranchKind::Stop, false, false, 0},
      {0x310C, BranchKind::Plain, false, false, 0},  // ADD
      {0x400E, BranchKind::Plain, false, false, 0},  // LDC Rm,SR
      {0xFFFF, BranchKind::Stop, false, false, 0},   // dbreak: erased ROM
      {0x0000, BranchKind::Stop, false, false, 0},   // ILLEGAL: zeroed RAM
  };
  for (const Row& r : rows) {
    const Classification c = classify(r.op);
    EXPECT_EQ(r.kind, c.kind) << std::hex << r.op;
    EXPECT_EQ(r.conditional, c.conditional) << std::hex << r.op;
    EXPECT_EQ(r.call, c.call) << std::hex << r.op;
    EXPECT_EQ(r.disp, c.disp) << std::hex << r.op;
  }
}

// A digest of (kind, conditional, call, displacement) for every opcode as discovery classified
// them before the branch columns moved into the key table, with ILLEGAL and dbreak since made stops.
TEST(Classify, PinnedForEveryOpcode) {
  uint64_t digest = 14695981039346656037ull;  // FNV-1a over the little-endian bytes
  auto mix = [&digest](uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      digest ^= (v >> (8 * i)) & 0xFF;
      digest *= 1099511628211ull;
    }
  };
  for (uint32_t op = 0; op < 65536; ++op) {
    const Classification c = classify(static_cast<uint16_t>(op));
    mix(static_cast<uint32_t>(c.kind));
    mix(c.conditional);
    mix(c.call);
    mix(static_cast<uint32_t>(c.disp));
  }
  EXPECT_EQ(digest, 0x5C09DC882AE24B25ull);
}

TEST(Templates, TableOrderAndTranslatableSet) {
  const auto& table = template_table();
  int translated = 0;
  for (int i = 0; i < kKeyCount; ++i) {
    EXPECT_EQ(template_keys()[i], table[i].key);
    if (i > 0) {
      EXPECT_LT(table[i - 1].key, table[i].key);
    }
    if (table[i].untranslatable) {
      EXPECT_TRUE(table[i].text.empty()) << table[i].key;
      continue;
    }
    ++translated;
    EXPECT_EQ('\n', table[i].text.front()) << table[i].key;
    for (uint32_t k = 0; k < table[i].operand_count; ++k) {
      if (table[i].operand_names[k] == "opcode") continue;
      EXPECT_NE(std::string_view::npos, table[i].text.find("@" + std::string(table[i].operand_names[k]) + "@"))
          << table[i].key << " ignores operand " << table[i].operand_names[k];
    }
  }
  EXPECT_EQ(142, translated);
  EXPECT_EQ("dbreak", table.back().key);
  EXPECT_EQ(1913u, module_prelude().size());
}

TEST_F(Translator, RequestsOutsideTheWindowsFindNothing) {
  m.code(0x0C001000, {kNop, kSleep});
  for (uint32_t a : {0x0C001001u, 0xFFFFFE90u, 0x04000000u, 0x0C800000u, 0x003FFFFEu, 0x0C7FFFFEu}) {
    TranslationJob job;
    EXPECT_FALSE(rec().build_module({a}, job)) << std::hex << a;
    EXPECT_TRUE(job.entries.empty());
  }
  int index = 0;
  EXPECT_EQ(nullptr, rec().lookup(0x0C001001, &index));
  EXPECT_EQ(nullptr, rec().lookup(0xFFFFFE90, &index));
  EXPECT_TRUE(rec().misses().empty());
}

TEST_F(Translator, RamWindowsTheMaskTestCannotTellApartAreRefused) {
  struct Case {
    uint32_t base, size;
  };
  for (const Case c : {Case{0x0C000000, 0x00600000}, Case{0x0C100000, 0x00800000}, Case{0x1FC00000, 0x00800000},
                       Case{0x0C000000, 0}}) {
    GuestMemory bad = m.memory();
    bad.ram_base = c.base;
    bad.ram_size = c.size;
    EXPECT_DEATH(sh3_recompiler(compile_module).attach(bad), "not a power-of-two window") << std::hex << c.base;
  }
}

TEST_F(Translator, BranchWithABranchInItsSlotIsLeftToTheInterpreter) {
  m.code(0x0C001000, {0xA002, kRts});  // BRA with RTS in its slot
  EXPECT_FALSE(build({0x0C001000}).entries.size());
  EXPECT_EQ(1, rec().status(0x0C001000));
  int index = 0;
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_TRUE(rec().misses().empty());
  // An instruction before it ends with the return form carrying its fall-through address.
  m.code(0x0C000FFE, {0x310C});
  const TranslationJob job = build({0x0C000FFE});
  ASSERT_EQ(1u, job.entries.size());
  EXPECT_NE(std::string::npos, job.source.find("S->pc = 0xC001000; S->m_ppc = 0xC000FFE; goto OUT;\n"));
}

TEST_F(Translator, RteModuleText) {
  m.code(0x0C001000, {kRte});
  const TranslationJob job = build({0x0C001000});
  ASSERT_EQ(1u, job.entries.size());
  EXPECT_EQ(0u, job.source.find(module_prelude()));
  const std::string save =
      "S->sr = (SR & ~SH_T) | TB; S->gbr = GBR; S->pr = PR; S->mach = MACH; S->macl = MACL; S->ea = EA; "
      "S->icount = IC;\n";
  const std::string load =
      "SR = S->sr; GBR = S->gbr; PR = S->pr; MACH = S->mach; MACL = S->macl; EA = S->ea; IC = S->icount; "
      "TB = SR & SH_T;\n";
  // An untranslatable instruction has the checked form only: the interpreter's handler, the
  // loop's tests, and on through the label table (RTE leaves its branch pending, so back to the loop).
  EXPECT_NE(std::string::npos, job.source.find("struct J_ { u32 a, b; void *l, *m; };\nvoid m("));
  EXPECT_EQ(
      "void m(void *D, struct S_ *S, int k)\n{\n"
      "u32 PCV, _ra, _rr, _wa, _wo, _wv, _pc, _op, _t, SR, TB, GBR, PR, MACH, MACL, EA;\nint IC, _hc = 0;\n"
      "struct J_ *_fill;\n"
      "static void *const T[] = {\n&&CC001000,\n};\n" +
          load +
          "goto *T[k];\n"
          "CC001000: _pc = 0xC001000; _op = 0x2B; goto STEP;\n"
          "STEP:\nS->pc = _pc + 2; S->m_ppc = _pc & AM;\n" +
          save + "rc_exec(D, _op);\n" + load +
          "if (S->m_test_irq) goto IRQ;\nif (--IC <= 0) goto OUT;\nif (C->exit_req) goto OUT;\ngoto DYN;\n"
          "IRQ:\nif (!S->m_delay) {\n" +
          save + "rc_irq(D);\n" + load +
          "}\nif (--IC <= 0) goto OUT;\n"
          "DYN:\nif (S->m_delay) goto OUT;\n_fill = 0;\nLOOKUP:\n{\nu32 a = S->pc, p = a & AM, i, e;\n"
          "if (p < 0x400000) i = p >> 1;\n"
          "else if (p - 0xC000000u < 0x800000u) i = (0x400000 + (p - 0xC000000)) >> 1;\n"
          "else goto OUT;\ne = C->dir[i];\n"
          "if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) {\n"
          "if (_fill) { _fill->b = _fill->a; _fill->m = _fill->l; _fill->a = a; _fill->l = T[C->ents[e].index]; }\n"
          "goto *T[C->ents[e].index];\n}\n}\n"
          "OUT:\n" +
          save + "}\n",
      body(job.source));
}

TEST_F(Translator, MemoryMacrosCarryTheBoardConstants) {
  m.code(0x0C001000, {kSleep});
  const std::string text = build({0x0C001000}).source;
  char ram[32], rom[32], map[32];
  std::snprintf(ram, sizeof ram, "0x%llXull",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m.bus.ram().data())));
  std::snprintf(rom, sizeof rom, "0x%llXull",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m.bus.rom().data())));
  std::snprintf(map, sizeof map, "0x%llXull",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(rec().code_map())));
  // A single read tests for RAM in line and leaves ROM and the board to a way out of line.
  const std::string reads =
      std::string(
          "#define NR(_a) (((_a) & 0x5F800000u) != 0xC000000u)\n"
          "#define NRI(_a) (((_a) & 0x5F800000u) != 0xC000000u || ((_a) & 0x7FFFF8u) == 0x7FFF00u)\n"
          "#define ROMQ(_a) ((_a) < 0xe0000000u && ((_a) & AM) < 0x400000u)\n"
          "#define MB(_a) (*(const u8 *)(((u8 *)") +
      ram + ") + (((_a) & 0x7FFFFFu) ^ 7)))\n#define OB(_a) (*(const u8 *)(((const u8 *)" + rom +
      ") + (((_a) & 0x1FFFFFFFu) ^ 7)))\n#define BRB(_p, _s, _a) IC += (_s); _ra = (_a); "
      "S->icount = IC, S->pc = (_p), _rr = rc_rb(D, _ra), IC = S->icount;\n";
  const std::string wl =
      std::string(
          "#define WL(_p, _s, _a, _v, _k) do { if (((_a) & 0x5F800000u) == 0xC000000u) { _wo = (_a) & "
          "0x7FFFFCu; *(u32 *)(((u8 *)") +
      ram + ") + (_wo ^ 4)) = (u32)(_v); if (*(const u16 *)(((const u8 *)" + map +
      ") + (_wo >> 1))) { IC += (_s); _ra = (_a); rc_codew(D, 0xC000000u + _wo, 4); goto _k; } } else { IC += (_s); "
      "_ra = (_a); S->icount = IC; S->pc = (_p); rc_wl(D, (_a), (_v)); IC = S->icount; goto _k; } } while (0)\n";
  EXPECT_EQ(module_prelude().size(), text.find(reads));
  EXPECT_NE(std::string::npos, text.find(wl));
  // Instructions with more than one access use the F forms, which set _hc instead; the I forms
  // test for the idle word.
  for (const char* name :
       {"#define RBF(_p, _s, _a) (_ra = (_a), ((_ra & 0x5F800000u) != 0xC000000u ?",
        "#define IRLF(_p, _s, _a) (_ra = (_a), ((_ra & 0x5F800000u) != 0xC000000u || (_ra & "
        "0x7FFFF8u) == 0x7FFF00u ?",
        "#define ML(_a)", "#define OW(_a)", "#define BRL(_p, _s, _a)", "#define WB(_p, _s, _a, _v, _k)",
        "#define WW(_p, _s, _a, _v, _k)", "#define WWF(_p, _s, _a, _v) do { _wv = (_v); _wa = (_a);",
        "if (!_hc) { IC += (_s); _hc = 1; } rc_codew(D, 0xC000000u + _wo, 4); }"})
    EXPECT_NE(std::string::npos, text.find(name)) << name;
}

TEST_F(Translator, FragmentSubstitutions) {
  m.code(0x0C001000, {0x6336, 0x412C, kNop, kNop, kSleep});  // MOV.L @R3+,R3; SHAD R2,R1; NOPs
  const std::string text = body(build({0x0C001000}).source);
  // Operands and the address after the instruction are constants, registers are locals, and the
  // memory macros learn the pc and how many instructions of the run are still to come. A read
  // finds RAM in line; ROM comes back after the read's statement, and after a board call the
  // rest of the instruction and the loop's tests run at its exit label and the next instruction
  // starts a run. EA stays set here: nothing after it sets EA before the run ends.
  EXPECT_NE(std::string::npos, text.find("LC001000:\n{\n\nEA = R3;\nif (NRI(R3)) goto F0;\n R3 = ML(R3);\nG0: ;\n"
                                         " if (0x3 != 0x3)\n R3 += 4;\n}\nLC001002:"));
  EXPECT_NE(std::string::npos, text.find("F0:\nif (ROMQ(R3)) {\n R3 = OL(R3);\ngoto G0;\n}\nBRL(0xC001002, 4, R3);\n"
                                         "K0:\n{\n R3 = _rr;\n if (0x3 != 0x3)\n R3 += 4;\n}\n"
                                         "if (S->m_test_irq) { S->pc = 0xC001002; S->m_ppc = 0xC001000; goto IRQ; }\n"
                                         "if (--IC <= 0) { S->pc = 0xC001002; S->m_ppc = 0xC001000; goto OUT; }\n"
                                         "if ((IC -= 3) > 0) goto LC001002; IC += 3; goto CC001002;\n"));
  EXPECT_NE(std::string::npos, text.find("\n u32 c; c = R2;\n if ((c & 0x80000000) == 0)\n R1 <<= c & 31;\n"));
  // NOPs are empty fragments, and nothing follows them in the fast form; the run ends before
  // the untranslated SLEEP.
  EXPECT_NE(std::string::npos, text.find("LC001004:\n{\n\n}\nLC001006:\n{\n\n}\ngoto CC001008;\n"));
  // Entered at its start, the run holds four instructions.
  EXPECT_NE(std::string::npos, text.find("HC001000: if (S->m_test_irq) goto CC001000;\nif ((IC -= 4) > 0) goto "
                                         "LC001000; IC += 4; goto CC001000;\n"));
  EXPECT_NE(std::string::npos, text.find("CC001004: _pc = 0xC001004; _op = 0x9; goto STEP;\n"));
}

TEST_F(Translator, SizeLimitHoldsWithinAWalk) {
  std::vector<uint32_t> requested;
  for (uint32_t i = 0; i < 9000; ++i) {
    const uint32_t a = 0x0C100000u + i * 8;
    m.code(a, {kNop, kNop, kSleep});
    requested.push_back(a);
  }
  const TranslationJob job = build(requested);
  EXPECT_EQ(sh3_recompiler::kEntryLimit, job.entries.size());
  EXPECT_EQ(requested.back() + 4, job.entries.back().vaddr);  // the work list is taken from its end
  EXPECT_LT(requested.front(), job.entries.front().vaddr);

  // One straight run longer than a module: the module stops at the limit and its last
  // instruction hands the fall-through back to the loop.
  const uint32_t run = 0x0C400000u;
  for (uint32_t a = run; a < run + 2 * 30000; a += 2) m.code(a, {kNop});
  const TranslationJob straight = build({run});
  ASSERT_EQ(sh3_recompiler::kEntryLimit, straight.entries.size());
  const uint32_t last = run + 2 * (sh3_recompiler::kEntryLimit - 1);
  char tail[96];
  std::snprintf(tail, sizeof tail, "S->pc = 0x%X; S->m_ppc = 0x%X; goto OUT;\n", last + 2, last);
  EXPECT_NE(std::string::npos, straight.source.find(tail));
}

// Code followed by memory that holds no code: a call whose return point is zeroed RAM, and ROM
// whose erased tail reads as 0xFFFF. Zero and 0xFFFF can only raise an exception on the chip, so a
// walk ends at the first of them instead of running through the padding.
TEST_F(Translator, WalksEndAtPadding) {
  struct Case {
    const char* name;
    uint32_t at;
    uint8_t fill;
  };
  const Case cases[] = {{"zeroed RAM", 0x8C200000u, 0x00}, {"erased ROM", 0x80200000u, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t p = c.at & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < 0x40000; ++i) m.bus.poke8(p + 0x100 + i, c.fill);
    m.code(p + 0x100 + 0x40000, {kSleep});
    // A call to a routine that never returns, placed just before the padding.
    m.code(p, {0xAFFE, kNop});         // BRA to itself
    m.code(p + 0xFC, {0xBF80, kNop});  // BSR to `at`; its return point is the padding
    const TranslationJob job = build({c.at + 0xFC});
    EXPECT_LE(job.entries.size(), 4u);
    EXPECT_LT(job.source.size(), 16384u);
  }
}

// The zero word ends a block but still runs as the interpreter runs it.
TEST(Padding, ZeroWordsRunAsInterpreted) {
  Machine reference(false);
  Machine native(true);
  for (Machine* mm : {&reference, &native}) {
    mm->code(0x0C300000u, {0x7101, 0x0000, 0x7102, 0x0000, 0x0000, 0x7104, kSleep});
    mm->s().pc = 0x8C300000u;
  }
  std::string error;
  ASSERT_TRUE(native.recompiler->pretranslate({0x8C300000u}, error)) << error;
  for (int frame = 0; frame < 3; ++frame) {
    for (Machine* mm : {&reference, &native}) mm->run(5, 5);
    EXPECT_EQ(0, std::memcmp(&reference.s(), &native.s(), sizeof(S_))) << frame;
  }
  EXPECT_EQ(7u, native.s().r[1]);
  EXPECT_GT(native.cpu.native_entries(), 0u);
}

TEST_F(Translator, LookupQueuesEachMissOnce) {
  m.code(0x0C001000, {kNop, kSleep});
  int index = -1;
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(std::vector<uint32_t>{0x0C001000}, rec().misses());
  EXPECT_EQ(2, rec().status(0x0C001000));
  std::string error;
  ASSERT_TRUE(rec().translate_misses(error));
  EXPECT_NE(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(0, index);
  EXPECT_NE(nullptr, rec().lookup(0x0C001002, &index));
  EXPECT_EQ(1, index);
}

TEST_F(Translator, AnAddressIsQueuedOnceTheLoopHasComeToItOftenEnough) {
  rec().set_hot_threshold(sh3_recompiler::kHotThreshold);
  m.code(0x0C001000, {kNop, kSleep});
  int index = -1;
  for (int arrival = 1; arrival < sh3_recompiler::kHotThreshold; ++arrival)
    EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_TRUE(rec().misses().empty());
  EXPECT_EQ(0, rec().status(0x0C001000));
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(std::vector<uint32_t>{0x0C001000}, rec().misses());
  EXPECT_EQ(2, rec().status(0x0C001000));
}

TEST_F(Translator, EachAliasHasItsOwnEntry) {
  m.bus.poke8(0x1000, 0x00);
  m.bus.poke8(0x1001, 0x1B);  // SLEEP in ROM
  translate({0xA0001000});
  int index = 0;
  EXPECT_NE(nullptr, rec().lookup(0xA0001000, &index));
  EXPECT_EQ(nullptr, rec().lookup(0x80001000, &index));
  EXPECT_EQ(std::vector<uint32_t>{0x80001000}, rec().misses());
  std::string error;
  ASSERT_TRUE(rec().translate_misses(error));
  EXPECT_NE(nullptr, rec().lookup(0x80001000, &index));
  EXPECT_NE(nullptr, rec().lookup(0xA0001000, &index));  // still reachable through the alias chain
  EXPECT_TRUE(rec().misses().empty());

  m.bus.poke8(0x0000, 0x00);
  m.bus.poke8(0x0001, 0x1B);
  const TranslationJob job = build({0x00000000, 0xA0000000});
  ASSERT_EQ(2u, job.entries.size());
  EXPECT_NE(std::string::npos, job.source.find("&&C0,\n&&CA0000000,\n"));
}

// A routine entered through its P1 and its P2 address in turn, frame after frame (a game that
// calls it both cached and uncached). Each alias is translated once and stays reachable.
TEST_F(Translator, AliasesAreTranslatedOnceAndStayReachable) {
  m.code(0x0C001000, {0x7101, 0xAFFD, kNop});  // loop: ADD #1,R1; BRA loop; NOP
  const uint32_t aliases[] = {0x8C001000u, 0xAC001000u};
  std::size_t heap_settled = 0;
  for (int frame = 0; frame < 2000; ++frame) {
    m.s().pc = aliases[frame % 2];
    m.s().m_delay = 0;
    m.s().icount = 50;
    m.cpu.execute();
    std::string error;
    ASSERT_TRUE(rec().translate_misses(error)) << error;
    if (frame == 99) heap_settled = heap_in_use();
  }
  EXPECT_EQ(2u, rec().counters().modules_installed);
  EXPECT_EQ(2u, rec().counters().modules_built);
  for (uint32_t offset : {0x1000u, 0x1002u, 0x1004u}) EXPECT_EQ(2, rec().code_map()[offset / 2]) << offset;
  EXPECT_LT(heap_in_use(), heap_settled + 64 * 1024);
  EXPECT_EQ(2u, rec().footprint().modules);
  int index = -1;
  for (uint32_t alias : aliases) {
    EXPECT_NE(nullptr, rec().lookup(alias + 2, &index)) << std::hex << alias;
    EXPECT_EQ(1, index);
  }

  // Both aliases die with the code they were made from.
  rec().note_code_write(0x0C001002, 2);
  EXPECT_EQ(2u, rec().counters().invalidations);
  for (uint32_t offset : {0x1000u, 0x1002u, 0x1004u}) EXPECT_EQ(0, rec().code_map()[offset / 2]) << offset;
  for (uint32_t alias : aliases) EXPECT_EQ(nullptr, rec().lookup(alias, &index));
}

// A routine rewritten in place and run again, round after round (a game that loads overlays into
// the same RAM): each rewrite kills the module and a new one is translated. Dead modules are freed
// and their records reused, so nothing the translator holds grows.
TEST_F(Translator, RetranslationKeepsMemoryFlat) {
  constexpr uint32_t kAt = 0x0C002000u;
  m.code(kAt, {0x7101, 0xAFFD, kNop});
  sh3_recompiler::Footprint settled;
  std::size_t heap_settled = 0;
  for (int round = 0; round < 2000; ++round) {
    m.s().pc = 0x80000000u | kAt;
    m.s().m_delay = 0;
    m.s().icount = 50;
    m.cpu.execute();
    std::string error;
    ASSERT_TRUE(rec().translate_misses(error)) << error;
    m.code(kAt + 2, {0xAFFD});  // the same opcode stored again still kills the module
    rec().note_code_write(kAt + 2, 2);
    if (round == 99) {
      settled = rec().footprint();
      heap_settled = heap_in_use();
    }
  }
  EXPECT_EQ(2000u, rec().counters().modules_installed);
  EXPECT_EQ(2000u, rec().counters().invalidations);
  const sh3_recompiler::Footprint now = rec().footprint();
  EXPECT_LE(now.modules, 1u);
  EXPECT_EQ(settled.entry_records, now.entry_records);
  EXPECT_EQ(settled.module_records, now.module_records);
  EXPECT_EQ(settled.table_bytes, now.table_bytes);
  EXPECT_LT(heap_in_use(), heap_settled + 64 * 1024);
  for (uint32_t offset : {0x2000u, 0x2002u, 0x2004u}) EXPECT_EQ(0, rec().code_map()[offset / 2]) << offset;
}

TEST_F(Translator, StaleInstallIsDiscarded) {
  m.code(0x0C001000, {0x7101, kSleep});
  TranslationJob job = build({0x0C001000});
  compile_module(job);
  ASSERT_EQ("", job.error);
  m.code(0x0C001000, {0x7102});
  EXPECT_FALSE(rec().install(job));
  EXPECT_EQ(1u, rec().counters().modules_discarded);
  int index = 0;
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(std::vector<uint32_t>{0x0C001000}, rec().misses());
}

TEST_F(Translator, FastPathsBypassTheBoardExceptForTheIdleWord) {
  // The idle word read with pc at kIdlePc, at kIdlePc + 2 and past it, then a plain RAM read,
  // a RAM store and a P2 store: MOV.L @R1,R0 (x3); MOV.L @R2,R0; MOV.L R0,@R2; MOV.L R0,@R3; SLEEP
  m.code(0x0C001000, {0x6012, 0x6012, 0x6012, 0x6022, 0x2202, 0x2302, kSleep});
  translate({0x8C001000});
  m.s().pc = 0x8C001000;
  m.s().r[1] = 0x8C000000u | kIdleAddress;
  m.s().r[2] = 0x8C200000u;
  m.s().r[3] = 0xA0000100u;
  m.bus.logging = true;
  m.run(20);
  ASSERT_EQ(3u, m.bus.log.size());
  for (int i : {0, 1}) {
    EXPECT_EQ('r', m.bus.log[i].kind);
    EXPECT_EQ(kIdleAddress, m.bus.log[i].address);
  }
  EXPECT_EQ('w', m.bus.log[2].kind);
  EXPECT_EQ(0x00000100u, m.bus.log[2].address);
  EXPECT_EQ(0u, m.cpu.interp_steps());
}

TEST_F(Translator, TrapaReturnsToTheLoopAtTheVector) {
  m.code(0x0C001000, {0x7101, 0xC320, kNop});
  m.code(0x0C002100, {kSleep});
  translate({0x8C001000});
  m.s().pc = 0x8C001000;
  m.s().vbr = 0x8C002000;
  m.s().icount = 2;
  m.cpu.execute();
  EXPECT_EQ(0x8C002100u, m.s().pc);
  EXPECT_EQ(0x0C001002u, m.s().m_ppc);
  EXPECT_EQ(0u, m.cpu.interp_steps());
  EXPECT_EQ(0x80u, m.cpu.onchip_upper()[Sh3Cpu::kUpperTra]);
}

// A routine that rewrites an instruction ahead of itself: MOV.L the target's address and the
// new opcode, store it, then run the rewritten MOV #imm,R0 and ADD R0,R3.
constexpr uint32_t kRewriterAt = 0x8C002000u;
void load_rewriter(Machine& m) {
  m.code(kRewriterAt, {0xD103, 0x9207, 0x2121, kNop, 0xE011, 0x330C, kSleep, kNop, 0x8C00, 0x2008, 0xE055});
  m.s().pc = kRewriterAt;
}

class SelfModifying : public ::testing::Test {
 protected:
  static constexpr uint32_t kAt = kRewriterAt;
  SelfModifying() : reference(false), native(true) {
    for (Machine* mm : {&reference, &native}) load_rewriter(*mm);
  }
  void run_both() {
    for (Machine* mm : {&reference, &native}) {
      mm->s().pc = kAt;
      mm->s().icount = 7;
      mm->cpu.execute();
    }
    EXPECT_EQ(0, std::memcmp(&reference.s(), &native.s(), sizeof(S_)));
    EXPECT_EQ(reference.bus.ram(), native.bus.ram());
  }
  Machine reference;
  Machine native;
};

TEST_F(SelfModifying, WriteCompletesAndTheRestRunsInterpreted) {
  std::string error;
  ASSERT_TRUE(native.recompiler->pretranslate({kAt}, error));
  run_both();
  EXPECT_EQ(0x55u, native.s().r[0]);
  EXPECT_EQ(1u, native.recompiler->counters().invalidations);
  EXPECT_EQ(4u, native.cpu.interp_steps());  // NOP, MOV #imm, ADD, SLEEP after the store
  EXPECT_EQ(0x8C002006u, native.recompiler->misses().front());

  // Retranslated at the next upkeep; storing the same opcode again still invalidates.
  ASSERT_TRUE(native.recompiler->translate_misses(error));
  EXPECT_EQ(2u, native.recompiler->counters().modules_installed);
  const uint64_t interpreted = native.cpu.interp_steps();
  run_both();
  EXPECT_EQ(2u, native.recompiler->counters().invalidations);
  EXPECT_EQ(0x55u, native.s().r[0]);
  EXPECT_GT(native.cpu.interp_steps(), interpreted);
}

// Two boards in one process, each with its own translator and the same code at the same
// address: a store from one board's native code drops that board's module and no other.
TEST(TwoTranslators, CodeWritesReachOnlyTheirOwnTranslator) {
  Machine first(true);
  Machine second(true);
  std::string error;
  for (Machine* mm : {&first, &second}) {
    load_rewriter(*mm);
    ASSERT_TRUE(mm->recompiler->pretranslate({kRewriterAt}, error)) << error;
  }
  first.s().icount = 7;
  first.cpu.execute();
  EXPECT_EQ(0x55u, first.s().r[0]);
  EXPECT_EQ(1u, first.recompiler->counters().invalidations);
  EXPECT_EQ(0u, second.recompiler->counters().invalidations);
  int index = 0;
  EXPECT_EQ(nullptr, first.recompiler->lookup(kRewriterAt, &index));
  EXPECT_NE(nullptr, second.recompiler->lookup(kRewriterAt, &index));

  second.s().icount = 7;
  second.cpu.execute();
  EXPECT_EQ(0x55u, second.s().r[0]);
  EXPECT_EQ(1u, second.recompiler->counters().invalidations);
  EXPECT_EQ(1u, first.recompiler->counters().invalidations);
}

TEST_F(Translator, CodeWritesFromTheBoardInvalidate) {
  m.code(0x0C001000, {kNop, kNop, kNop, kSleep});
  translate({0x0C001000});
  EXPECT_EQ(1, rec().code_map()[0x1006 / 2]);
  rec().note_code_write(0x0C000FF8, 8);  // a 64-bit store ending just before the code
  EXPECT_EQ(0u, rec().counters().invalidations);
  rec().note_code_write(0x8C001000, 8);  // one covering it
  EXPECT_EQ(1u, rec().counters().invalidations);
  EXPECT_EQ(0, rec().code_map()[0x1006 / 2]);
  int index = 0;
  EXPECT_EQ(nullptr, rec().lookup(0x0C001004, &index));
  EXPECT_EQ(0, rec().status(0x0C001006));
}

TEST_F(Translator, VerifyAllAfterALoad) {
  m.code(0x0C001000, {kNop, kSleep});
  m.bus.poke8(0x2000, 0x00);
  m.bus.poke8(0x2001, 0x1B);
  translate({0x0C001000});
  translate({0x80002000});
  m.code(0x0C001000, {0x7101});  // as a loaded state would leave RAM
  rec().verify_all();
  EXPECT_EQ(1u, rec().counters().invalidations);
  int index = 0;
  EXPECT_NE(nullptr, rec().lookup(0x80002000, &index));
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  EXPECT_EQ(std::vector<uint32_t>{0x0C001000}, rec().misses());
}

TEST_F(Translator, DebugLineListsAtMostEightAddresses) {
  setenv("VX4K_RECOMP_DEBUG", "1", 1);
  for (int count : {3, 20}) {
    const uint32_t base = 0x0C100000u + 0x1000u * count;
    int index = 0;
    for (int i = 0; i < count; ++i) {
      m.code(base + 16 * i, {kSleep});
      rec().lookup(base + 16 * i, &index);
    }
    ::testing::internal::CaptureStderr();
    std::string error;
    ASSERT_TRUE(rec().translate_misses(error));
    const std::string line = ::testing::internal::GetCapturedStderr();
    std::string expected = "translate " + std::to_string(count) + " misses:";
    for (int i = 0; i < std::min(count, 8); ++i) {
      char hex[16];
      std::snprintf(hex, sizeof hex, " %08X", base + 16 * i);
      expected += hex;
    }
    EXPECT_EQ(expected + "\n", line);
  }
  unsetenv("VX4K_RECOMP_DEBUG");
}

TEST_F(Translator, DumpFilesAreNumberedByInstalledAndBuiltModules) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vx4k_dump_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  setenv("VX4K_RECOMP_DUMP", dir.c_str(), 1);
  m.code(0x0C001000, {kSleep});
  m.code(0x0C002000, {kSleep});
  translate({0x0C001000});
  const TranslationJob second = build({0x0C002000});
  EXPECT_EQ(0u, read_file((dir / "module0.c").string()).find(module_prelude()));
  EXPECT_EQ(second.source, read_file((dir / "module2.c").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "module1.c"));
  setenv("VX4K_RECOMP_DUMP", (dir / "missing").c_str(), 1);
  EXPECT_FALSE(build({0x0C002000}).source.empty());
  unsetenv("VX4K_RECOMP_DUMP");
  std::filesystem::remove_all(dir);
}

TEST_F(Translator, MissesBeyondTheBatchWaitForTheNextFrame) {
  int index = 0;
  for (uint32_t i = 0; i < 2500; ++i) {
    m.code(0x0C100000u + 4 * i, {kSleep});
    rec().lookup(0x0C100000u + 4 * i, &index);
  }
  std::string error;
  ASSERT_TRUE(rec().translate_misses(error));
  EXPECT_EQ(500u, rec().misses().size());
  EXPECT_EQ(0x0C100000u + 4 * 2000, rec().misses().front());
  EXPECT_EQ(2000u, rec().counters().entries_installed);
}

TEST_F(Translator, WorkerThreadInstallsInALaterFrame) {
  rec().set_threaded(true);
  m.code(0x0C001000, {kNop, kSleep});
  int index = 0;
  rec().lookup(0x0C001000, &index);
  std::string error;
  ASSERT_TRUE(rec().translate_misses(error));
  EXPECT_TRUE(rec().job_pending());
  EXPECT_EQ(nullptr, rec().lookup(0x0C001000, &index));
  while (rec().job_pending()) {
    ASSERT_TRUE(rec().translate_misses(error));
    usleep(1000);
  }
  EXPECT_NE(nullptr, rec().lookup(0x0C001000, &index));
}

// Holds the worker's compile until the test lets it go.
std::atomic<bool> compile_released{false};
void compile_when_released(TranslationJob& job) {
  while (!compile_released.load()) usleep(1000);
  compile_module(job);
}

// The frame that takes a batch only walks the code; the module text is written on the worker,
// before the compile, and counted when the job is collected. The text is made from the opcodes
// the walk saw, so code changed meanwhile is still caught when the module is installed.
TEST(Worker, FrameOnlyWalksAndTheInstallChecksTheCodeOfNow) {
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "code changed while compiling" : "code unchanged");
    compile_released = false;
    Machine m(true, compile_when_released);
    sh3_recompiler& rec = *m.recompiler;
    rec.set_threaded(true);
    m.code(0x0C001000, {kNop, kSleep});
    int index = 0;
    rec.lookup(0x0C001000, &index);
    std::string error;
    ASSERT_TRUE(rec.translate_misses(error));
    ASSERT_TRUE(rec.job_pending());
    EXPECT_EQ(0u, rec.counters().source_bytes);
    if (changed) m.code(0x0C001000, {kRts});
    compile_released = true;
    while (rec.job_pending()) {
      ASSERT_TRUE(rec.translate_misses(error)) << error;
      usleep(1000);
    }
    EXPECT_GT(rec.counters().source_bytes, 0u);
    EXPECT_EQ(changed ? 1u : 0u, rec.counters().modules_discarded);
    EXPECT_EQ(changed, rec.lookup(0x0C001000, &index) == nullptr);
  }
}

// The board's upkeep after each frame: a failed translation removes the hook for good.
void run_like_the_board(Machine& m, std::string& failure) {
  for (int frame = 0; frame < 20000 && !m.bus.exited; ++frame) {
    m.s().icount = 20000;
    m.cpu.execute();
    if (m.recompiler && failure.empty() && !m.recompiler->translate_misses(failure))
      m.cpu.set_lookup_hook(LookupHook{});
  }
}

// Compiles the first module as it is and damages every later text: hundreds of messages, then
// a syntax error.
void damage_later_texts(TranslationJob& job) {
  static int calls = 0;
  if (calls++ > 0) {
    for (int i = 0; i < 300; ++i) job.source += "#warning filler message to fill the collector\n";
    job.source += "this is not C;\n";
  }
  compile_module(job);
}

TEST(Fallback, BrokenTextStopsTranslationWithoutStateLoss) {
  const std::vector<uint8_t> image = read_sh_image(KERNELS_IMAGE);
  Machine reference(false);
  Machine native(true, damage_later_texts);
  for (Machine* mm : {&reference, &native}) mm->start_kernel(image, kKernelCrc32, 4);
  std::string failure;
  ASSERT_TRUE(native.recompiler->pretranslate({0x8C000000u}, failure)) << failure;
  std::string none;
  run_like_the_board(reference, none);
  run_like_the_board(native, failure);
  ASSERT_TRUE(native.bus.exited);
  EXPECT_EQ(0u, failure.find("TinyCC: "));
  EXPECT_NE(std::string::npos, failure.find("filler"));
  EXPECT_LT(failure.size(), 2000u + 200u);
  EXPECT_GT(failure.size(), 1800u);
  EXPECT_EQ(reference.bus.exit_code, native.bus.exit_code);
  EXPECT_EQ(0, std::memcmp(&reference.s(), &native.s(), sizeof(S_)));
  EXPECT_EQ(reference.bus.ram(), native.bus.ram());
  EXPECT_GT(native.cpu.native_entries(), 0u);
  EXPECT_GT(native.cpu.interp_cycles(), native.cpu.native_cycles());
}

void break_syntax(TranslationJob& job) {
  job.source += "this is not C;\n";
  compile_module(job);
}

void rename_entry(TranslationJob& job) {
  job.source.replace(job.source.find("void m(void *D"), 6, "void n");
  compile_module(job);
}

TEST(CompileErrors, PretranslateReportsTheCompilerText) {
  struct Row {
    CompileFunction compile;
    std::string expected_start;
    bool whole;
  };
  const Row rows[] = {{break_syntax, "TinyCC: <string>:", false}, {rename_entry, "TinyCC: no entry symbol", true}};
  for (const Row& row : rows) {
    Machine m(true, row.compile);
    m.code(0x0C001000, {kNop, kSleep});
    std::string error;
    EXPECT_FALSE(m.recompiler->pretranslate({0x0C001000}, error));
    if (row.whole) {
      EXPECT_EQ(row.expected_start, error);
    } else {
      EXPECT_EQ(0u, error.find(row.expected_start)) << error;
    }
    EXPECT_EQ(0u, m.recompiler->counters().modules_installed);
    int index = 0;
    EXPECT_EQ(nullptr, m.recompiler->lookup(0x0C001000, &index));
  }
}

TEST(StatusTexts, NativeShareAndReports) {
  EXPECT_EQ("SH-3 native 75.00% (12 insns)", native_status_text(true, 3, 1, 12));
  EXPECT_EQ("SH-3 native 0.00% (0 insns)", native_status_text(true, 0, 0, 0));
  EXPECT_EQ("SH-3: interpreter", native_status_text(false, 3, 1, 12));
  EXPECT_EQ("SH-3 recompiler stopped (TinyCC: x); continuing on the interpreter", recompiler_stopped_text("TinyCC: x"));
  EXPECT_EQ("SH-3 recompiler off (TinyCC could not start); using the interpreter",
            recompiler_off_text("TinyCC could not start"));
}

}  // namespace
}  // namespace vx4k::test
