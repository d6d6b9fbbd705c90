// Instruction semantics and cycle charges, case by case.
#include <cstring>
#include <string>

#include "tests/cpu/cpu_fixture.h"

namespace vx4k::test {
namespace {

// Opcode with n = 1 and m = 2 placed into a two-register encoding.
constexpr uint16_t nm(uint16_t base) { return static_cast<uint16_t>(base | (1 << 8) | (2 << 4)); }

// The inputs rn and rm go into r1 and r2, the registers nm() encodes. Compare and test keys leave
// Rn alone, so their rn_out repeats rn and the result shows in t_out.
struct TwoRegCase {
  const char* name;
  uint16_t op;
  uint32_t rn, rm;
  bool t_in;
  uint32_t rn_out;
  bool t_out;
};

// T is left as given by keys that do not touch it, so t_out == t_in there.
const TwoRegCase kTwoRegCases[] = {
    {"ADD", nm(0x300C), 5, 7, false, 12, false},
    {"ADDC carry in wraps to zero", nm(0x300E), 0xFFFFFFFF, 0, true, 0, true},
    {"ADDC without carry", nm(0x300E), 1, 2, false, 3, false},
    {"ADDC carry out of the add", nm(0x300E), 0x80000000, 0x80000000, false, 0, true},
    {"ADDC carry in plus carry out", nm(0x300E), 0xFFFFFFFF, 0xFFFFFFFF, true, 0xFFFFFFFF, true},
    {"ADDV positive overflow", nm(0x300F), 0x7FFFFFFF, 1, false, 0x80000000, true},
    {"ADDV negative overflow", nm(0x300F), 0x80000000, 0x80000000, false, 0, true},
    {"ADDV mixed signs never overflow", nm(0x300F), 0x7FFFFFFF, 0x80000000, true, 0xFFFFFFFF, false},
    {"ADDV no overflow", nm(0x300F), 1, 1, true, 2, false},
    {"SUB", nm(0x3008), 5, 7, true, 0xFFFFFFFE, true},
    {"SUBC borrow out", nm(0x300A), 0, 1, false, 0xFFFFFFFF, true},
    {"SUBC borrow in only", nm(0x300A), 0, 0, true, 0xFFFFFFFF, true},
    {"SUBC no borrow", nm(0x300A), 5, 3, true, 1, false},
    {"SUBV negative minus positive overflows", nm(0x300B), 0x80000000, 1, false, 0x7FFFFFFF, true},
    {"SUBV positive minus negative overflows", nm(0x300B), 0x7FFFFFFF, 0xFFFFFFFF, false, 0x80000000, true},
    {"SUBV no overflow", nm(0x300B), 5, 3, true, 2, false},
    {"NEG", nm(0x600B), 0, 5, true, 0xFFFFFFFB, true},
    {"NEGC zero with borrow", nm(0x600A), 0, 0, true, 0xFFFFFFFF, true},
    {"NEGC zero without borrow", nm(0x600A), 0, 0, false, 0, false},
    {"NEGC non-zero", nm(0x600A), 0, 1, false, 0xFFFFFFFF, true},
    {"AND", nm(0x2009), 0xF0F0, 0xFF00, false, 0xF000, false},
    {"OR", nm(0x200B), 0xF0F0, 0xFF00, false, 0xFFF0, false},
    {"XOR", nm(0x200A), 0xF0F0, 0xFF00, false, 0x0FF0, false},
    {"NOT", nm(0x6007), 0, 0x0F0F0F0F, false, 0xF0F0F0F0, false},
    {"TST zero", nm(0x2008), 0xF0, 0x0F, false, 0xF0, true},
    {"TST non-zero", nm(0x2008), 0xF0, 0x1F, true, 0xF0, false},
    {"XTRCT", nm(0x200D), 0x12345678, 0x9ABCDEF0, false, 0xDEF01234, false},
    {"SWAPB", nm(0x6008), 0, 0x12345678, false, 0x12347856, false},
    {"SWAPW", nm(0x6009), 0, 0x12345678, false, 0x56781234, false},
    {"EXTSB", nm(0x600E), 0, 0x12345680, false, 0xFFFFFF80, false},
    {"EXTSW", nm(0x600F), 0, 0x12348000, false, 0xFFFF8000, false},
    {"EXTUB", nm(0x600C), 0, 0x123456F0, false, 0xF0, false},
    {"EXTUW", nm(0x600D), 0, 0x1234F000, false, 0xF000, false},
    {"MOV", nm(0x6003), 0, 42, false, 42, false},
    {"CMPEQ", nm(0x3000), 3, 3, false, 3, true},
    {"CMPHS unsigned", nm(0x3002), 0xFFFFFFFF, 1, false, 0xFFFFFFFF, true},
    {"CMPGE signed", nm(0x3003), 0xFFFFFFFF, 1, true, 0xFFFFFFFF, false},
    {"CMPHI equal is not higher", nm(0x3006), 7, 7, true, 7, false},
    {"CMPGT signed", nm(0x3007), 1, 0xFFFFFFFF, false, 1, true},
    {"CMPSTR second byte matches", nm(0x200C), 0x12345678, 0x00340000, false, 0x12345678, true},
    {"CMPSTR no byte matches", nm(0x200C), 0x12345678, 0x87654321, true, 0x12345678, false},
    {"CMPSTR low byte matches", nm(0x200C), 0x12345678, 0xFFFFFF78, false, 0x12345678, true},
    {"SHAD left", nm(0x400C), 1, 4, false, 16, false},
    {"SHAD count taken modulo 32", nm(0x400C), 1, 33, false, 2, false},
    {"SHAD right by one", nm(0x400C), 0x80000000, 0xFFFFFFFF, false, 0xC0000000, false},
    {"SHAD by -32 negative", nm(0x400C), 0x80000000, 0xFFFFFFE0, false, 0xFFFFFFFF, false},
    {"SHAD by -32 positive", nm(0x400C), 0x7FFFFFFF, 0xFFFFFFE0, false, 0, false},
    {"SHLD right by one", nm(0x400D), 0x80000000, 0xFFFFFFFF, false, 0x40000000, false},
    {"SHLD by -32", nm(0x400D), 0x80000000, 0xFFFFFFE0, false, 0, false},
    {"SHLD by -31", nm(0x400D), 0x80000000, 0xFFFFFFE1, false, 1, false},
    {"SHLD left", nm(0x400D), 0x80000001, 31, false, 0x80000000, false},
    {"DIV0S", nm(0x2007), 0x80000000, 1, false, 0x80000000, true},
};

using InsnTable = CpuFixture;

// All rows must cost one cycle and move pc by one instruction. The shift rows probe the edge of
// the count: Rm = 0xFFFFFFE0 has zero in its low five bits but is negative, so it shifts right by
// 32, and SHAD turns 0x80000000 into 0xFFFFFFFF while SHLD turns it into 0. With 0xFFFFFFE1 SHLD
// shifts right by 31 and leaves 1.
TEST_F(InsnTable, TwoRegisterKeys) {
  for (const TwoRegCase& c : kTwoRegCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + insn(c.op));
    code({c.op});
    s().pc = kCode;
    // Rewrites SR as a whole, so T is as the row wants it and no Q, M or S bit from an earlier row
    // survives.
    s().sr = SH_MD | (c.t_in ? SH_T : 0);
    s().r[1] = c.rn;
    s().r[2] = c.rm;
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(s().r[1], c.rn_out);
    EXPECT_EQ(t(), c.t_out);
    EXPECT_EQ(s().pc, kCode + 2);
  }
}

struct OneRegCase {
  const char* name;
  uint16_t op;  // n = 1
  uint32_t rn;
  bool t_in;
  uint32_t rn_out;
  bool t_out;
};

// T is the bit shifted out for the one-bit shifts and rotates, and the rotates through carry also
// feed the old T in: ROTCR of 1 with T set gives 0x80000000 and T set again. The shifts by 2, 8
// and 16 drop bits without touching T, as SHLL2 of 0xC0000001 shows. DT of 0 wraps to 0xFFFFFFFF
// and clears T, since just a result of zero sets it.
const OneRegCase kOneRegCases[] = {
    {"SHLL", 0x4100, 0x80000001, false, 2, true},
    {"SHAL", 0x4120, 0x40000000, true, 0x80000000, false},
    {"SHLR", 0x4101, 0x80000001, false, 0x40000000, true},
    {"SHAR", 0x4121, 0x80000002, true, 0xC0000001, false},
    {"ROTL", 0x4104, 0x80000001, false, 3, true},
    {"ROTR", 0x4105, 0x80000001, false, 0xC0000000, true},
    {"ROTCL", 0x4124, 0x80000000, true, 1, true},
    {"ROTCR", 0x4125, 1, true, 0x80000000, true},
    {"ROTCR clear T", 0x4125, 2, false, 1, false},
    {"SHLL2", 0x4108, 0xC0000001, false, 4, false},
    {"SHLL8", 0x4118, 0x12345678, true, 0x34567800, true},
    {"SHLL16", 0x4128, 0x12345678, false, 0x56780000, false},
    {"SHLR2", 0x4109, 0x80000003, false, 0x20000000, false},
    {"SHLR8", 0x4119, 0x12345678, false, 0x00123456, false},
    {"SHLR16", 0x4129, 0x12345678, false, 0x00001234, false},
    {"SHLL ignores bits 6 and 7", 0x41C0, 0x80000000, false, 0, true},
    {"DT to zero", 0x4110, 1, false, 0, true},
    {"DT non-zero", 0x4110, 0, true, 0xFFFFFFFF, false},
    {"CMPPZ zero", 0x4111, 0, false, 0, true},
    {"CMPPZ negative", 0x4111, 0x80000000, true, 0x80000000, false},
    {"CMPPL zero", 0x4115, 0, true, 0, false},
    {"MOVT", 0x0129, 7, true, 1, true},
};

TEST_F(InsnTable, OneRegisterKeys) {
  for (const OneRegCase& c : kOneRegCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + insn(c.op));
    code({c.op});
    s().pc = kCode;
    // MOVT and the rotates through carry read T, so it has to be set before the step and not just
    // compared afterwards.
    s().sr = SH_MD | (c.t_in ? SH_T : 0);
    s().r[1] = c.rn;
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(s().r[1], c.rn_out);
    EXPECT_EQ(t(), c.t_out);
  }
}

