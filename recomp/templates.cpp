/*
 * Holds the C text for translatable SH-3 instructions and hands it out in a table indexed by Key.
 * make_texts lists the fragments at compile time, with marks such as @n@ and @i@ where operands
 * belong. At the first call template_table passes them through register_words, which changes how
 * registers are addressed, and joins each text with its name and operand list. template_keys gives
 * the names alone in the same order. Both tables stay unchanged once built, so callers can keep
 * references to them.
 */
#include "recomp/templates.h"

#include <cstddef>
#include <string>

#include "cpu/sh3_state.h"

namespace vx4k {
namespace {

// Fragments by key. PC-relative loads use PCV (the address after the instruction, or the branch
// target in a delay slot) so that they leave pc alone; branches go through S->pc because the
// emitter's successor tests read it.
constexpr std::array<std::string_view, kKeyCount> make_texts() {
  // Value initialisation leaves a key that gets no text with an empty view. The fragments rely on
  // T being bit 0 of sr: a comparison's 0 or 1 is ORed in after ~SH_T clears the old flag, and
  // S->sr & SH_T is added as a carry. ADDC therefore reads T before replacing it. With Rn
  // 0xFFFFFFFF, Rm 0 and T 1, t0 and t1 are both 0xFFFFFFFF, the sum becomes 0, and t1 > sum sets
  // T again.
  std::array<std::string_view, kKeyCount> t{};
  // Stores a view, not a copy, so the text must outlive the table, as string literals do; a second
  // text for a key replaces the first. Temporaries in the fragments are static locals, for which C
  // accepts only constant initialisers, so they are declared and then assigned separately. Shifts
  // by 32 are kept out because C leaves them undefined: in SHAD a count of -2 shifts right by (~c
  // & 31) + 1 = 2, while 0xFFFFFFE0, whose low five bits are 0, takes the branch that fills the
  // register with its sign.
  auto set = [&t](Key key, std::string_view text) { t[static_cast<int>(key)] = text; };
  using K = Key;

  // Arithmetic and logic.
  set(K::ADD, "\n S->r[@n@] += S->r[@m@];\n");
  set(K::ADDI, "\n S->r[@n@] += (u32)SEXT(@i@, 8);\n");
  set(K::ADDC,
      "\n static u32 t0; t0 = S->r[@n@];\n static u32 t1; t1 = t0 + S->r[@m@];\n"
      " S->r[@n@] = t1 + (S->sr & SH_T);\n"
      " S->sr = (S->sr & ~SH_T) | (t0 > t1) | (t1 > S->r[@n@]);\n");
  set(K::ADDV,
      "\n static u32 dest; dest = S->r[@n@] >> 31;\n static u32 src; src = (S->r[@m@] >> 31) + dest;\n"
      " S->r[@n@] += S->r[@m@];\n"
      " S->sr = (S->sr & ~SH_T) | (src != 1 && (S->r[@n@] >> 31) + dest == 1);\n");
  set(K::SUB, "\n S->r[@n@] -= S->r[@m@];\n");
  set(K::SUBC,
      "\n static u32 t0; t0 = S->r[@n@];\n static u32 t1; t1 = t0 - S->r[@m@];\n"
      " S->r[@n@] = t1 - (S->sr & SH_T);\n"
      " S->sr = (S->sr & ~SH_T) | (t0 < t1) | (t1 < S->r[@n@]);\n");
  set(K::SUBV,
      "\n static u32 dest; dest = S->r[@n@] >> 31;\n static u32 src; src = (S->r[@m@] >> 31) + dest;\n"
      " S->r[@n@] -= S->r[@m@];\n"
      " S->sr = (S->sr & ~SH_T) | (src == 1 && (S->r[@n@] >> 31) + dest == 1);\n");
  set(K::NEG, "\n S->r[@n@] = 0 - S->r[@m@];\n");
  set(K::NEGC,
      "\n static u32 t; t = S->r[@m@];\n static u32 tb; tb = S->sr & SH_T;\n"
      " S->r[@n@] = 0 - t - tb;\n S->sr = (S->sr & ~SH_T) | (t != 0 || tb);\n");
  set(K::AND, "\n S->r[@n@] &= S->r[@m@];\n");
  set(K::OR, "\n S->r[@n@] |= S->r[@m@];\n");
  set(K::XOR, "\n S->r[@n@] ^= S->r[@m@];\n");
  set(K::NOT, "\n S->r[@n@] = ~S->r[@m@];\n");
  set(K::ANDI, "\n S->r[0] &= @i@;\n");
  set(K::ORI, "\n S->r[0] |= @i@;\n");
  set(K::XORI, "\n S->r[0] ^= @i@;\n");
  set(K::ANDM, "\n S->ea = S->gbr + S->r[0];\n WB(S->ea, RB(S->ea) & @i@);\n S->icount -= 2;\n");
  set(K::ORM, "\n S->ea = S->gbr + S->r[0];\n WB(S->ea, RB(S->ea) | @i@);\n S->icount -= 2;\n");
  set(K::XORM, "\n S->ea = S->gbr + S->r[0];\n WB(S->ea, RB(S->ea) ^ @i@);\n S->icount -= 2;\n");
  set(K::TST, "\n S->sr = (S->sr & ~SH_T) | ((S->r[@n@] & S->r[@m@]) == 0);\n");
  set(K::TSTI, "\n S->sr = (S->sr & ~SH_T) | ((S->r[0] & @i@) == 0);\n");
  set(K::TSTM,
      "\n S->ea = S->gbr + S->r[0];\n S->sr = (S->sr & ~SH_T) | ((RB(S->ea) & @i@) == 0);\n"
      " S->icount -= 2;\n");
  set(K::TAS,
      "\n static u32 v; v = RB(S->ea = S->r[@n@]);\n S->sr = (S->sr & ~SH_T) | (v == 0);\n"
      " WB(S->ea, v | 0x80);\n S->icount -= 3;\n");
  set(K::XTRCT, "\n S->r[@n@] = (S->r[@n@] >> 16) | (S->r[@m@] << 16);\n");
  set(K::SWAPB,
      "\n S->r[@n@] = (S->r[@m@] & 0xFFFF0000) | ((S->r[@m@] & 0xFF) << 8) | ((S->r[@m@] >> 8) & 0xFF);\n");
  set(K::SWAPW, "\n S->r[@n@] = (S->r[@m@] << 16) | (S->r[@m@] >> 16);\n");
  set(K::EXTSB, "\n S->r[@n@] = (u32)SEXT(S->r[@m@], 8);\n");
  set(K::EXTSW, "\n S->r[@n@] = (u32)SEXT(S->r[@m@], 16);\n");
  set(K::EXTUB, "\n S->r[@n@] = S->r[@m@] & 0xFF;\n");
  set(K::EXTUW, "\n S->r[@n@] = S->r[@m@] & 0xFFFF;\n");
  set(K::DT, "\n S->r[@n@]--;\n if (S->r[@n@] == 0)\n S->sr |= SH_T;\n else\n S->sr &= ~SH_T;\n\n");

  // Comparisons.
  set(K::CMPEQ, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] == S->r[@m@]);\n");
  set(K::CMPHS, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] >= S->r[@m@]);\n");
  set(K::CMPGE, "\n S->sr = (S->sr & ~SH_T) | ((s32)S->r[@n@] >= (s32)S->r[@m@]);\n");
  set(K::CMPHI, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] > S->r[@m@]);\n");
  set(K::CMPGT, "\n S->sr = (S->sr & ~SH_T) | ((s32)S->r[@n@] > (s32)S->r[@m@]);\n");
  set(K::CMPPZ, "\n S->sr = (S->sr & ~SH_T) | ((s32)S->r[@n@] >= 0);\n");
  set(K::CMPPL, "\n S->sr = (S->sr & ~SH_T) | ((s32)S->r[@n@] > 0);\n");
  set(K::CMPIM, "\n S->sr = (S->sr & ~SH_T) | (S->r[0] == (u32)SEXT(@i@, 8));\n");
  set(K::CMPSTR,
      "\n static u32 t; t = S->r[@n@] ^ S->r[@m@];\n"
      " S->sr = (S->sr & ~SH_T) | ((t & 0xFF000000) == 0 || (t & 0xFF0000) == 0 || (t & 0xFF00) == 0 ||"
      " (t & 0xFF) == 0);\n");

  // Shifts and rotates.
  set(K::SHLL, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] >> 31);\n S->r[@n@] <<= 1;\n");
  set(K::SHAL, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] >> 31);\n S->r[@n@] <<= 1;\n");
  set(K::SHLR, "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] & 1);\n S->r[@n@] >>= 1;\n");
  set(K::SHAR,
      "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] & 1);\n S->r[@n@] = (u32)((s32)S->r[@n@] >> 1);\n");
  set(K::ROTL,
      "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] >> 31);\n S->r[@n@] = (S->r[@n@] << 1) | (S->r[@n@] >> 31);\n");
  set(K::ROTR,
      "\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] & 1);\n S->r[@n@] = (S->r[@n@] >> 1) | (S->r[@n@] << 31);\n");
  set(K::ROTCL,
      "\n static u32 t; t = S->r[@n@] >> 31;\n S->r[@n@] = (S->r[@n@] << 1) | (S->sr & SH_T);\n"
      " S->sr = (S->sr & ~SH_T) | t;\n");
  set(K::ROTCR,
      "\n static u32 t; t = (S->sr & SH_T) << 31;\n S->sr = (S->sr & ~SH_T) | (S->r[@n@] & 1);\n"
      " S->r[@n@] = (S->r[@n@] >> 1) | t;\n");
  set(K::SHLL2, "\n S->r[@n@] <<= 2;\n");
  set(K::SHLL8, "\n S->r[@n@] <<= 8;\n");
  set(K::SHLL16, "\n S->r[@n@] <<= 16;\n");
  set(K::SHLR2, "\n S->r[@n@] >>= 2;\n");
  set(K::SHLR8, "\n S->r[@n@] >>= 8;\n");
  set(K::SHLR16, "\n S->r[@n@] >>= 16;\n");
  set(K::SHAD,
      "\n static u32 c; c = S->r[REG_M];\n if ((c & 0x80000000) == 0)\n S->r[REG_N] <<= c & 31;\n"
      " else if ((c & 31) == 0)\n S->r[REG_N] = (s32)S->r[REG_N] < 0 ? 0xFFFFFFFF : 0;\n"
      " else\n S->r[REG_N] = (u32)((s32)S->r[REG_N] >> ((~c & 31) + 1));\n");
  set(K::SHLD,
      "\n static u32 c; c = S->r[REG_M];\n if ((c & 0x80000000) == 0)\n S->r[REG_N] <<= c & 31;\n"
      " else if ((c & 31) == 0)\n S->r[REG_N] = 0;\n"
      " else\n S->r[REG_N] >>= (~c & 31) + 1;\n");

  // Multiply, divide, multiply-accumulate.
  set(K::MULL, "\n S->macl = S->r[@n@] * S->r[@m@];\n S->icount--;\n");
  set(K::MULS, "\n S->macl = (u32)((s32)(s16)S->r[@n@] * (s32)(s16)S->r[@m@]);\n");
  set(K::MULU, "\n S->macl = (S->r[@n@] & 0xFFFF) * (S->r[@m@] & 0xFFFF);\n");
  set(K::DMULS,
      "\n static s64 p; p = (s64)(s32)S->r[@n@] * (s32)S->r[@m@];\n S->mach = (u32)((u64)p >> 32);\n"
      " S->macl = (u32)p;\n S->icount--;\n");
  set(K::DMULU,
      "\n static u64 p; p = (u64)S->r[@n@] * S->r[@m@];\n S->mach = (u32)(p >> 32);\n S->macl = (u32)p;\n"
      " S->icount--;\n");
  set(K::MAC_L,
      "\n static u32 a; a = RL(S->ea = S->r[@n@]);\n S->r[@n@] += 4;\n"
      " static u32 b; b = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n"
      " static s64 p; p = (s64)(s32)a * (s32)b;\n"
      " if (S->sr & SH_S)\n {\n"
      " static u32 lo; lo = S->macl + (u32)p;\n"
      " static u32 hi; hi = (u32)((u64)p >> 32) + (S->macl > lo) + (S->mach & 0xFFFF);\n"
      " if ((s32)hi < 0 && hi < 0xFFFF8000)\n { S->mach = 0x8000; S->macl = 0; }\n"
      " else if ((s32)hi > 0 && hi > 0x7FFF)\n { S->mach = 0x7FFF; S->macl = 0xFFFFFFFF; }\n"
      " else\n { S->mach = hi; S->macl = lo; }\n"
      " }\n else\n {\n"
      " static u64 acc; acc = (((u64)S->mach << 32) | S->macl) + (u64)p;\n"
      " S->mach = (u32)(acc >> 32);\n S->macl = (u32)acc;\n }\n"
      " S->icount -= 2;\n");
  set(K::MAC_W,
      "\n static s32 a; a = (s16)RW(S->ea = S->r[@n@]);\n S->r[@n@] += 2;\n"
      " static s32 b; b = (s16)RW(S->ea = S->r[@m@]);\n S->r[@m@] += 2;\n"
      " static u32 p; p = (u32)(a * b);\n static u32 old; old = S->macl;\n S->macl = old + p;\n"
      " if (S->sr & SH_S)\n {\n"
      " if ((old >> 31) + (S->macl >> 31) == 1)\n {\n"
      " if ((p >> 31) == 0 && (old >> 31) == 0)\n S->macl = 0x7FFFFFFF;\n"
      " if ((p >> 31) == 1 && (old >> 31) == 1)\n S->macl = 0x80000000;\n }\n"
      " }\n else\n {\n"
      " S->mach += (p >> 31) ? 0xFFFFFFFF : 0;\n if (old > S->macl)\n S->mach += 1;\n }\n"
      " S->icount -= 2;\n");
  set(K::CLRMAC, "\n S->mach = 0;\n S->macl = 0;\n");
  set(K::DIV0U, "\n S->sr &= ~(SH_M | SH_Q | SH_T);\n");
  set(K::DIV0S,
      "\n S->sr = (S->sr & ~(SH_M | SH_Q | SH_T)) | ((S->r[@n@] >> 31) << Q_SHIFT) |"
      " ((S->r[@m@] >> 31) << M_SHIFT) | ((S->r[@n@] ^ S->r[@m@]) >> 31);\n");
  // One non-restoring step. Subtracting when old Q equals M, adding otherwise; in all four
  // cases the new Q is the shifted-out bit XOR the carry/borrow XOR M. Rm is the value after
  // the shift when it is Rn itself.
  set(K::DIV1,
      "\n static u32 q; q = S->r[@n@] >> 31;\n"
      " static u32 mb; mb = (S->sr >> M_SHIFT) & 1;\n"
      " static u32 tmp; tmp = (S->r[@n@] << 1) | (S->sr & SH_T);\n"
      " static u32 rm; rm = @n@ == @m@ ? tmp : S->r[@m@];\n"
      " if (((S->sr >> Q_SHIFT) & 1) == mb)\n { S->r[@n@] = tmp - rm; q ^= S->r[@n@] > tmp; }\n"
      " else\n { S->r[@n@] = tmp + rm; q ^= S->r[@n@] < tmp; }\n q ^= mb;\n"
      " S->sr = (S->sr & ~(SH_Q | SH_T)) | (q << Q_SHIFT) | (q == mb);\n");

  // Data transfer. The write macros evaluate the value before the address, which gives the
  // pre-decrement stores the register's value from before the decrement.
  set(K::MOV, "\n S->r[@n@] = S->r[@m@];\n");
  set(K::MOVI, "\n S->r[@n@] = (u32)SEXT(@i@, 8);\n");
  set(K::MOVWI, "\n S->r[@n@] = (u32)SEXT(RW(S->ea = PCV + @d@ * 2 + 2), 16);\n");
  set(K::MOVLI, "\n S->r[@n@] = RL(S->ea = ((PCV + 2) & ~3) + @d@ * 4);\n");
  set(K::MOVA, "\n S->r[0] = S->ea = ((PCV + 2) & ~3) + @d@ * 4;\n");
  set(K::MOVBS, "\n WB(S->ea = S->r[@n@], S->r[@m@]);\n");
  set(K::MOVWS, "\n WW(S->ea = S->r[@n@], S->r[@m@]);\n");
  set(K::MOVLS, "\n WL(S->ea = S->r[@n@], S->r[@m@]);\n");
  set(K::MOVBL, "\n S->r[@n@] = (u32)SEXT(RB(S->ea = S->r[@m@]), 8);\n");
  set(K::MOVWL, "\n S->r[@n@] = (u32)SEXT(RW(S->ea = S->r[@m@]), 16);\n");
  set(K::MOVLL, "\n S->r[@n@] = RL(S->ea = S->r[@m@]);\n");
  set(K::MOVBM, "\n WB(S->ea = (S->r[@n@] -= 1), S->r[@m@]);\n");
  set(K::MOVWM, "\n WW(S->ea = (S->r[@n@] -= 2), S->r[@m@]);\n");
  set(K::MOVLM, "\n WL(S->ea = (S->r[@n@] -= 4), S->r[@m@]);\n");
  set(K::MOVBP, "\n S->r[@n@] = (u32)SEXT(RB(S->ea = S->r[@m@]), 8);\n if (@n@ != @m@)\n S->r[@m@] += 1;\n");
  set(K::MOVWP, "\n S->r[@n@] = (u32)SEXT(RW(S->ea = S->r[@m@]), 16);\n if (@n@ != @m@)\n S->r[@m@] += 2;\n");
  set(K::MOVLP, "\n S->r[@n@] = RL(S->ea = S->r[@m@]);\n if (@n@ != @m@)\n S->r[@m@] += 4;\n");
  set(K::MOVBS4, "\n WB(S->ea = S->r[@n@] + @d@, S->r[0]);\n");
  set(K::MOVWS4, "\n WW(S->ea = S->r[@n@] + @d@ * 2, S->r[0]);\n");
  set(K::MOVLS4, "\n WL(S->ea = S->r[@n@] + @d@ * 4, S->r[@m@]);\n");
  set(K::MOVBL4, "\n S->r[0] = (u32)SEXT(RB(S->ea = S->r[@m@] + @d@), 8);\n");
  set(K::MOVWL4, "\n S->r[0] = (u32)SEXT(RW(S->ea = S->r[@m@] + @d@ * 2), 16);\n");
  set(K::MOVLL4, "\n S->r[@n@] = RL(S->ea = S->r[@m@] + @d@ * 4);\n");
  set(K::MOVBS0, "\n WB(S->ea = S->r[@n@] + S->r[0], S->r[@m@]);\n");
  set(K::MOVWS0, "\n WW(S->ea = S->r[@n@] + S->r[0], S->r[@m@]);\n");
  set(K::MOVLS0, "\n WL(S->ea = S->r[@n@] + S->r[0], S->r[@m@]);\n");
  set(K::MOVBL0, "\n S->r[@n@] = (u32)SEXT(RB(S->ea = S->r[@m@] + S->r[0]), 8);\n");
  set(K::MOVWL0, "\n S->r[@n@] = (u32)SEXT(RW(S->ea = S->r[@m@] + S->r[0]), 16);\n");
  set(K::MOVLL0, "\n S->r[@n@] = RL(S->ea = S->r[@m@] + S->r[0]);\n");
  set(K::MOVBSG, "\n WB(S->ea = S->gbr + @d@, S->r[0]);\n");
  set(K::MOVWSG, "\n WW(S->ea = S->gbr + @d@ * 2, S->r[0]);\n");
  set(K::MOVLSG, "\n WL(S->ea = S->gbr + @d@ * 4, S->r[0]);\n");
  set(K::MOVBLG, "\n S->r[0] = (u32)SEXT(RB(S->ea = S->gbr + @d@), 8);\n");
  set(K::MOVWLG, "\n S->r[0] = (u32)SEXT(RW(S->ea = S->gbr + @d@ * 2), 16);\n");
  set(K::MOVLLG, "\n S->r[0] = RL(S->ea = S->gbr + @d@ * 4);\n");
  set(K::MOVT, "\n S->r[@n@] = S->sr & SH_T;\n");
  set(K::MOVCAL, "\n WL(S->ea = S->r[REG_N], S->r[0]);\n");

  // Control and system registers.
  set(K::LDCGBR, "\n S->gbr = S->r[@m@];\n");
  set(K::LDCVBR, "\n S->vbr = S->r[@m@];\n");
  set(K::LDCMGBR, "\n S->gbr = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n S->icount -= 2;\n");
  set(K::LDCMVBR, "\n S->vbr = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n S->icount -= 2;\n");
  set(K::LDSMACH, "\n S->mach = S->r[@m@];\n");
  set(K::LDSMACL, "\n S->macl = S->r[@m@];\n");
  set(K::LDSPR, "\n S->pr = S->r[@m@];\n");
  set(K::LDSMMACH, "\n S->mach = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n");
  set(K::LDSMMACL, "\n S->macl = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n");
  set(K::LDSMPR, "\n S->pr = RL(S->ea = S->r[@m@]);\n S->r[@m@] += 4;\n");
  set(K::STCSR, "\n S->r[@n@] = S->sr;\n");
  set(K::STCGBR, "\n S->r[@n@] = S->gbr;\n");
  set(K::STCVBR, "\n S->r[@n@] = S->vbr;\n");
  set(K::STCMSR, "\n WL(S->ea = (S->r[@n@] -= 4), S->sr);\n S->icount--;\n");
  set(K::STCMGBR, "\n WL(S->ea = (S->r[@n@] -= 4), S->gbr);\n S->icount--;\n");
  set(K::STCMVBR, "\n WL(S->ea = (S->r[@n@] -= 4), S->vbr);\n S->icount--;\n");
  set(K::STSMACH, "\n S->r[@n@] = S->mach;\n");
  set(K::STSMACL, "\n S->r[@n@] = S->macl;\n");
  set(K::STSPR, "\n S->r[@n@] = S->pr;\n");
  set(K::STSMMACH, "\n WL(S->ea = (S->r[@n@] -= 4), S->mach);\n");
  set(K::STSMMACL, "\n WL(S->ea = (S->r[@n@] -= 4), S->macl);\n");
  set(K::STSMPR, "\n WL(S->ea = (S->r[@n@] -= 4), S->pr);\n");
  set(K::CLRT, "\n S->sr &= ~SH_T;\n");
  set(K::SETT, "\n S->sr |= SH_T;\n");
  set(K::CLRS, "\n S->sr &= ~SH_S;\n");
  set(K::SETS, "\n S->sr |= SH_S;\n");
  set(K::NOP, "\n");

  // Branches: they only set pc (BT/BF) or m_delay; the emitter finds the target.
  set(K::BT, "\n if ((S->sr & SH_T) != 0)\n {\n S->pc = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;\n S->icount -= 2;\n }\n");
  set(K::BF, "\n if ((S->sr & SH_T) == 0)\n {\n S->pc = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;\n S->icount -= 2;\n }\n");
  set(K::BTS, "\n if ((S->sr & SH_T) != 0)\n {\n S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;\n S->icount--;\n }\n");
  set(K::BFS, "\n if ((S->sr & SH_T) == 0)\n {\n S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 8) * 2 + 2;\n S->icount--;\n }\n");
  set(K::BRA, "\n S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 12) * 2 + 2;\n S->icount--;\n");
  set(K::BSR, "\n S->pr = S->pc + 2;\n S->m_delay = S->ea = S->pc + (u32)SEXT(@d@, 12) * 2 + 2;\n S->icount--;\n");
  set(K::BRAF, "\n S->m_delay = S->ea = S->pc + S->r[@m@] + 2;\n S->icount--;\n");
  set(K::BSRF, "\n S->pr = S->pc + 2;\n S->m_delay = S->ea = S->pc + S->r[@m@] + 2;\n S->icount--;\n");
  // A register branch to address 0 leaves m_delay at 0, so its slot runs as an ordinary
  // instruction that advances pc itself: pc must be current before the slot, as it is for
  // every branch whose fragment reads S->pc.
  set(K::JMP, "\n S->pc = PCV;\n S->m_delay = S->ea = S->r[@m@];\n");
  set(K::JSR, "\n S->pr = S->pc + 2;\n S->m_delay = S->ea = S->r[@m@];\n S->icount--;\n");
  set(K::RTS, "\n S->pc = PCV;\n S->m_delay = S->ea = S->pr;\n S->icount--;\n");
  // Address arithmetic follows two rules. Branch displacements count halfwords from two bytes past
  // pc: for BT at 0x8C001000, pc is 0x8C001002 and @d@ 0xFE adds -2 * 2 + 2 = -2, so it branches
  // to itself. Long PC-relative loads first round PCV + 2 down to a multiple of four: at 0x1002,
  // PCV is 0x1004, the base is 0x1004, and @d@ 1 reads 0x1008. Post-increment loads skip the
  // increment when @n@ equals @m@; otherwise it would alter the value just loaded.
  return t;
}

