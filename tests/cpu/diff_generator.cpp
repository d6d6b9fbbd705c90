/*
 * Generates random SH instruction blocks and runs them on the project's core and under qemu, so
 * that the two outcomes can be compared. While a block is being built, every opcode goes both into
 * the block and into the memory of a private lockstep core, which runs it soon afterwards. The
 * generator can therefore look at live register values, such as a divisor, and see where a taken
 * branch leads. A finished block carries its own start state, and both runners return registers
 * and scratch memory in one common layout. describe() prints a block for a failure message.
 */
#include "tests/cpu/diff_generator.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vx4k::test {
namespace {

// Start value of both r14 and GBR. Starting in the middle lets memory items use offsets on either
// side; the items rely on r14 keeping this value for the whole block.
constexpr uint32_t kScratchMiddle = DIFF_SCRATCH + DIFF_SCRATCH_SIZE / 2;
// r15 points at DIFF_CONTEXT, so this loads r0 from the word at offset 20, where load_block() puts
// it.
constexpr uint16_t kPrologue = 0x50F5;  // mov.l @(20,r15),r0
// Pushes r0, PR and T, then jumps through a saved address. After three pushes of 4 bytes,
// @(12,r15) is the word r15 pointed at before, so DIFF_CONTEXT itself holds the return address. r0
// is pushed first because MOVT and the jump overwrite it.
constexpr uint16_t kExit[] = {0x2F06, 0x4F22, 0x0029, 0x2F06, 0x50F3, 0x402B, 0x0009};
// The longest item is a divide chain of eight steps, 1 + 8 * 2 = 17 opcodes or 34 bytes, and the
// exit takes 14, so a body that reaches the limit still fits its slot.
constexpr uint32_t kBodyLimit = DIFF_SLOT_SIZE - 96;  // room for the last item, fillers and exit

constexpr uint16_t op_nm(uint16_t base, int n, int m) { return static_cast<uint16_t>(base | (n << 8) | (m << 4)); }
constexpr uint16_t op_n(uint16_t base, int n) { return static_cast<uint16_t>(base | (n << 8)); }
// The mask keeps the low byte, so a negative immediate is encoded in two's complement: -4 becomes
// 0xFC.
constexpr uint16_t op_i(uint16_t base, uint32_t imm) { return static_cast<uint16_t>(base | (imm & 0xFF)); }

// Two-register keys the oracle implements faithfully (ADDV, SUBV and the MAC forms are left to
// the table tests; DIV1 is emitted separately).
constexpr uint16_t kAlu2[] = {
    0x300C, 0x300E, 0x3008, 0x300A, 0x600B, 0x600A, 0x2009, 0x200B, 0x200A, 0x6007, 0x2008,
    0x200D, 0x6008, 0x6009, 0x600E, 0x600F, 0x600C, 0x600D, 0x6003, 0x3000, 0x3002, 0x3003,
    0x3006, 0x3007, 0x200C, 0x400C, 0x400D, 0x0007, 0x200F, 0x200E, 0x300D, 0x3005, 0x2007,
};
// One-register keys (ROTL and ROTR are left to the table tests).
constexpr uint16_t kAlu1[] = {0x4000, 0x4020, 0x4001, 0x4021, 0x4024, 0x4025, 0x4008, 0x4018,
                              0x4028, 0x4009, 0x4019, 0x4029, 0x4010, 0x4011, 0x4015, 0x0029};
constexpr uint16_t kNoOperand[] = {0x0008, 0x0018, 0x0028, 0x0019, 0x0009, 0x0048, 0x0058};

// Big-endian, like the memory of the qemu target that reads these words; get32() is the inverse.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

DiffGenerator::DiffGenerator(uint64_t seed) : rng_(seed), cpu_(bus_.handlers()) { bus_.attach(cpu_); }

// A quarter of the values are corner cases for carry, overflow and shift counts, a quarter are
// small numbers from -128 to 127, and the rest use the full 32 bits.
uint32_t DiffGenerator::value() {
  static constexpr uint32_t kSpecial[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                          0xFFFF, 0x8000, 0x7FFF, 0xFFFF8000, 0x100, 31, 32, 0xFFFFFFE0};
  switch (pick(4)) {
    case 0: return kSpecial[pick(std::size(kSpecial))];
    case 1: return pick(256) - 128;
    default: return static_cast<uint32_t>(rng_());
  }
}

// Appends an opcode to the block and to the lockstep core's memory. It does not run it: a branch
// must have its delay slot emitted before catch_up() is called.
void DiffGenerator::emit(uint16_t op) {
  block_.code.push_back(op);
  bus_.poke8(pos_, static_cast<uint8_t>(op >> 8));
  bus_.poke8(pos_ + 1, static_cast<uint8_t>(op));
  pos_ += 2;
}

// Runs the lockstep core over everything emitted so far (it stops at a forward branch target
// that has not been emitted yet).
void DiffGenerator::catch_up() {
  S_& s = cpu_.state();
  // m_delay keeps the loop going while a delay slot is still due, whatever pc says. The guard
  // bounds the loop should pc stop advancing.
  for (int guard = 0; (s.m_delay || s.pc < pos_) && guard < 1000; ++guard) {
    s.icount = 1;
    cpu_.execute();
  }
}

// Yields an instruction that touches just registers and status, with no memory access and no use
// of PC. That is what makes it usable in a delay slot and as filler behind a branch.
uint16_t DiffGenerator::alu_op() {
  switch (pick(10)) {
    case 0: return op_n(kAlu1[pick(std::size(kAlu1))], dest());
    case 1: return kNoOperand[pick(std::size(kNoOperand))];
    case 2: return op_i(op_n(0x7000, dest()), pick(256));                // ADD #i
    case 3: return op_i(op_n(0xE000, dest()), pick(256));                // MOV #i
    case 4: {
      static constexpr uint16_t kImm[] = {0x8800, 0xC900, 0xCB00, 0xCA00, 0xC800};  // CMP/EQ AND OR XOR TST #i
      return op_i(kImm[pick(std::size(kImm))], pick(256));
    }
    case 5: {
      static constexpr uint16_t kSys[] = {0x400A, 0x401A, 0x402A, 0x401E, 0x001A, 0x000A, 0x002A, 0x0012};
      const uint16_t base = kSys[pick(std::size(kSys))];
      // In the 0x4xxx forms the register field is read, in the others it is written, so a store
      // has to draw its register from dest().
      return op_n(base, (base & 0xF000) == 0x4000 ? source() : dest());  // LDS, LDC Rm / STS, STC Rn
    }
    default: return op_nm(kAlu2[pick(std::size(kAlu2))], dest(), source());
  }
}

// A delay-slot instruction: ALU work or a scratch access through r14.
uint16_t DiffGenerator::slot_op() {
  // A quarter of the slots access memory. They go through r14 directly, since a slot has no room
  // for the instructions that set up another base; d counts longs, so the reach is 0 to 60 bytes
  // above the middle.
  if (pick(4) == 0) {
    const int d = static_cast<int>(pick(16));
    return pick(2) ? op_nm(0x5000, dest(), 14) | d : op_nm(0x1000, 14, source()) | d;  // MOV.L @(d,r14) / MOV.L Rm,@(d,r14)
  }
  return alu_op();
}

// Points reg at the scratch middle plus offset. ADD takes a signed 8-bit immediate, so offset must
// lie in -128..127; the callers stay within -100..99.
void DiffGenerator::set_base(int reg, int offset) {
  emit(op_nm(0x6003, reg, 14));  // MOV r14,Rb
  if (offset != 0) emit(op_i(op_n(0x7000, reg), static_cast<uint32_t>(offset)));
}

void DiffGenerator::memory_item() {
  const int size_log = static_cast<int>(pick(3));  // byte, word, long
  const int size = 1 << size_log;
  // Clearing the low bits aligns the offset downwards, also below zero: for a long, -99 becomes
  // -100 and 99 becomes 96.
  const int offset = (static_cast<int>(pick(200)) - 100) & ~(size - 1);
  int b = dest();
  const int other = dest();
  switch (pick(12)) {
    case 0:  // MOV.x Rm,@Rn / @Rn,Rn / Rm,@-Rn / @Rm+,Rn
    case 1: {
      static constexpr uint16_t kForms[] = {0x2000, 0x6000, 0x2004, 0x6004};
      const uint16_t form = kForms[pick(4)];
      set_base(b, offset);
      if (form == 0x6000 || form == 0x6004)
        emit(op_nm(form | size_log, other, b));  // n may equal the address register
      else
        emit(op_nm(form | size_log, b, pick(3) ? source() : b));
      break;
    }
    case 2: {  // @(disp,Rn) forms
      const int d = static_cast<int>(pick(16));
      set_base(b, offset);
      if (size_log == 2) {
        emit(pick(2) ? static_cast<uint16_t>(op_nm(0x5000, other, b) | d) : static_cast<uint16_t>(op_nm(0x1000, b, source()) | d));
      } else {
        // The byte and word forms have no field for a data register: they use R0 implicitly, and
        // the base register moves down to bits 4-7.
        const uint16_t base = static_cast<uint16_t>((pick(2) ? 0x8400 : 0x8000) | (size_log << 8));
        emit(static_cast<uint16_t>(base | (b << 4) | d));
      }
      break;
    }
    case 3: {  // @(R0,Rn) forms
      // R0 is the index here, so loading it would destroy a base held in the same register.
      if (b == 0) b = 1;
      const int index = (static_cast<int>(pick(64)) - 32) & ~(size - 1);
      set_base(b, offset);
      emit(op_i(0xE000, static_cast<uint32_t>(index)));
      const bool load = pick(2);
      emit(op_nm(static_cast<uint16_t>((load ? 0x000C : 0x0004) | size_log), load ? other : b, load ? b : source()));
      break;
    }
    case 4: {  // @(disp,GBR) forms and the GBR logic keys
      // An earlier LDC or LDC.L may have left any value in GBR. The lockstep core knows the
      // current one, so the reload is emitted only when needed.
      if (cpu_.state().gbr != kScratchMiddle) emit(0x4E1E);  // LDC r14,GBR
      if (pick(3) == 0) {
        static constexpr uint16_t kGbrLogic[] = {0xCD00, 0xCF00, 0xCE00, 0xCC00};
        // The logic forms address @(R0,GBR). MOV sign-extends its immediate, so R0 lies in
        // -128..127 around the scratch middle.
        emit(op_i(0xE000, pick(256)));
        emit(op_i(kGbrLogic[pick(4)], pick(256)));
      } else {
        // The displacement is unsigned and scaled by the size. A long at 255 starts 1020 bytes
        // above the middle, so the upper half of the scratch area must hold at least 1024 bytes.
        emit(op_i(static_cast<uint16_t>((pick(2) ? 0xC400 : 0xC000) | (size_log << 8)), pick(256)));
      }
      break;
    }
    case 5:  // TAS.B @Rn
      set_base(b, offset);
      emit(op_n(0x401B, b));
      break;
    case 6: {  // MAC.L with S clear and two different address registers
      int m = dest();
      // With one shared register the second set_base() would undo the first. The modulo stays
      // within r0-r13, so r13 is followed by r0 and r14 is left alone.
      if (m == b) m = (b + 1) % 14;
      set_base(b, offset & ~3);
      set_base(m, (static_cast<int>(pick(200)) - 100) & ~3);
      emit(0x0048);  // CLRS
      emit(op_nm(0x000F, b, m));
      break;
    }
    case 7: {  // LDS.L/LDC.L @Rm+ and STS.L/STC.L @-Rn of MACH, MACL, PR, GBR
      static constexpr uint16_t kLoads[] = {0x4006, 0x4016, 0x4026, 0x4017};
      static constexpr uint16_t kStores[] = {0x4002, 0x4012, 0x4022, 0x4013};
      set_base(b, offset & ~3);
      // The loads put scratch contents into PR or GBR, which is why the GBR forms above check
      // their base before use. These transfers are longs, hence the alignment to 4 regardless of
      // size.
      emit(op_n(pick(2) ? kLoads[pick(4)] : kStores[pick(4)], b));
      break;
    }
    default: {  // a divide chain
      if (pick(2))
        emit(0x0019);
      else
        emit(op_nm(0x2007, dest(), source()));  // DIV0S
      const int n = dest();
      const int m = source();
      const int q = dest();
      for (int steps = static_cast<int>(pick(8)) + 1; steps > 0; --steps) {
        // Shifts the quotient bit in T into q. It is left out when q is also the dividend or the
        // divisor, as it would change an operand of the division.
        if (q != n && q != m) emit(op_n(0x4024, q));  // ROTCL
        // The divisor test below needs the register value as it is at this point of the block.
        catch_up();
        // The oracle's divide step is wrong for a zero divisor, which DIV1 Rn,Rn can also
        // produce by shifting its own operand.
        if (cpu_.state().r[m] == 0 || m == n) break;
        emit(op_nm(0x3004, n, m));
        catch_up();
      }
      break;
    }
  }
}

// Emits a PC-relative load or MOVA with its literals right behind it: the instruction at a, a BRA
// at a + 2, its slot at a + 4, and the data from a + 6.
void DiffGenerator::literal_item() {
  const uint32_t a = pos_;
  const int kind = static_cast<int>(pick(3));  // MOV.W @(d,PC), MOV.L @(d,PC), MOVA
  const uint32_t data_start = a + 6;           // after the branch and its slot
  const uint32_t words = pick(4) + 2;
  const uint32_t data_end = data_start + 2 * words;
  uint16_t op = 0;
  if (kind == 0) {
    // MOV.W counts in words from a + 4, and the data starts 2 bytes later, so the smallest d is 1.
    const uint32_t d = (data_start - (a + 4)) / 2 + pick(words - 1);
    op = op_i(op_n(0x9000, dest()), d);
  } else {
    // The long forms count from PC rounded down to 4, so lo is the first aligned long inside the
    // data. With a = 0x1000, first is 0x1004 and the data starts at 0x1006, so lo is 1 and the
    // literal is at 0x1008.
    const uint32_t first = ((a + 4) & ~3u);
    const uint32_t lo = (data_start > first) ? (data_start - first + 3) / 4 : 0;
    const uint32_t hi = (data_end - 4 - first) / 4;
    const uint32_t d = hi >= lo ? lo + pick(hi - lo + 1) : lo;
    // Two words may hold no aligned long: with a = 0x1000 the data ends at 0x100A, but the long at
    // 0x1008 would need 0x100C. Nothing has been emitted yet, so the item is just dropped.
    if (first + d * 4 + 4 > data_end) return;
    op = kind == 1 ? op_i(op_n(0xD000, dest()), d) : op_i(0xC700, d);
  }
  emit(op);
  // The target is the BRA's address + 4 + 2 * words, which is data_end, so the random literals are
  // not executed.
  emit(static_cast<uint16_t>(0xA000 | words));  // BRA over the literals
  emit(alu_op());
  for (uint32_t i = 0; i < words; ++i) emit(static_cast<uint16_t>(rng_()));
  catch_up();
}

// Emits one forward branch of up to a few instructions. Whatever a taken branch jumps over is not
// emitted here: generate() sees pc ahead of pos_ and fills the gap.
void DiffGenerator::branch_item() {
  const uint32_t skip = pick(5);
  switch (pick(7)) {
    case 0: {  // BT/BF, no slot
      static constexpr uint16_t kCond[] = {0x8900, 0x8B00};
      emit(op_i(kCond[pick(2)], skip));  // target = after the branch + 2 * (skip + 1)
      break;
    }
    case 1: {  // BT/S, BF/S
      static constexpr uint16_t kCond[] = {0x8D00, 0x8F00};
      // With a slot the target is the branch address + 4 + 2 * skip, so a skip of 0 lands right
      // behind the slot.
      emit(op_i(kCond[pick(2)], skip));
      emit(slot_op());
      break;
    }
    case 2:  // BRA, BSR
      emit(static_cast<uint16_t>((pick(2) ? 0xA000 : 0xB000) | skip));
      emit(slot_op());
      break;
    case 3: {  // BRAF, BSRF
      const int m = dest();
      // BRAF and BSRF add the register to the branch address + 4, so it holds the distance in
      // bytes, 0 to 8.
      emit(op_i(op_n(0xE000, m), 2 * skip));
      emit(op_n(pick(2) ? 0x0023 : 0x0003, m));
      emit(slot_op());
      break;
    }
    default: {  // MOVA then JMP, JSR or RTS
      const int form = static_cast<int>(pick(3));
      const uint32_t a = pos_;
      // The first address behind the delay slot. The RTS form is one instruction longer because PR
      // has to be loaded from r0 first.
      const uint32_t after = a + (form == 2 ? 8 : 6);
      const uint32_t first = (a + 4) & ~3u;
      // MOVA reaches multiples of 4, so the distance is rounded up and the target cannot fall into
      // the sequence itself. With a = 0x1000 and JMP, after is 0x1006 and the nearest target
      // 0x1008; the random part adds up to two longs.
      uint32_t d = (after - first + 3) / 4 + pick(3);
      emit(op_i(0xC700, d));
      if (form == 2) {
        emit(0x402A);  // LDS r0,PR
        emit(0x000B);  // RTS
      } else {
        emit(form == 0 ? 0x402B : 0x400B);  // JMP @r0 / JSR @r0
      }
      emit(slot_op());
      break;
    }
  }
  catch_up();
}

// Half of the items are plain ALU work, three in ten access memory, and branches and literals get
// one in ten each. generate() calls this only when pc has reached pos_, so the lockstep registers
// are current.
void DiffGenerator::item() {
  switch (pick(10)) {
    case 0:
    case 1:
    case 2: memory_item(); break;
    case 3: branch_item(); break;
    case 4: literal_item(); break;
    default: emit(alu_op()); break;
  }
  catch_up();
}

// Puts a block and its start state into a core. The whole slot is cleared first, so no code of an
// earlier block is left behind a shorter one. The block's scratch must already have its full size.
void load_block(const DiffBlock& block, ShTestBus& bus, Sh3Cpu& cpu) {
  for (uint32_t i = 0; i < DIFF_SLOT_SIZE; ++i) bus.poke8(block.code_address + i, 0);
  for (std::size_t i = 0; i < block.code.size(); ++i) {
    bus.poke8(block.code_address + 2 * static_cast<uint32_t>(i), static_cast<uint8_t>(block.code[i] >> 8));
    bus.poke8(block.code_address + 2 * static_cast<uint32_t>(i) + 1, static_cast<uint8_t>(block.code[i]));
  }
  for (uint32_t i = 0; i < DIFF_SCRATCH_SIZE; ++i) bus.poke8(DIFF_SCRATCH + i, block.scratch[i]);
  // The prologue reads r0 from here, so the register and this word must agree.
  bus.poke32(DIFF_CONTEXT + 20, block.r[0]);
  S_& s = cpu.state();
  s = S_{};
  for (int i = 0; i < 15; ++i) s.r[i] = block.r[i];
  s.r[15] = DIFF_CONTEXT;
  // SR gets T and S alone, so the block runs with SH_MD clear.
  s.sr = (block.t ? SH_T : 0) | (block.s ? SH_S : 0);
  s.pr = block.pr;
  s.mach = block.mach;
  s.macl = block.macl;
  s.gbr = block.gbr;
  s.pc = block.code_address;
}

DiffBlock DiffGenerator::generate(uint32_t code_address) {
  block_ = DiffBlock{};
  block_.code_address = code_address;
  for (int i = 0; i < 14; ++i) block_.r[i] = value();
  block_.r[14] = kScratchMiddle;
  block_.t = pick(2);
  block_.s = pick(2);
  block_.pr = value();
  block_.mach = value();
  block_.macl = value();
  block_.gbr = kScratchMiddle;
  block_.scratch.resize(DIFF_SCRATCH_SIZE);
  for (uint8_t& b : block_.scratch) b = static_cast<uint8_t>(rng_());

  pos_ = code_address;
  // The code is still empty, so this clears the slot and sets the start state. It has to come
  // before the first emit(), whose opcode it would otherwise wipe.
  load_block(block_, bus_, cpu_);
  emit(kPrologue);
  catch_up();
  S_& s = cpu_.state();
  // Past the limit the loop still goes on while a taken branch points beyond pos_; otherwise the
  // jump could land in or behind the exit code.
  while (pos_ < code_address + kBodyLimit || s.pc > pos_) {
    if (s.pc > pos_)
      emit(alu_op());  // skipped by a taken branch: never executed
    else
      item();
  }
  // Taken before the exit code is added, because run_on_core() stops at this address and does not
  // execute that code.
  block_.exit_address = pos_;
  for (uint16_t op : kExit) emit(op);
  return block_;
}

// Runs a block in single steps up to its exit address and collects the result: r0-r14, T, PR,
// MACH, MACL and GBR, then the scratch area. If the guard of 4096 steps runs out, the state
// reached so far is returned.
DiffOutcome run_on_core(const DiffBlock& block, ShTestBus& bus, Sh3Cpu& cpu) {
  load_block(block, bus, cpu);
  S_& s = cpu.state();
  for (int guard = 0; (s.pc != block.exit_address || s.m_delay) && guard < 4096; ++guard) {
    s.icount = 1;
    cpu.execute();
  }
  DiffOutcome out;
  for (int i = 0; i < 15; ++i) out.words[i] = s.r[i];
  out.words[15] = s.sr & SH_T;
  out.words[16] = s.pr;
  out.words[17] = s.mach;
  out.words[18] = s.macl;
  out.words[19] = s.gbr;
  out.scratch.resize(DIFF_SCRATCH_SIZE);
  for (uint32_t i = 0; i < DIFF_SCRATCH_SIZE; ++i) out.scratch[i] = bus.peek8(DIFF_SCRATCH + i);
  return out;
}

// Sends the blocks to the runner in one batch and reads back one fixed-size record per block. out
// is replaced only on success; on failure it stays as it was and error says why.
bool run_on_qemu(const std::string& runner, const std::vector<DiffBlock>& blocks, std::vector<DiffOutcome>& out,
                 std::string& error) {
  std::vector<uint8_t> input;
  for (const DiffBlock& b : blocks) {
    put32(input, b.code_address);
    // r0 is sent last, after the code length, so the header is 23 words: the address, r1-r14, T,
    // PR, MACH, MACL, GBR, S, the length and r0.
    for (int i = 1; i < 15; ++i) put32(input, b.r[i]);
    put32(input, b.t);
    put32(input, b.pr);
    put32(input, b.mach);
    put32(input, b.macl);
    put32(input, b.gbr);
    put32(input, b.s);
    put32(input, static_cast<uint32_t>(b.code.size() * 2));
    put32(input, b.r[0]);
    input.insert(input.end(), b.scratch.begin(), b.scratch.end());
    for (uint16_t op : b.code) {
      input.push_back(static_cast<uint8_t>(op >> 8));
      input.push_back(static_cast<uint8_t>(op));
    }
  }
  const auto dir = std::filesystem::temp_directory_path();
  // The process ID keeps test processes that run at the same time from overwriting each other's
  // files.
  const std::string stem = (dir / ("vx4k_diff_" + std::to_string(::getpid()))).string();
  const std::string in_path = stem + ".in", out_path = stem + ".out";
  {
    // The inner scope closes the stream, so the input is flushed to disk before qemu opens it.
    std::ofstream f(in_path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  const std::string command = "qemu-sh4eb '" + runner + "' < '" + in_path + "' > '" + out_path + "'";
  const int status = std::system(command.c_str());
  std::ifstream f(out_path, std::ios::binary);
  const std::vector<uint8_t> output((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Setting VX4K_DIFF_KEEP keeps the input file, so a failing batch can be run again by hand.
  if (!std::getenv("VX4K_DIFF_KEEP")) std::filesystem::remove(in_path);
  std::filesystem::remove(out_path);
  const std::size_t record = DIFF_OUT_WORDS * 4 + DIFF_SCRATCH_SIZE;
  // The size check catches a runner that stopped early yet reported success, and it keeps the loop
  // below within the output.
  if (status != 0 || output.size() != record * blocks.size()) {
    error = "qemu-sh4eb run failed (status " + std::to_string(status) + ", " + std::to_string(output.size()) +
            " bytes of " + std::to_string(record * blocks.size()) + ")";
    return false;
  }
  out.clear();
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const uint8_t* p = output.data() + b * record;
    DiffOutcome o;
    for (int i = 0; i < DIFF_OUT_WORDS; ++i) o.words[i] = get32(p + 4 * i);
    o.scratch.assign(p + DIFF_OUT_WORDS * 4, p + record);
    out.push_back(std::move(o));
  }
  return true;
}

// Lists the start state and a straight disassembly of the whole block, so literals and skipped
// filler appear as instructions too.
std::string describe(const DiffBlock& block) {
  std::ostringstream os;
  os << std::hex;
  os << "block at " << block.code_address << ", exit at " << block.exit_address << "\n  in:";
  // std::hex stays in force on the stream, so it is switched off for the register number and back
  // on for the value.
  for (int i = 0; i < 15; ++i) os << " r" << std::dec << i << std::hex << "=" << block.r[i];
  os << " T=" << block.t << " S=" << block.s << " PR=" << block.pr << " MACH=" << block.mach << " MACL=" << block.macl
     << "\n";
  for (std::size_t i = 0; i < block.code.size(); ++i) {
    const uint16_t op = block.code[i];
    const uint32_t address = block.code_address + 2 * static_cast<uint32_t>(i);
    os << "  " << address << ": " << op << " " << disassemble(op, address) << "\n";
  }
  return os.str();
}

}  // namespace vx4k::test