struct MultiplyCase {
  const char* name;
  uint16_t op;
  uint32_t rn, rm;
  uint32_t mach, macl;  // expected (MACH starts at 0xAAAAAAAA to show what is left alone)
  int cycles;
};

// The 16-bit forms look at the low halves alone: 0x1234FFFF times 2 is -1 * 2 = 0xFFFFFFFE for
// MULS and 65535 * 2 = 0x0001FFFE for MULU. MULL keeps the low word of 0x100010000 and leaves MACH
// as it was. DMULS of 0x80000000 and 2 is minus 2^32, hence all ones in MACH over a zero MACL.
const MultiplyCase kMultiplyCases[] = {
    {"MULL", nm(0x0007), 0x10000, 0x10001, 0xAAAAAAAA, 0x00010000, 2},
    {"MULS", nm(0x200F), 0x1234FFFF, 0x00000002, 0xAAAAAAAA, 0xFFFFFFFE, 1},
    {"MULU", nm(0x200E), 0x1234FFFF, 0x00000002, 0xAAAAAAAA, 0x0001FFFE, 1},
    {"DMULS signs differ", nm(0x300D), 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF, 2},
    {"DMULS low word zero", nm(0x300D), 0x80000000, 2, 0xFFFFFFFF, 0x00000000, 2},
    {"DMULS both negative", nm(0x300D), 0x80000000, 0x80000000, 0x40000000, 0, 2},
    {"DMULU", nm(0x3005), 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1, 2},
};

