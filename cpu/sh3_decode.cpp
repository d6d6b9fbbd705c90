#include "cpu/sh3_decode.h"

namespace vx4k {
namespace {

using K = Key;

Key decode_group0(uint16_t op) {
  const unsigned low = op & 0xF;
  const unsigned sub = (op >> 4) & 0xF;
  switch (low) {
    case 0x2:
      if (sub & 0x8) return K::STCRBANK;
      switch (sub) {
        case 0x0: return K::STCSR;
        case 0x1: return K::STCGBR;
        case 0x2: return K::STCVBR;
        case 0x3: return K::STCSSR;
        case 0x4: return K::STCSPC;
        default: return K::ILLEGAL;
      }
    case 0x3:
      switch (sub) {
        case 0x0: return K::BSRF;
        case 0x2: return K::BRAF;
        case 0x8: return K::PREFM;
        case 0x9: case 0xA: case 0xB: return K::TODO;  // operand-cache block operations
        case 0xC: return K::MOVCAL;
        default: return K::ILLEGAL;
      }
    case 0x4: return K::MOVBS0;
    case 0x5: return K::MOVWS0;
    case 0x6: return K::MOVLS0;
    case 0x7: return K::MULL;
    case 0x8:
      switch (sub & 0x7) {
        case 0x0: return K::CLRT;
        case 0x1: return K::SETT;
        case 0x2: return K::CLRMAC;
        case 0x3: return K::LDTLB;
        case 0x4: return K::CLRS;
        case 0x5: return K::SETS;
        default: return K::ILLEGAL;
      }
    case 0x9:
      switch (sub & 0x3) {
        case 0x0: return K::NOP;
        case 0x1: return K::DIV0U;
        case 0x2: return K::MOVT;
        default: return K::ILLEGAL;
      }
    case 0xA:
      switch (sub & 0x7) {
        case 0x0: return K::STSMACH;
        case 0x1: return K::STSMACL;
        case 0x2: return K::STSPR;
        case 0x3: return K::STCSGR;
        case 0x5: return K::STSFPUL;
        case 0x6: return K::STSFPSCR;
        case 0x7: return K::STCDBR;
        default: return K::ILLEGAL;
      }
    case 0xB:
      switch (sub & 0x3) {
        case 0x0: return K::RTS;
        case 0x1: return K::SLEEP;
        case 0x2: return K::RTE;
        default: return K::ILLEGAL;
      }
    case 0xC: return K::MOVBL0;
    case 0xD: return K::MOVWL0;
    case 0xE: return K::MOVLL0;
    case 0xF: return K::MAC_L;
    default: return K::ILLEGAL;
  }
}

Key decode_group4(uint16_t op) {
  const unsigned low8 = op & 0xFF;
  switch (op & 0xF) {
    case 0xC: return K::SHAD;
    case 0xD: return K::SHLD;
    case 0xF: return K::MAC_W;
    case 0xE:
      if (low8 & 0x80) return K::LDCRBANK;
      switch (low8) {
        case 0x0E: return K::LDCSR;
        case 0x1E: return K::LDCGBR;
        case 0x2E: return K::LDCVBR;
        case 0x3E: return K::LDCSSR;
        case 0x4E: return K::LDCSPC;
        default: return K::ILLEGAL;
      }
    case 0x7:
      if (low8 & 0x80) return K::LDCMRBANK;
      switch (low8) {
        case 0x07: return K::LDCMSR;
        case 0x17: return K::LDCMGBR;
        case 0x27: return K::LDCMVBR;
        case 0x37: return K::LDCMSSR;
        case 0x47: return K::LDCMSPC;
        default: return K::ILLEGAL;
      }
    case 0x3:
      if (low8 & 0x80) return K::STCMRBANK;
      switch (low8) {
        case 0x03: return K::STCMSR;
        case 0x13: return K::STCMGBR;
        case 0x23: return K::STCMVBR;
        case 0x33: return K::STCMSSR;
        case 0x43: return K::STCMSPC;
        default: return K::ILLEGAL;
      }
    case 0x2:
      switch (low8) {
        case 0x02: return K::STSMMACH;
        case 0x12: return K::STSMMACL;
        case 0x22: return K::STSMPR;
        case 0x32: return K::STCMSGR;
        case 0x52: return K::STSMFPUL;
        case 0x62: return K::STSMFPSCR;
        case 0xF2: return K::STCMDBR;
        default: return K::ILLEGAL;
      }
    case 0x6:
      switch (low8) {
        case 0x06: return K::LDSMMACH;
        case 0x16: return K::LDSMMACL;
        case 0x26: return K::LDSMPR;
        case 0x56: return K::LDSMFPUL;
        case 0x66: return K::LDSMFPSCR;
        case 0xF6: return K::LDCMDBR;
        default: return K::ILLEGAL;
      }
    case 0xA:
      switch (low8) {
        case 0x0A: return K::LDSMACH;
        case 0x1A: return K::LDSMACL;
        case 0x2A: return K::LDSPR;
        case 0x5A: return K::LDSFPUL;
        case 0x6A: return K::LDSFPSCR;
        case 0xFA: return K::LDCDBR;
        default: return K::ILLEGAL;
      }
    default:
      break;
  }
  // The single-register encodings ignore bits 6..7.
  switch (low8 & 0x3F) {
    case 0x00: return K::SHLL;
    case 0x01: return K::SHLR;
    case 0x04: return K::ROTL;
    case 0x05: return K::ROTR;
    case 0x08: return K::SHLL2;
    case 0x09: return K::SHLR2;
    case 0x0B: return K::JSR;
    case 0x10: return K::DT;
    case 0x11: return K::CMPPZ;
    case 0x15: return K::CMPPL;
    case 0x18: return K::SHLL8;
    case 0x19: return K::SHLR8;
    case 0x1B: return K::TAS;
    case 0x20: return K::SHAL;
    case 0x21: return K::SHAR;
    case 0x24: return K::ROTCL;
    case 0x25: return K::ROTCR;
    case 0x28: return K::SHLL16;
    case 0x29: return K::SHLR16;
    case 0x2B: return K::JMP;
    default: return K::ILLEGAL;
  }
}

Key decode_group_f(uint16_t op) {
  switch (op & 0xF) {
    case 0x0: return K::FADD;
    case 0x1: return K::FSUB;
    case 0x2: return K::FMUL;
    case 0x3: return K::FDIV;
    case 0x4: return K::FCMP_EQ;
    case 0x5: return K::FCMP_GT;
    case 0x6: return K::FMOVS0FR;
    case 0x7: return K::FMOVFRS0;
    case 0x8: return K::FMOVMRFR;
    case 0x9: return K::FMOVMRIFR;
    case 0xA: return K::FMOVFRMR;
    case 0xB: return K::FMOVFRMDR;
    case 0xC: return K::FMOVFR;
    case 0xE: return K::FMAC;
    case 0xF: return K::dbreak;
    default: break;
  }
  switch ((op >> 4) & 0xF) {
    case 0x0: return K::FSTS;
    case 0x1: return K::FLDS;
    case 0x2: return K::FLOAT;
    case 0x3: return K::FTRC;
    case 0x4: return K::FNEG;
    case 0x5: return K::FABS;
    case 0x6: return K::FSQRT;
    case 0x7: return K::FSRRA;
    case 0x8: return K::FLDI0;
    case 0x9: return K::FLDI1;
    case 0xA: return K::FCNVSD;
    case 0xB: return K::FCNVDS;
    case 0xE: return K::FIPR;
    case 0xF:
      if ((op & 0x0100) == 0) return K::FSSCA;
      if ((op & 0x0300) == 0x0100) return K::FTRV;
      if (op == 0xF3FD) return K::FSCHG;
      if (op == 0xFBFD) return K::FRCHG;
      return K::dbreak;
    default: return K::dbreak;
  }
}

}  // namespace

Key decode_key(uint16_t op) {
  static constexpr Key kGroup2[16] = {K::MOVBS, K::MOVWS,  K::MOVLS, K::ILLEGAL, K::MOVBM, K::MOVWM,
                                      K::MOVLM, K::DIV0S,  K::TST,   K::AND,     K::XOR,   K::OR,
                                      K::CMPSTR, K::XTRCT, K::MULU,  K::MULS};
  static constexpr Key kGroup3[16] = {K::CMPEQ, K::ILLEGAL, K::CMPHS, K::CMPGE, K::DIV1, K::DMULU,
                                      K::CMPHI, K::CMPGT,   K::SUB,   K::ILLEGAL, K::SUBC, K::SUBV,
                                      K::ADD,   K::DMULS,   K::ADDC,  K::ADDV};
  static constexpr Key kGroup6[16] = {K::MOVBL, K::MOVWL, K::MOVLL, K::MOV,   K::MOVBP, K::MOVWP,
                                      K::MOVLP, K::NOT,   K::SWAPB, K::SWAPW, K::NEGC,  K::NEG,
                                      K::EXTUB, K::EXTUW, K::EXTSB, K::EXTSW};
  static constexpr Key kGroup8[16] = {K::MOVBS4,  K::MOVWS4,  K::ILLEGAL, K::ILLEGAL, K::MOVBL4, K::MOVWL4,
                                      K::ILLEGAL, K::ILLEGAL, K::CMPIM,   K::BT,      K::ILLEGAL, K::BF,
                                      K::ILLEGAL, K::BTS,     K::ILLEGAL, K::BFS};
  static constexpr Key kGroupC[16] = {K::MOVBSG, K::MOVWSG, K::MOVLSG, K::TRAPA, K::MOVBLG, K::MOVWLG,
                                      K::MOVLLG, K::MOVA,   K::TSTI,   K::ANDI,  K::XORI,   K::ORI,
                                      K::TSTM,   K::ANDM,   K::XORM,   K::ORM};
  switch (op >> 12) {
    case 0x0: return decode_group0(op);
    case 0x1: return K::MOVLS4;
    case 0x2: return kGroup2[op & 0xF];
    case 0x3: return kGroup3[op & 0xF];
    case 0x4: return decode_group4(op);
    case 0x5: return K::MOVLL4;
    case 0x6: return kGroup6[op & 0xF];
    case 0x7: return K::ADDI;
    case 0x8: return kGroup8[(op >> 8) & 0xF];
    case 0x9: return K::MOVWI;
    case 0xA: return K::BRA;
    case 0xB: return K::BSR;
    case 0xC: return kGroupC[(op >> 8) & 0xF];
    case 0xD: return K::MOVLI;
    case 0xE: return K::MOVI;
    default: return decode_group_f(op);
  }
}

DecodeEntry decode_entry(uint16_t op) {
  const Key key = decode_key(op);
  const uint32_t n = (op >> 8) & 0xF;
  const uint32_t m4 = (op >> 4) & 0xF;
  const uint32_t low8 = op & 0xFF;
  const uint32_t low4 = op & 0xF;
  DecodeEntry e{static_cast<int16_t>(key), 0, {0, 0, 0}};
  auto set = [&e](std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) e.operands[e.operand_count++] = v;
  };
  switch (kKeyInfo[static_cast<int>(key)].form) {
    case OperandForm::kNone: break;
    case OperandForm::kOpcode: set({op}); break;
    case OperandForm::kN:
    case OperandForm::kM: set({n}); break;
    case OperandForm::kMN: set({m4, n}); break;
    case OperandForm::kImm: set({low8}); break;
    case OperandForm::kDisp:
      set({(key == K::BRA || key == K::BSR) ? uint32_t(op & 0xFFF) : low8});
      break;
    case OperandForm::kImmN: set({low8, n}); break;
    case OperandForm::kDispN:
      if (key == K::MOVWI || key == K::MOVLI)
        set({low8, n});
      else
        set({low4, m4});
      break;
    case OperandForm::kMDisp: set({m4, low4}); break;
    case OperandForm::kMDispN: set({m4, low4, n}); break;
  }
  return e;
}