// Built by the compiler, so a key outside the array fails the build instead of writing past it.
// The texts here still say S->r[..]; code that wants the form given to the compiler has to take it
// from template_table.
constexpr std::array<std::string_view, kKeyCount> kTexts = make_texts();

// TinyCC adds a struct member's offset and an array index separately, one instruction each,
// while a constant index into a cast pointer costs one: registers are written S->r[..] above
// for reading and addressed as words of the record in the text handed to the compiler.
static_assert(offsetof(S_, r) == 5 * sizeof(uint32_t));

// Replaces just the opening of each register access and leaves the index and its closing bracket
// alone: S->r[@n@] becomes ((u32 *)S)[5 + @n@]. The index is now the right side of an addition, so
// an index containing an operator weaker than + needs its own parentheses, as REG_N and REG_M
// have.
std::string register_words(std::string_view text) {
  std::string out(text);
  // The search is for this exact spelling. A fragment that reached a register through different
  // spacing or a pointer would still compile to the same meaning but keep the slower addressing.
  static constexpr std::string_view kFrom = "S->r[";
  // The 5 is the position of r in the state record counted in 32-bit words, the value asserted
  // above. If fields are added before r, both must change together, or fragments would read and
  // write the wrong fields.
  static constexpr std::string_view kTo = "((u32 *)S)[5 + ";
  // The replacement is longer than what it replaces, so the search goes on from the end of the
  // inserted text. In "\n S->r[@n@]" the match is at 2 and the next search starts at 17, on the
  // index. Text without a register access, such as NOP's, comes back unchanged.
  for (std::size_t at = out.find(kFrom); at != std::string::npos; at = out.find(kFrom, at + kTo.size()))
    out.replace(at, kFrom.size(), kTo);
  return out;
}

}  // namespace