TEST_F(InsnTable, Multiplies) {
  for (const MultiplyCase& c : kMultiplyCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + insn(c.op));
    code({c.op});
    s().pc = kCode;
    s().r[1] = c.rn;
    s().r[2] = c.rm;
    s().mach = 0xAAAAAAAA;
    EXPECT_EQ(step(), c.cycles);
    EXPECT_EQ(s().mach, c.mach);
    EXPECT_EQ(s().macl, c.macl);
  }
}

// The 64-bit sum starts from mach:macl and is expected in mach_out:macl_out. MAC.W reads
// big-endian words, so its operands stand in the upper half of a and b, where the lowest address
// is.
struct MacCase {
  const char* name;
  uint16_t op;  // n = 1, m = 2
  bool s_bit;
  uint32_t a, b;  // the operands in memory (32-bit, or 16-bit in the upper half for MAC.W)
  uint32_t mach, macl;
  uint32_t mach_out, macl_out;
};

// With S set, MAC.L clamps to 48 bits: the top is 0x7FFF:FFFFFFFF and the bottom 0x8000:00000000,
// with the upper half of MACH coming out as zero. MAC.W with S set clamps MACL alone to 32 bits,
// and MACH keeps its 9 in those rows. Without S, the carry goes through: 2 * 1 + 0xFFFFFFFF turns
// MACH 5 into 6 and leaves MACL at 1.
const MacCase kMacCases[] = {
    {"MAC_L plain 64-bit add", nm(0x000F), false, 0xFFFFFFFF, 2, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF},
    {"MAC_L saturates high", nm(0x000F), true, 0x7FFFFFFF, 0x7FFFFFFF, 0x00007FFF, 0, 0x00007FFF, 0xFFFFFFFF},
    {"MAC_L saturates low", nm(0x000F), true, 0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0, 0x00008000, 0},
    {"MAC_L within range", nm(0x000F), true, 3, 4, 0, 5, 0, 17},
    {"MAC_L uses only the low half of MACH", nm(0x000F), true, 1, 1, 0x12340001, 0, 1, 1},
    {"MAC_W 64-bit accumulate", nm(0x400F), false, 0xFFFF0000, 0x00020000, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF},
    {"MAC_W carry into MACH", nm(0x400F), false, 0x00020000, 0x00010000, 5, 0xFFFFFFFF, 6, 1},
    {"MAC_W saturates positive", nm(0x400F), true, 0x7FFF0000, 0x7FFF0000, 9, 0x7FFFFFFF, 9, 0x7FFFFFFF},
    {"MAC_W saturates negative", nm(0x400F), true, 0x80000000, 0x7FFF0000, 9, 0x80000000, 9, 0x80000000},
    {"MAC_W no saturation", nm(0x400F), true, 0x00030000, 0x00040000, 9, 5, 9, 17},
};

TEST_F(InsnTable, MultiplyAccumulate) {
  for (const MacCase& c : kMacCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + insn(c.op));
    code({c.op});
    s().pc = kCode;
    s().sr = SH_MD | (c.s_bit ? SH_S : 0);
    // The pokes take physical addresses, while the registers hold the same places with region
    // bits, as 0x8C100000 for 0x0C100000. The operands lie 16 bytes apart, so neither register's
    // increment reaches the other's data.
    bus.poke32(0x0C100000, c.a);
    bus.poke32(0x0C100010, c.b);
    s().r[1] = kData;
    s().r[2] = kData + 0x10;
    s().mach = c.mach;
    s().macl = c.macl;
    EXPECT_EQ(step(), 3);
    EXPECT_EQ(s().mach, c.mach_out);
    EXPECT_EQ(s().macl, c.macl_out);
    // Tells the two forms apart by the top opcode digit: 0x012F is MAC.L and steps by 4, 0x412F is
    // MAC.W and steps by 2.
    const uint32_t size = (c.op & 0xF000) == 0 ? 4 : 2;
    EXPECT_EQ(s().r[1], kData + size);
    EXPECT_EQ(s().r[2], kData + 0x10 + size);
  }
}

using InsnTest = CpuFixture;

// When n and m name the same register, the second read must use the address the first one already
// moved. So 3 and 5 come from neighbouring words and the register advances twice, by 8. MACL is
// not set here, so a sum of 15 also relies on the fixture starting it at zero.
TEST_F(InsnTest, MacWithOneRegisterReadsConsecutiveWords) {
  code({0x011F});  // MAC.L @R1+,@R1+
  bus.poke32(0x0C100000, 3);
  bus.poke32(0x0C100004, 5);
  s().r[1] = kData;
  step();
  EXPECT_EQ(s().macl, 15u);
  EXPECT_EQ(s().r[1], kData + 8);
}