std::array<std::string_view, 3> operand_names(Key key, int* count) {
  std::array<std::string_view, 3> names{};
  int c = 0;
  auto set = [&](std::initializer_list<std::string_view> list) {
    for (std::string_view s : list) names[c++] = s;
  };
  switch (kKeyInfo[static_cast<int>(key)].form) {
    case OperandForm::kNone: break;
    case OperandForm::kOpcode: set({"opcode"}); break;
    case OperandForm::kN: set({"n"}); break;
    case OperandForm::kM: set({"m"}); break;
    case OperandForm::kMN: set({"m", "n"}); break;
    case OperandForm::kImm: set({"i"}); break;
    case OperandForm::kDisp: set({"d"}); break;
    case OperandForm::kImmN: set({"i", "n"}); break;
    case OperandForm::kDispN: set({"d", "n"}); break;
    case OperandForm::kMDisp: set({"m", "d"}); break;
    case OperandForm::kMDispN: set({"m", "d", "n"}); break;
  }
  *count = c;
  return names;
}

const std::array<DecodeEntry, 65536>& decode_table() {
  // Function-local static: built once per process, thread-safe on first use.
  static const std::array<DecodeEntry, 65536> table = [] {
    std::array<DecodeEntry, 65536> t{};
    for (uint32_t op = 0; op < 65536; ++op) t[op] = decode_entry(static_cast<uint16_t>(op));
    return t;
  }();
  return table;
}

const std::array<Key, 65536>& key_table() {
  static const std::array<Key, 65536> table = [] {
    std::array<Key, 65536> t{};
    const auto& entries = decode_table();
    for (uint32_t op = 0; op < 65536; ++op) t[op] = static_cast<Key>(entries[op].template_index);
    return t;
  }();
  return table;
}

}  // namespace vx4k