// The result is indexed by Key value. Each static is initialised once, even if several threads
// make the first call together, and later calls only return the reference.
const std::array<InsnTemplate, kKeyCount>& template_table() {
  // These strings own the rewritten text that the table's views point into, so they must be static
  // and must be finished before the table is built. Neither the array nor a string in it may
  // change afterwards: a short string can keep its characters inside the object itself, so even
  // moving it would leave a view dangling.
  static const std::array<std::string, kKeyCount> texts = [] {
    std::array<std::string, kKeyCount> t;
    // Runs over every key, including those with an empty text, to keep the positions equal to the
    // Key values.
    for (int i = 0; i < kKeyCount; ++i) t[i] = register_words(kTexts[i]);
    return t;
  }();
  // Built after texts, because its rows take views of those strings and not copies.
  static const std::array<InsnTemplate, kKeyCount> table = [] {
    std::array<InsnTemplate, kKeyCount> t{};
    for (int i = 0; i < kKeyCount; ++i) {
      // Rows are matched by position alone, so kKeyInfo has to list its keys in the order of Key;
      // a row out of place would give an instruction another one's name and flag.
      const KeyInfo& info = kKeyInfo[i];
      int count = 0;
      // operand_names returns the names and reports through count how many of them apply, so the
      // call has to come before the row that reads count.
      const auto names = operand_names(static_cast<Key>(i), &count);
      // An untranslatable key gets flag 1 and an empty text even if make_texts holds one for it,
      // so the flag in kKeyInfo decides. A reader of the table should test the flag and not the
      // text, since an empty text alone does not say why it is empty.
      t[i] = {info.name, info.untranslatable ? 1u : 0u, static_cast<uint32_t>(count), names,
              info.untranslatable ? std::string_view{} : std::string_view(texts[i])};
    }
    return t;
  }();
  return table;
}

// Position i here names the same key as row i of template_table, as both copy kKeyInfo[i].name. It
// does not build the larger table, so asking for names alone costs no text rewriting.
const std::array<std::string_view, kKeyCount>& template_keys() {
  static const std::array<std::string_view, kKeyCount> keys = [] {
    std::array<std::string_view, kKeyCount> k{};
    // Copies just the view; the characters stay where kKeyInfo's names point. Untranslatable keys
    // are included, so the list covers all kKeyCount positions.
    for (int i = 0; i < kKeyCount; ++i) k[i] = kKeyInfo[i].name;
    return k;
  }();
  return keys;
}

}  // namespace vx4k