// DIV1 produces one quotient bit per step in T. The ROTCL before it moves the previous quotient
// bit into the bottom of r0 and the next dividend bit out into T, from where DIV1 shifts it into
// the partial remainder in r1. After 32 rounds the last quotient bit is still in T, which is why
// one more ROTCL follows. The remainder is not compared, since this method can leave r1 one
// divisor too low: 100 / 7 ends with quotient 14 and r1 = 2 - 7.
TEST_F(InsnTest, UnsignedDivisionBy32Div1Steps) {
  // div0u; 32 x (rotcl r0; div1 r2,r1); rotcl r0 leaves the quotient in r0.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {100, 7}, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x80000000, 3}, {12345678, 0x10000}, {5, 9}};
  for (auto [dividend, divisor] : cases) {
    // DIV0U clears Q, M and T, so the first ROTCL brings in a zero and the first DIV1 subtracts.
    std::vector<uint16_t> prog{0x0019};
    for (int i = 0; i < 32; ++i) {
      prog.push_back(0x4024);  // ROTCL R0
      prog.push_back(0x3124);  // DIV1 R2,R1
    }
    prog.push_back(0x4024);
    for (std::size_t i = 0; i < prog.size(); ++i) code({prog[i]}, kCode + 2 * static_cast<uint32_t>(i));
    s().pc = kCode;
    s().r[0] = dividend;
    // Upper half of the 64-bit dividend r1:r0; zero makes this a plain 32-bit division.
    s().r[1] = 0;
    s().r[2] = divisor;
    for (std::size_t i = 0; i < prog.size(); ++i) step();
    EXPECT_EQ(s().r[0], dividend / divisor) << dividend << " / " << divisor;
  }
}

// The shift writes r1 before the divisor is read. With T set, 0x40000001 becomes 0x80000003, and
// taking that from itself gives 0; a divisor read too early would leave 0x80000003 - 0x40000001 =
// 0x40000002.
TEST_F(InsnTest, DivideStepWithOneRegisterUsesTheShiftedValue) {
  code({0x3114});  // DIV1 R1,R1
  s().r[1] = 0x40000001;
  s().sr |= SH_T;
  step();
  EXPECT_EQ(s().r[1], 0u);
  EXPECT_TRUE(t());
  EXPECT_EQ(s().sr & (SH_Q | SH_M), 0u);
}

// A step shifts Rn left, puts T in at the bottom, then subtracts Rm if the old Q equals M and adds
// it otherwise. In the second row 4 becomes 9, and 9 - 3 = 6; in the third, Q is set and M clear,
// so 2 + 3 = 5. In all the rows T comes out set exactly when the new Q equals M, and M keeps its
// value.
TEST_F(InsnTest, DivideStepSetsQAndT) {
  struct Case {
    uint32_t sr_qm;
    uint32_t rn, rm;
    bool t_in;
    uint32_t rn_out;
    uint32_t sr_qm_out;
    bool t_out;
  };
  const Case cases[] = {
      {0, 0x00000001, 3, false, 0xFFFFFFFF, SH_Q, false},       // subtract with borrow
      {0, 0x00000004, 3, true, 0x00000006, 0, true},            // subtract without borrow
      {SH_Q, 0x00000001, 3, false, 0x00000005, 0, true},        // old Q set: add
      {SH_M, 0x00000001, 0xFFFFFFFD, false, 0xFFFFFFFF, SH_Q | SH_M, true},
      {SH_Q | SH_M, 0x80000000, 1, false, 0xFFFFFFFF, SH_Q | SH_M, true},
  };
  for (const Case& c : cases) {
    code({0x3124});  // DIV1 R2,R1
    s().pc = kCode;
    s().sr = SH_MD | c.sr_qm | (c.t_in ? SH_T : 0);
    s().r[1] = c.rn;
    s().r[2] = c.rm;
    step();
    EXPECT_EQ(s().r[1], c.rn_out) << std::hex << c.rn;
    EXPECT_EQ(s().sr & (SH_Q | SH_M), c.sr_qm_out) << std::hex << c.rn;
    EXPECT_EQ(t(), c.t_out) << std::hex << c.rn;
  }
}

TEST_F(InsnTest, ConditionalBranchCycles) {
  struct Case {
    uint16_t op;
    bool t;
    int cycles;
    uint32_t pc;
    // Target held in m_delay while a delay slot is still to run; 0 means no branch is pending.
    uint32_t delay;
  };
  const Case cases[] = {
      {0x8902, false, 1, kCode + 2, 0},         // BT not taken
      {0x8902, true, 3, kCode + 8, 0},          // BT taken: address + 4 + 2 * 2
      {0x8B02, false, 3, kCode + 8, 0},         // BF taken
      {0x8D02, true, 2, kCode + 2, kCode + 8},  // BTS taken: the slot runs next
      {0x8D02, false, 1, kCode + 2, 0},         // BTS not taken
      {0x8FFE, false, 2, kCode + 2, kCode},     // BFS backwards
  };
  for (const Case& c : cases) {
    code({c.op});
    s().pc = kCode;
    // A taken BTS or BFS leaves its target pending, because just one step runs per row. Without
    // this the next row's opcode would execute as that branch's slot.
    s().m_delay = 0;
    s().sr = (s().sr & ~SH_T) | (c.t ? SH_T : 0);
    EXPECT_EQ(step(), c.cycles) << insn(c.op);
    EXPECT_EQ(s().pc, c.pc) << insn(c.op);
    EXPECT_EQ(s().m_delay, c.delay) << insn(c.op);
  }
}

// Takes two steps per row. The first charges the branch, stores the target in m_delay and sets PR
// where the key links; the second runs the slot, moves pc to the target and clears m_delay. The
// link address is kCode + 4, past the slot.
TEST_F(InsnTest, DelayedBranchesRunTheirSlotWithPcAtTheTarget) {
  struct Case {
    const char* name;
    uint16_t op;
    int cycles;
    uint32_t target;
    // Expected PR after the branch; 0 stands for "must stay as it was".
    uint32_t pr;
  };
  // BRAF and BSRF add r3 to the branch address + 4 without scaling, unlike BRA, whose 0x10 counts
  // instructions; both reach kCode + 0x24. JMP and JSR take r4 as a full address.
  s().r[3] = 0x20;
  s().r[4] = 0x8C002000;
  s().pr = 0x8C003000;
  const Case cases[] = {
      {"BRA", 0xA010, 2, kCode + 4 + 0x20, 0},
      {"BRA backwards", 0xAFFE, 2, kCode, 0},
      {"BSR", 0xB010, 2, kCode + 4 + 0x20, kCode + 4},
      {"BRAF", 0x0323, 2, kCode + 4 + 0x20, 0},
      {"BSRF", 0x0303, 2, kCode + 4 + 0x20, kCode + 4},
      {"JMP", 0x442B, 1, 0x8C002000, 0},
      {"JSR", 0x440B, 2, 0x8C002000, kCode + 4},
      {"RTS", 0x000B, 2, 0x8C003000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(insn(c.op));
    code({c.op, 0xE17F});  // slot: MOV #127,R1
    s().pc = kCode;
    const uint32_t pr_before = s().pr;
    EXPECT_EQ(step(), c.cycles) << c.name;
    EXPECT_EQ(s().m_delay, c.target) << c.name;
    EXPECT_EQ(s().pr, c.pr ? c.pr : pr_before) << c.name;
    EXPECT_EQ(step(), 1) << c.name;
    EXPECT_EQ(s().r[1], 127u) << c.name;
    EXPECT_EQ(s().pc, c.target) << c.name;
    EXPECT_EQ(s().m_delay, 0u) << c.name;
    // BSR, BSRF and JSR overwrite PR, and the RTS row at the end returns through it.
    s().pr = 0x8C003000;
  }
}

// The loaded value wins over the increment when both go to the same register. The narrower loads
// take the leading bytes of 0x8C100040 and sign-extend them, so the word gives 0xFFFF8C10 and the
// byte 0xFFFFFF8C.
TEST_F(InsnTest, PostIncrementLoadIntoItsOwnAddressRegisterDoesNotIncrement) {
  bus.poke32(0x0C100000, 0x8C100040);
  const std::tuple<uint16_t, uint32_t> cases[] = {{0x6336, 0x8C100040}, {0x6335, 0xFFFF8C10}, {0x6334, 0xFFFFFF8C}};
  for (auto [op, value] : cases) {
    code({op});
    s().pc = kCode;
    s().r[3] = kData;
    step();
    EXPECT_EQ(s().r[3], value) << insn(op);
  }
  code({0x6236});  // MOV.L @R3+,R2 increments R3
  s().pc = kCode;
  s().r[3] = kData;
  step();
  EXPECT_EQ(s().r[3], kData + 4);
}

// The value must be read before the register is decremented: the long store writes 0x8C100010, not
// 0x8C10000C. The word and byte stores write the low bits of that same old value, 0x0010 and 0x10.
TEST_F(InsnTest, PreDecrementStoreOfItsOwnAddressRegisterStoresTheOldValue) {
  const std::tuple<uint16_t, uint32_t, uint32_t> cases[] = {
      {0x2336, 4, 0x8C100010}, {0x2335, 2, 0x0010 << 16}, {0x2334, 1, 0x10u << 24}};
  for (auto [op, size, word] : cases) {
    // Clears the word because the stores overlap. The long store leaves the bytes 8C 10 00 10,
    // whose tail already matches what the word and byte rows expect, so those could pass without
    // storing anything.
    bus.poke32(0x0C10000C, 0);
    code({op});
    s().pc = kCode;
    s().r[3] = kData + 0x10;
    step();
    EXPECT_EQ(s().r[3], kData + 0x10 - size);
    // Reads from the decremented address and keeps the leading size bytes, which in big-endian
    // order are the bytes just stored.
    EXPECT_EQ(bus.peek32(0x0C100010 - size) & (size == 4 ? 0xFFFFFFFF : size == 2 ? 0xFFFF0000 : 0xFF000000),
              word)
        << insn(op);
  }
}

// Checks the first bus access of an instruction: its kind, width and physical address, and for
// writes the value. Reads carry a placeholder 0 that is not compared, and for TAS the write that
// follows the read is not looked at.
TEST_F(InsnTest, AddressingModesReachTheBusAtTheRightAddress) {
  struct Case {
    const char* name;
    uint16_t op;
    ShTestBus::Access access;
  };
  s().r[0] = 0x10;
  s().r[2] = 0x8C100000;
  s().r[3] = 0xA0001000;
  s().r[4] = 0xFFFFFE90;
  s().r[5] = 0x12345678;
  s().gbr = 0x8C100100;
  // Displacements scale with the access width: MOVWLG with 3 adds 6 to GBR, MOVLSG with 2 adds 8.
  // Store values are cut to the width, so 0x12345678 goes out as 0x78 or 0x5678. The upper address
  // bits are dropped for 0xA0001000 but kept for 0xFFFFFE90.
  const Case cases[] = {
      {"P2 read loses the region bits", 0x6632, {'r', 32, 0x00001000, 0}},
      {"P4 read passes whole", 0x6642, {'r', 32, 0xFFFFFE90, 0}},
      {"byte write is masked", 0x2250, {'w', 8, 0x0C100000, 0x78}},
      {"word write is masked", 0x2251, {'w', 16, 0x0C100000, 0x5678}},
      {"MOVBS4", 0x8023, {'w', 8, 0x0C100003, 0x10}},
      {"MOVWS4", 0x8123, {'w', 16, 0x0C100006, 0x10}},
      {"MOVLS4", 0x1253, {'w', 32, 0x0C10000C, 0x12345678}},
      {"MOVBS0", 0x0254, {'w', 8, 0x0C100010, 0x78}},
      {"MOVLSG", 0xC202, {'w', 32, 0x0C100108, 0x10}},
      {"MOVWLG", 0xC503, {'r', 16, 0x0C100106, 0}},
      {"MOVLL4", 0x5623, {'r', 32, 0x0C10000C, 0}},
      {"MOVWL0", 0x062D, {'r', 16, 0x0C100010, 0}},
      {"MOVWI", 0x9603, {'r', 16, 0x0C00100A, 0}},
      {"MOVLI", 0xD603, {'r', 32, 0x0C001010, 0}},
      {"TAS reads then writes", 0x421B, {'r', 8, 0x0C100000, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(insn(c.op));
    code({c.op});
    s().pc = kCode;
    // MOVWLG loads into r0, which later rows use as their index, so it is set again for each row.
    s().r[0] = 0x10;
    bus.log.clear();
    // Logs during the step alone, so placing the opcode cannot add entries ahead of the access
    // under test.
    bus.logging = true;
    step();
    bus.logging = false;
    ASSERT_FALSE(bus.log.empty()) << c.name;
    const ShTestBus::Access& got = bus.log.front();
    EXPECT_EQ(got.kind, c.access.kind) << c.name;
    EXPECT_EQ(got.width, c.access.width) << c.name;
    EXPECT_EQ(got.address, c.access.address) << c.name;
    if (c.access.kind == 'w') {
      EXPECT_EQ(got.value, c.access.value) << c.name;
    }
  }
}

// RAM is kept in 64-bit groups whose most significant byte has the lowest address, whatever the
// host's byte order. A word read at offset 2 therefore finds 0x33 and 0x44 in that order.
TEST_F(InsnTest, MemoryImageUsesBigEndianGroups) {
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (int i = 0; i < 8; ++i) bus.poke8(0x0C000000 + i, bytes[i]);
  EXPECT_EQ(bus.ram()[0], 0x1122334455667788ull);
  code({0x6121});  // MOV.W @R2,R1
  s().r[2] = 0x8C000002;
  step();
  EXPECT_EQ(s().r[1], 0x3344u);
}

// MOVA rounds pc + 4 down to a multiple of 4 before adding the displacement. From kCode + 2 the
// base is kCode + 4, and 1 * 4 more gives kCode + 8; without the rounding it would be kCode + 10.
TEST_F(InsnTest, PcRelativeForms) {
  code({0xC701});  // MOVA @(1,PC),R0 at an address that is 2 mod 4
  s().pc = kCode + 2;
  code({0xC701}, kCode + 2);
  step();
  EXPECT_EQ(s().r[0], kCode + 4 + 4);
}

TEST_F(InsnTest, GbrMemoryLogicCharges) {
  bus.poke8(0x0C100005, 0x0F);
  s().gbr = kData;
  s().r[0] = 5;
  // The rows work on one byte in turn, so their order matters: 0x0F & 0xF3 = 0x03, then 0x03 |
  // 0x80 = 0x83, then 0x83 ^ 1 = 0x82, which TST reads and leaves alone.
  const std::tuple<uint16_t, uint8_t, int, bool> cases[] = {
      {0xCDF3, 0x03, 3, false},  // AND.B #0xF3
      {0xCF80, 0x83, 3, false},  // OR.B #0x80
      {0xCE01, 0x82, 3, false},  // XOR.B #1
      {0xCC7D, 0x82, 3, true},   // TST.B #0x7D: 0x82 & 0x7D = 0
  };
  for (auto [op, value, cycles, tbit] : cases) {
    code({op});
    s().pc = kCode;
    EXPECT_EQ(step(), cycles) << insn(op);
    EXPECT_EQ(bus.peek8(0x0C100005), value) << insn(op);
    // T is compared for TST alone; the false in the other rows is a filler.
    if (op >> 8 == 0xCC) {
      EXPECT_EQ(t(), tbit);
    }
  }
  code({0x421B});  // TAS.B @R2 on zero
  s().pc = kCode;
  s().r[2] = kData + 0x20;
  EXPECT_EQ(step(), 4);
  EXPECT_TRUE(t());
  EXPECT_EQ(bus.peek8(0x0C100020), 0x80);
}

// The rows share r1 and alternate between pushing and popping, so it moves between kData + 0x40
// and kData + 0x3C. Three pushes and two pops leave it 4 lower, with SR from the last push stored
// there.
TEST_F(InsnTest, SystemRegisterTransfersAndTheirCharges) {
  struct Case {
    uint16_t op;
    int cycles;
  };
  s().r[1] = kData + 0x40;
  const Case cases[] = {
      {0x4113, 2},  // STC.L GBR,@-R1
      {0x4117, 3},  // LDC.L @R1+,GBR
      {0x4102, 1},  // STS.L MACH,@-R1
      {0x4106, 1},  // LDS.L @R1+,MACH
      {0x4103, 2},  // STC.L SR,@-R1
  };
  for (const Case& c : cases) {
    code({c.op});
    s().pc = kCode;
    EXPECT_EQ(step(), c.cycles) << insn(c.op);
  }
  EXPECT_EQ(s().r[1], kData + 0x40 - 4);
  EXPECT_EQ(bus.peek32(0x0C10003C), s().sr);
}

// Writing all ones shows which SR bits exist, 0x700083F3. It also sets RB, so r0..r7 change places
// with the other bank: r1 becomes 201 and the written 0xFFFFFFFF is kept in bank 0. Clearing RB
// afterwards brings it back.
TEST_F(InsnTest, SrWriteMasksAndSwapsBanks) {
  for (int i = 0; i < 8; ++i) {
    s().r[i] = 100 + i;
    s().m_rbnk[1][i] = 200 + i;
  }
  code({0x410E});  // LDC R1,SR
  s().r[1] = 0xFFFFFFFF;
  step();
  EXPECT_EQ(s().sr, 0x700083F3u);
  EXPECT_EQ(s().r[1], 201u);
  EXPECT_EQ(s().m_rbnk[0][1], 0xFFFFFFFFu);
  code({0x410E});  // LDC R1,SR with RB clear: back to bank 0
  s().pc = kCode;
  // This goes into bank 1's r1, as RB is still set. The write to SR then swaps the banks, so the
  // value ends up saved in m_rbnk[1][1].
  s().r[1] = SH_MD;
  step();
  EXPECT_EQ(s().r[1], 0xFFFFFFFFu);
  EXPECT_EQ(s().r[0], 100u);
  EXPECT_EQ(s().m_rbnk[1][1], SH_MD);
}

// With RB clear, r0..r7 belong to bank 0, so the _BANK names reach m_rbnk[1]. In 0x01B2 and 0x42BE
// the digit B is the marker bit 8 plus register number 3.
TEST_F(InsnTest, BankRegisterAccessUsesTheInactiveBank) {
  s().m_rbnk[1][3] = 77;
  code({0x01B2});  // STC R3_BANK,R1
  step();
  EXPECT_EQ(s().r[1], 77u);
  code({0x42BE});  // LDC R2,R3_BANK
  s().pc = kCode;
  s().r[2] = 99;
  step();
  EXPECT_EQ(s().m_rbnk[1][3], 99u);
}

// TRA receives the immediate times four, 0x20 * 4 = 0x80, and control goes to VBR + 0x100. SPC
// points past the TRAPA so that a return does not repeat it. Setting RB swaps the banks, which the
// distinct values 11 and 22 in the two copies of r1 make visible.
TEST_F(InsnTest, TrapaEntersTheHandler) {
  s().vbr = 0x8C000000;
  s().r[15] = 0x8C7FFFF0;
  s().r[1] = 11;
  s().m_rbnk[1][1] = 22;
  // Taken before the step, because entering the handler changes SR and SSR must hold the old
  // value.
  const uint32_t sr = s().sr;
  code({0xC320});
  EXPECT_EQ(step(), 8);
  EXPECT_EQ(cpu.onchip_upper()[Sh3Cpu::kUpperTra], 0x80u);
  EXPECT_EQ(cpu.onchip_upper()[Sh3Cpu::kUpperExpevt], 0x160u);
  EXPECT_EQ(s().pc, 0x8C000100u);
  EXPECT_EQ(s().m_spc, kCode + 2);
  EXPECT_EQ(s().m_ssr, sr);
  EXPECT_EQ(s().m_sgr, 0x8C7FFFF0u);
  EXPECT_EQ(s().sr, sr | SH_MD | SH_RB | SH_BL);
  EXPECT_EQ(s().r[1], 22u);
  EXPECT_EQ(s().m_rbnk[0][1], 11u);
}

// SR is restored in RTE's own step, before the slot runs, so the slot already sees the other
// register bank: r1 is 6 after one step. The jump to SPC waits in m_delay until the NOP in the
// slot is done.
TEST_F(InsnTest, RteRestoresSrAndBranchesThroughTheSlot) {
  s().sr = SH_MD | SH_RB | SH_BL;
  s().m_ssr = SH_MD | 0x31;
  s().m_spc = 0x8C004000;
  s().r[1] = 5;
  s().m_rbnk[0][1] = 6;
  code({0x002B, 0x0009});
  EXPECT_EQ(step(), 2);
  EXPECT_EQ(s().sr, SH_MD | 0x31u);
  EXPECT_EQ(s().r[1], 6u);
  EXPECT_EQ(s().m_delay, 0x8C004000u);
  step();
  EXPECT_EQ(s().pc, 0x8C004000u);
}

// pc stays on the instruction, so each step runs SLEEP again and charges 3 cycles with sleep_mode
// still set.
TEST_F(InsnTest, SleepWithoutInterruptRepeatsItself) {
  code({0x001B});
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(step(), 3);
    EXPECT_EQ(s().pc, kCode);
    EXPECT_EQ(s().sleep_mode, 1);
  }
}

TEST_F(InsnTest, DoNothingEncodingsCostOneCycle) {
  for (uint16_t op : {0xFFFF, 0x0000, 0x3009, 0xFFFD, 0x0093, 0x0038}) {
    code({op});
    s().pc = kCode;
    const S_ before = s();
    EXPECT_EQ(step(), 1) << insn(op);
    S_ after = s();
    // Copies back the three fields a step may change, so the byte comparison fails on a change to
    // anything else in the state.
    after.pc = before.pc;
    after.icount = before.icount;
    after.m_ppc = before.m_ppc;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(S_)), 0) << insn(op);
  }
}

// Calling a handler directly neither moves pc nor charges icount, so callers that depend on either
// have to do that themselves.
TEST_F(InsnTest, ExecuteOpcodeRunsOneHandlerWithoutTheLoop) {
  s().r[1] = 1;
  s().icount = 10;
  cpu.execute_opcode(0x7105);  // ADD #5,R1
  EXPECT_EQ(s().r[1], 6u);
  EXPECT_EQ(s().icount, 10);
  EXPECT_EQ(s().pc, kCode);
}

TEST_F(InsnTest, FloatingPointKeysComputeWithoutCrashing) {
  code({0xF08D, 0xF19D, 0xF010, 0xF10D});  // FLDI0 FR0; FLDI1 FR1; FADD FR1,FR0; FSTS FPUL,FR1
  s().m_fpscr = 0;
  // The handlers' precision flag is a field apart from FPSCR, so a test that writes m_fpscr
  // directly has to set both to match.
  s().m_fpu_pr = 0;
  step();
  step();
  step();
  EXPECT_EQ(s().m_fr[0], 0x3F800000u);  // 0 + 1
  // Set between steps, as FSTS copies FPUL bit for bit: the register must show 0x12345678 with no
  // conversion to a float.
  s().m_fpul = 0x12345678;
  step();  // FSTS FPUL,FR1
  EXPECT_EQ(s().m_fr[1], 0x12345678u);
  code({0xFBFD});  // FRCHG swaps the banks
  s().pc = kCode;
  step();
  // The sum computed in FR0 is now in the other bank, and bit 21 of FPSCR, zero until here,
  // records the swap.
  EXPECT_EQ(s().m_xf[0], 0x3F800000u);
  EXPECT_EQ(s().m_fpscr & (1u << 21), 1u << 21);
}

// An infinity above the range gives the largest positive integer, while a NaN gives 0x80000000.
// The second half runs the same FTRC again by setting pc back.
TEST_F(InsnTest, FloatingPointConversionsSaturate) {
  code({0xF03D});  // FTRC FR0,FPUL
  s().m_fpscr = 0;
  s().m_fpu_pr = 0;
  s().m_fr[0] = 0x7F800000;  // +infinity
  step();
  EXPECT_EQ(s().m_fpul, 0x7FFFFFFFu);
  s().pc = kCode;
  s().m_fr[0] = 0x7FC00000;  // NaN
  step();
  EXPECT_EQ(s().m_fpul, 0x80000000u);
}

// Every opcode, in each floating-point mode, runs through its handler from a state whose
// registers point into RAM: none may crash or trip the sanitizers. Only the documented fatal
// stops (double-precision FLOAT/FTRC on an odd register) are left out.
TEST_F(InsnTest, EveryOpcodeExecutesInEveryFloatingPointMode) {
  const auto& keys = key_table();
  // Bits 19 and 20 select the precision and transfer size, as the flags below show: the four
  // values have neither, the first, the second, and both, the last one with bit 21 as well.
  for (uint32_t fpscr : {0x00040001u, 0x00080000u, 0x00100000u, 0x00380000u}) {
    for (uint32_t op = 0; op < 65536; ++op) {
      const Key key = keys[op];
      const bool odd = (op >> 8) & 1;
      if ((fpscr & 0x00080000u) && odd && (key == Key::FLOAT || key == Key::FTRC)) continue;
      S_& st = s();
      // Spaces the registers 0x100 bytes apart from kData, so loads, stores and pushes through any
      // of them stay in RAM.
      for (int i = 0; i < 16; ++i) st.r[i] = kData + 0x100 * static_cast<uint32_t>(i);
      for (int i = 0; i < 16; ++i) st.m_fr[i] = st.m_xf[i] = 0x3F800000u + static_cast<uint32_t>(i);
      st.gbr = st.vbr = kData;
      // Returns through PR or SPC then lead back to the code address.
      st.pr = st.m_spc = kCode;
      st.sr = st.m_ssr = SH_MD;
      // The previous opcode may have been a branch with its slot pending or a SLEEP; either would
      // affect how this one runs.
      st.m_delay = 0;
      st.sleep_mode = 0;
      st.m_fpscr = fpscr;
      // Both flags are derived from the same FPSCR value, so the handlers never see a mode that
      // disagrees with the register.
      st.m_fpu_pr = (fpscr >> 19) & 1;
      st.m_fpu_sz = (fpscr >> 20) & 1;
      st.mach = 0x7FFF;
      st.macl = 0xFFFFFFFF;
      code({static_cast<uint16_t>(op)});
      st.pc = kCode;
      const int cycles = step();
      ASSERT_GE(cycles, 1) << insn(static_cast<uint16_t>(op));
      // The upper bound equals TRAPA's charge; the lower bound catches an opcode that costs
      // nothing.
      ASSERT_LE(cycles, 8) << insn(static_cast<uint16_t>(op));
    }
  }
}

using FatalTest = CpuFixture;

// The step runs in a child process, since the core ends the process on this address; the test
// passes if the exit code is a failure and the message matches.
TEST_F(FatalTest, PrefetchIntoTheStoreQueueAreaStops) {
  code({0x0183});
  s().r[1] = 0xE0000000;
  EXPECT_EXIT(step(), ::testing::ExitedWithCode(EXIT_FAILURE),
              "core: fatal error: m_cpu_type != CPU_TYPE_SH4 but access internal regs");
}

// The same opcode as in the fatal case, showing that the address in r1 decides and that an
// ordinary prefetch costs one cycle.
TEST_F(FatalTest, PrefetchElsewhereDoesNothing) {
  code({0x0183});
  s().r[1] = 0x8C000000;
  EXPECT_EQ(step(), 1);
}

// In double precision a register number names an even-odd pair, so n = 1 cannot start one. Setting
// m_fpu_pr is enough to reach the stop, without touching m_fpscr.
TEST_F(FatalTest, DoublePrecisionConversionOnOddRegisterStops) {
  code({0xF12D});  // FLOAT FPUL,DR1
  s().m_fpu_pr = 1;
  EXPECT_EXIT(step(), ::testing::ExitedWithCode(EXIT_FAILURE),
              "core: fatal error: SH-4: FLOAT opcode used with n 1");
}

}  // namespace
}  // namespace vx4k::test
