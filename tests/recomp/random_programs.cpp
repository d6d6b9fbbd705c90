#include "random_programs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/state_io.h"

namespace vx4k::test {
namespace {

using Rng = std::mt19937;

constexpr uint16_t kNop = 0x0009;
constexpr uint16_t kRts = 0x000B;
constexpr uint32_t kVbrAt = 0x0C00F000u;  // trap handler at +0x100, interrupt handler at +0x600
constexpr uint32_t kRamCodeAt = 0x0C010000u;
constexpr uint32_t kRomCodeAt = 0x00010000u;
constexpr uint32_t kTablesAt = 0x00300000u;
constexpr uint32_t kStackAt = 0x0C7F0000u;
constexpr uint32_t kDataPointer = kRandomDataBase + 0x1000u;  // room below it for pre-decrements
constexpr uint32_t kGbrOffset = 0x800u;

// Region bits that reach the same physical memory; code runs and stores land under all of them.
constexpr uint32_t kAliases[] = {0x80000000u, 0xA0000000u, 0x00000000u};

uint32_t pick(Rng& rng, uint32_t n) { return static_cast<uint32_t>(rng() % n); }
bool chance(Rng& rng, uint32_t percent) { return rng() % 100 < percent; }
uint32_t alias(Rng& rng) { return kAliases[pick(rng, 3)]; }

// What plain instructions do to their register fields.
enum FormFlags : uint8_t {
  kWritesN = 1,   // Rn is written
  kWritesM = 2,   // Rm is written (post-increment)
  kBaseR14 = 4,   // a store through Rn, which is the data pointer r14
  kMainOnly = 8,  // sets what a handler's RTE returns to, or the handlers' register bank
};

struct Form {
  const char* pattern;  // as in the key table: n, m, i, d, b and x fields
  uint8_t flags;
};

// Instructions that neither branch nor end a block and whose stores land in the data area: the
// building blocks of straight-line code and delay slots. Stores through other registers come from
// templates that point a scratch register at the data area first.
constexpr Form kForms[] = {
    {"0011nnnnmmmm1100", kWritesN},              // add rm,rn
    {"0011nnnnmmmm1110", kWritesN},              // addc rm,rn
    {"0011nnnnmmmm1111", kWritesN},              // addv rm,rn
    {"0011nnnnmmmm1000", kWritesN},              // sub rm,rn
    {"0011nnnnmmmm1010", kWritesN},              // subc rm,rn
    {"0011nnnnmmmm1011", kWritesN},              // subv rm,rn
    {"0011nnnnmmmm0100", kWritesN},              // div1 rm,rn
    {"0010nnnnmmmm1001", kWritesN},              // and rm,rn
    {"0010nnnnmmmm1011", kWritesN},              // or rm,rn
    {"0010nnnnmmmm1010", kWritesN},              // xor rm,rn
    {"0010nnnnmmmm1101", kWritesN},              // xtrct rm,rn
    {"0110nnnnmmmm0011", kWritesN},              // mov rm,rn
    {"0110nnnnmmmm1011", kWritesN},              // neg rm,rn
    {"0110nnnnmmmm1010", kWritesN},              // negc rm,rn
    {"0110nnnnmmmm0111", kWritesN},              // not rm,rn
    {"0110nnnnmmmm1110", kWritesN},              // exts.b rm,rn
    {"0110nnnnmmmm1111", kWritesN},              // exts.w rm,rn
    {"0110nnnnmmmm1100", kWritesN},              // extu.b rm,rn
    {"0110nnnnmmmm1101", kWritesN},              // extu.w rm,rn
    {"0110nnnnmmmm1000", kWritesN},              // swap.b rm,rn
    {"0110nnnnmmmm1001", kWritesN},              // swap.w rm,rn
    {"0100nnnnmmmm1100", kWritesN},              // shad rm,rn
    {"0100nnnnmmmm1101", kWritesN},              // shld rm,rn
    {"0110nnnnmmmm0000", kWritesN},              // mov.b @rm,rn
    {"0110nnnnmmmm0001", kWritesN},              // mov.w @rm,rn
    {"0110nnnnmmmm0010", kWritesN},              // mov.l @rm,rn
    {"0000nnnnmmmm1100", kWritesN},              // mov.b @(r0,rm),rn
    {"0000nnnnmmmm1101", kWritesN},              // mov.w @(r0,rm),rn
    {"0000nnnnmmmm1110", kWritesN},              // mov.l @(r0,rm),rn
    {"0101nnnnmmmmdddd", kWritesN},              // mov.l @(disp,rm),rn
    {"0110nnnnmmmm0100", kWritesN | kWritesM},   // mov.b @rm+,rn
    {"0110nnnnmmmm0101", kWritesN | kWritesM},   // mov.w @rm+,rn
    {"0110nnnnmmmm0110", kWritesN | kWritesM},   // mov.l @rm+,rn
    {"0000nnnnmmmm1111", kWritesN | kWritesM},   // mac.l @rm+,@rn+
    {"0100nnnnmmmm1111", kWritesN | kWritesM},   // mac.w @rm+,@rn+
    {"0011nnnnmmmm0000", 0},                     // cmp/eq rm,rn
    {"0011nnnnmmmm0010", 0},                     // cmp/hs rm,rn
    {"0011nnnnmmmm0011", 0},                     // cmp/ge rm,rn
    {"0011nnnnmmmm0110", 0},                     // cmp/hi rm,rn
    {"0011nnnnmmmm0111", 0},                     // cmp/gt rm,rn
    {"0010nnnnmmmm1100", 0},                     // cmp/str rm,rn
    {"0010nnnnmmmm1000", 0},                     // tst rm,rn
    {"0010nnnnmmmm0111", 0},                     // div0s rm,rn
    {"0011nnnnmmmm1101", 0},                     // dmuls.l rm,rn
    {"0011nnnnmmmm0101", 0},                     // dmulu.l rm,rn
    {"0000nnnnmmmm0111", 0},                     // mul.l rm,rn
    {"0010nnnnmmmm1111", 0},                     // muls.w rm,rn
    {"0010nnnnmmmm1110", 0},                     // mulu.w rm,rn
    {"0100nnnnxx000000", kWritesN},              // shll rn
    {"0100nnnnxx000001", kWritesN},              // shlr rn
    {"0100nnnnxx100000", kWritesN},              // shal rn
    {"0100nnnnxx100001", kWritesN},              // shar rn
    {"0100nnnnxx000100", kWritesN},              // rotl rn
    {"0100nnnnxx000101", kWritesN},              // rotr rn
    {"0100nnnnxx100100", kWritesN},              // rotcl rn
    {"0100nnnnxx100101", kWritesN},              // rotcr rn
    {"0100nnnnxx001000", kWritesN},              // shll2 rn
    {"0100nnnnxx001001", kWritesN},              // shlr2 rn
    {"0100nnnnxx011000", kWritesN},              // shll8 rn
    {"0100nnnnxx011001", kWritesN},              // shlr8 rn
    {"0100nnnnxx101000", kWritesN},              // shll16 rn
    {"0100nnnnxx101001", kWritesN},              // shlr16 rn
    {"0100nnnnxx010000", kWritesN},              // dt rn
    {"0000nnnnxx101001", kWritesN},              // movt rn
    {"0000nnnnx0001010", kWritesN},              // sts mach,rn
    {"0000nnnnx0011010", kWritesN},              // sts macl,rn
    {"0000nnnnx0101010", kWritesN},              // sts pr,rn
    {"0000nnnn00000010", kWritesN},              // stc sr,rn
    {"0000nnnn00010010", kWritesN},              // stc gbr,rn
    {"0000nnnn00100010", kWritesN},              // stc vbr,rn
    {"0000nnnn00110010", kWritesN},              // stc ssr,rn
    {"0000nnnn01000010", kWritesN},              // stc spc,rn
    {"0000nnnnx0111010", kWritesN},              // stc sgr,rn
    {"0000nnnnx1111010", kWritesN},              // stc dbr,rn
    {"0000nnnn1bbb0010", kWritesN},              // stc rb_bank,rn
    {"0111nnnniiiiiiii", kWritesN},              // add #imm,rn
    {"1110nnnniiiiiiii", kWritesN},              // mov #imm,rn
    {"1001nnnndddddddd", kWritesN},              // mov.w @(disp),rn
    {"1101nnnndddddddd", kWritesN},              // mov.l @(disp),rn
    {"0100nnnnxx010001", 0},                     // cmp/pz rn
    {"0100nnnnxx010101", 0},                     // cmp/pl rn
    {"0100mmmm00001010", 0},                     // lds rm,mach
    {"0100mmmm00011010", 0},                     // lds rm,macl
    {"0100mmmm11111010", 0},                     // ldc rm,dbr
    {"0100mmmm00111110", kMainOnly},             // ldc rm,ssr
    {"0100mmmm01001110", kMainOnly},             // ldc rm,spc
    {"0100mmmm1bbb1110", kMainOnly},             // ldc rm,rb_bank
    {"0100mmmm00000110", kWritesM},              // lds.l @rm+,mach
    {"0100mmmm00010110", kWritesM},              // lds.l @rm+,macl
    {"0100mmmm11110110", kWritesM},              // ldc.l @rm+,dbr
    {"0100mmmm00110111", kWritesM | kMainOnly},  // ldc.l @rm+,ssr
    {"0100mmmm01000111", kWritesM | kMainOnly},  // ldc.l @rm+,spc
    {"0100mmmm1bbb0111", kWritesM | kMainOnly},  // ldc.l @rm+,rb_bank
    {"11001001iiiiiiii", 0},                     // and #imm,r0
    {"11001011iiiiiiii", 0},                     // or #imm,r0
    {"11001010iiiiiiii", 0},                     // xor #imm,r0
    {"11000111dddddddd", 0},                     // mova @(disp),r0
    {"10000100mmmmdddd", 0},                     // mov.b @(disp,rm),r0
    {"10000101mmmmdddd", 0},                     // mov.w @(disp,rm),r0
    {"11000100dddddddd", 0},                     // mov.b @(disp,gbr),r0
    {"11000101dddddddd", 0},                     // mov.w @(disp,gbr),r0
    {"11000110dddddddd", 0},                     // mov.l @(disp,gbr),r0
    {"10001000iiiiiiii", 0},                     // cmp/eq #imm,r0
    {"11001000iiiiiiii", 0},                     // tst #imm,r0
    {"0000xxxxx0001000", 0},                     // clrt
    {"0000xxxxx0011000", 0},                     // sett
    {"0000xxxxx0101000", 0},                     // clrmac
    {"0000xxxxx1001000", 0},                     // clrs
    {"0000xxxxx1011000", 0},                     // sets
    {"0000xxxxxx001001", 0},                     // nop
    {"0000xxxxxx011001", 0},                     // div0u
    {"0000xxxxx0111000", 0},                     // ldtlb
    {"0001nnnnmmmmdddd", kBaseR14},              // mov.l rm,@(disp,rn)
    {"10000000nnnndddd", kBaseR14},              // mov.b r0,@(disp,rn)
    {"10000001nnnndddd", kBaseR14},              // mov.w r0,@(disp,rn)
    {"0010nnnnmmmm0000", kBaseR14},              // mov.b rm,@rn
    {"0010nnnnmmmm0001", kBaseR14},              // mov.w rm,@rn
    {"0010nnnnmmmm0010", kBaseR14},              // mov.l rm,@rn
    {"11000000dddddddd", 0},                     // mov.b r0,@(disp,gbr)
    {"11000001dddddddd", 0},                     // mov.w r0,@(disp,gbr)
    {"11000010dddddddd", 0},                     // mov.l r0,@(disp,gbr)
};

uint16_t encode(const char* pattern, uint32_t n, uint32_t m, uint32_t random) {
  int left[128] = {};
  for (const char* p = pattern; *p; ++p) ++left[static_cast<unsigned char>(*p)];
  uint16_t op = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = pattern[i];
    uint32_t bit;
    if (c == '0' || c == '1') {
      bit = static_cast<uint32_t>(c - '0');
    } else {
      const int k = --left[static_cast<unsigned char>(c)];
      const uint32_t value = c == 'n' ? n : c == 'm' ? m : random >> (c == 'x' ? 8 : c == 'b' ? 16 : 0);
      bit = (value >> k) & 1;
    }
    op = static_cast<uint16_t>(op | bit << (15 - i));
  }
  return op;
}

// Where plain instructions and templates may put their results.
struct Context {
  uint32_t dests = 0;  // registers plain instructions may write (r0 always among them)
  int counter = -1;    // the loop counter, never in dests; -1: no loops here
  int scratch[2] = {12, 13};
  bool handler = false;
  int level = -1;  // -1 main, 0 a routine that calls, 1 a leaf, 2 a handler
};

struct Literal {
  enum class Kind { kValue, kAddress, kOffset, kSiteHigh } kind = Kind::kValue;
  uint32_t value = 0;  // the value, or the region bits and the byte offset of an address
  int label = -1;      // kAddress, kOffset: the label; kSiteHigh: the site
  int from = -1;       // kOffset: the branch whose pc + 4 the offset starts from
};

// Sections of machine code with labels, branch displacements and literal pools filled in at the end.
class Assembler {
 public:
  static constexpr uint32_t kUnbound = 0xFFFFFFFFu;

  int label() {
    labels_.push_back(kUnbound);
    return static_cast<int>(labels_.size()) - 1;
  }
  void start(uint32_t physical) {
    if (!pool_.empty()) throw std::logic_error("pool left behind");
    sections_.push_back({physical, {}});
  }
  uint32_t here() const { return sections_.back().address + 2 * static_cast<uint32_t>(sections_.back().words.size()); }
  uint32_t section_start() const { return sections_.back().address; }
  void bind(int l) { labels_[static_cast<std::size_t>(l)] = here(); }
  bool bound(int l) const { return labels_[static_cast<std::size_t>(l)] != kUnbound; }
  uint32_t address(int l) const { return labels_[static_cast<std::size_t>(l)]; }
  void word(uint16_t w) { sections_.back().words.push_back(w); }
  // A pc-relative branch whose 8- or 12-bit displacement reaches `target`.
  void branch(uint16_t op, int target, int bits) {
    fixups_.push_back({position(), target, bits});
    word(op);
  }
  // mov.l @(disp,pc),rn of a literal in the next pool.
  void literal(int n, const Literal& lit) {
    pool_.push_back({position(), lit});
    word(static_cast<uint16_t>(0xD000 | n << 8));
  }
  // Bytes from the oldest pending literal's load to here.
  uint32_t pool_age() const { return pool_.empty() ? 0 : here() - address_of(pool_.front().at); }
  // The pending literals, after code that never runs on into them.
  void flush_pool() {
    if (pool_.empty()) return;
    if (here() & 2) word(kNop);
    for (const Placed& p : pool_) {
      const uint32_t insn = address_of(p.at);
      const uint32_t disp = (here() - ((insn + 4) & ~3u)) / 4;
      if (disp > 255) throw std::logic_error("literal out of reach");
      word_at(p.at) = static_cast<uint16_t>(word_at(p.at) | disp);
      values_.push_back({position(), p.lit});
      word(0);
      word(0);
    }
    pool_.clear();
  }

  std::vector<GeneratedProgram::Section> finish(const std::function<uint32_t(int)>& site_high) {
    if (!pool_.empty()) throw std::logic_error("pool left behind");
    for (std::size_t i = 1; i < sections_.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (sections_[i].address < sections_[j].address + 2 * sections_[j].words.size() &&
            sections_[j].address < sections_[i].address + 2 * sections_[i].words.size())
          throw std::logic_error("sections overlap");
    for (const Fixup& f : fixups_) {
      const uint32_t a = address_of(f.at);
      const uint32_t t = address(f.target);
      const int64_t disp = (int64_t{t} - a - 4) / 2;
      const int64_t reach = int64_t{1} << (f.bits - 1);
      const GeneratedProgram::Section& s = sections_[f.at.section];
      if (t == kUnbound || disp < -reach || disp >= reach || t < s.address || t >= s.address + 2 * s.words.size())
        throw std::logic_error("branch out of reach");
      word_at(f.at) = static_cast<uint16_t>(word_at(f.at) | (static_cast<uint32_t>(disp) & ((1u << f.bits) - 1)));
    }
    for (const Placed& v : values_) {
      uint32_t value = v.lit.value;
      switch (v.lit.kind) {
        case Literal::Kind::kValue: break;
        case Literal::Kind::kAddress:
          value = (address(v.lit.label) | (v.lit.value & 0xE0000000u)) + (v.lit.value & 3);
          break;
        case Literal::Kind::kOffset: value = address(v.lit.label) - (address(v.lit.from) + 4); break;
        case Literal::Kind::kSiteHigh: value = site_high(v.lit.label); break;
      }
      if ((v.lit.kind == Literal::Kind::kAddress || v.lit.kind == Literal::Kind::kOffset) &&
          (address(v.lit.label) == kUnbound || (v.lit.from >= 0 && address(v.lit.from) == kUnbound)))
        throw std::logic_error("literal of an unbound label");
      word_at(v.at) = static_cast<uint16_t>(value >> 16);
      word_at({v.at.section, v.at.index + 1}) = static_cast<uint16_t>(value);
    }
    return sections_;
  }

 private:
  struct Position {
    std::size_t section;
    std::size_t index;
  };
  struct Fixup {
    Position at;
    int target;
    int bits;
  };
  struct Placed {
    Position at;
    Literal lit;
  };

  Position position() const { return {sections_.size() - 1, sections_.back().words.size()}; }
  uint32_t address_of(Position p) const { return sections_[p.section].address + 2 * static_cast<uint32_t>(p.index); }
  uint16_t& word_at(Position p) { return sections_[p.section].words[p.index]; }

  std::vector<GeneratedProgram::Section> sections_;
  std::vector<uint32_t> labels_;
  std::vector<Fixup> fixups_;
  std::vector<Placed> pool_;    // literals whose loads wait for the next pool
  std::vector<Placed> values_;  // literals in pools, filled in at the end
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) { program_.seed = seed; }

  GeneratedProgram run();

 private:
  enum class SiteKind { kImmediate, kCondition, kWord, kLong };
  struct Site {
    int label;
    SiteKind kind;
    int table = -1;     // kWord: the table of words it takes
    uint32_t high = 0;  // kLong: the opcode bytes of both halves, as they sit in the long word
    bool placed = false;
    std::size_t routine = 0;  // where it was placed
  };
  struct Routine {
    int label;
    int level;  // 0 calls leaves, 1 is a leaf
    bool rom;
  };

  Context context_for(int level) const;
  uint16_t plain(const Context& c);
  uint16_t immediate_site_opcode(const Context& c);
  int reg_in(uint32_t mask) {
    for (;;) {
      const int r = static_cast<int>(pick(rng_, 16));
      if (mask >> r & 1) return r;
    }
  }

  void body(const Context& c, int budget, int depth);
  void keep_literals_in_reach(const Context& c);
  void item(const Context& c, int depth);
  void slot(const Context& c);
  void loop(const Context& c, int depth);
  void skip(const Context& c, int depth);
  void jump_over_data(const Context& c);
  void call(const Context& c);
  void place_site(const Context& c, Site& site);
  void patch(const Context& c);
  void rewrite_same(const Context& c);
  void stores(const Context& c);
  void push_pop(const Context& c);
  void gbr_logic(const Context& c);
  void mask(const Context& c);
  void routine(std::size_t index);
  void handler(uint32_t physical, int count_slot);
  void main_loop(int label);

  Site* next_site(bool condition);
  void placed(Site& site) {
    site.placed = true;
    site.routine = current_;
  }
  const Site& patch_target();
  int gate();
  void store(uint16_t op);
  bool in_ram() const { return as_.section_start() >= ShTestBus::kRamBase; }

  Rng rng_;
  Assembler as_;
  GeneratedProgram program_;
  std::vector<Site> sites_;
  std::vector<int> marks_;  // labels of RAM instructions, for rewrites of the same word
  std::vector<Routine> routines_;
  std::vector<std::pair<int, std::vector<uint16_t>>> tables_;
  std::size_t current_ = 0;  // the routine being generated
  uint32_t rarity_ = 0;      // how seldom the gated rewrites of this program run, 0 to 2
};

Context Generator::context_for(int level) const {
  Context c;
  c.level = level;
  if (level == 2) {
    // Bank 1 while BL is set: r0-r7 are the handler's own; r8-r15 belong to the interrupted code.
    c.handler = true;
    c.dests = 0x7F;
    c.counter = 7;
    c.scratch[0] = 5;
    c.scratch[1] = 6;
    return c;
  }
  c.dests = 0x33FF;  // r0-r9, r12, r13: r10 and r11 count loops, r14 points at data, r15 at the stack
  c.counter = level == 0 ? 10 : level == 1 ? 11 : -1;
  return c;
}

uint16_t Generator::plain(const Context& c) {
  for (;;) {
    const Form& f = kForms[pick(rng_, static_cast<uint32_t>(std::size(kForms)))];
    if ((f.flags & kMainOnly) && c.handler) continue;
    uint32_t n = (f.flags & kWritesN) ? static_cast<uint32_t>(reg_in(c.dests)) : pick(rng_, 16);
    const uint32_t m = (f.flags & kWritesM) ? static_cast<uint32_t>(reg_in(c.dests)) : pick(rng_, 16);
    if (f.flags & kBaseR14) n = 14;
    const uint16_t op = encode(f.pattern, n, m, static_cast<uint32_t>(rng_()));
    const KeyInfo& info = key_info(op);
    if (info.branch != Branch::kNone || info.ends_block) throw std::logic_error("a plain form that is not plain");
    return op;
  }
}

uint16_t Generator::immediate_site_opcode(const Context& c) {
  static constexpr uint16_t kOnR0[] = {0xC900, 0xCB00, 0xCA00, 0xC800, 0x8800};  // and, or, xor, tst, cmp/eq #imm
  const uint32_t imm = pick(rng_, 256);
  switch (pick(rng_, 3)) {
    case 0: return static_cast<uint16_t>(0x7000 | reg_in(c.dests) << 8 | imm);  // add #imm,rn
    case 1: return static_cast<uint16_t>(0xE000 | reg_in(c.dests) << 8 | imm);  // mov #imm,rn
    default: return static_cast<uint16_t>(kOnR0[pick(rng_, 5)] | imm);
  }
}

Generator::Site* Generator::next_site(bool condition) {
  for (Site& s : sites_)
    if (!s.placed && (s.kind == SiteKind::kCondition) == condition) return &s;
  return nullptr;
}

void Generator::body(const Context& c, int budget, int depth) {
  const uint32_t end = as_.here() + 2 * static_cast<uint32_t>(budget);
  while (as_.here() < end) {
    if (depth == 0) keep_literals_in_reach(c);
    item(c, depth);
  }
}

// Nested bodies stay short, so a pool flushed between top-level items is always in reach.
void Generator::keep_literals_in_reach(const Context& c) {
  if (as_.pool_age() < 500) return;
  const int over = as_.label();
  as_.branch(0xA000, over, 12);  // bra over the pool
  as_.word(plain(c));
  as_.flush_pool();
  as_.bind(over);
}

void Generator::item(const Context& c, int depth) {
  const uint32_t roll = pick(rng_, 100);
  if (roll < 38) {
    as_.word(plain(c));
  } else if (roll < 44) {
    stores(c);
  } else if (roll < 48) {
    push_pop(c);
  } else if (roll < 50) {
    gbr_logic(c);
  } else if (roll < 56) {
    if (depth == 0 && c.counter >= 0) loop(c, depth);
  } else if (roll < 64) {
    if (depth < 2) skip(c, depth);
  } else if (roll < 66) {
    if (depth < 2) jump_over_data(c);
  } else if (roll < 74) {
    if (c.level == -1 || c.level == 0) call(c);
  } else if (roll < 80) {
    Site* site = in_ram() ? next_site(false) : nullptr;
    if (site) place_site(c, *site);
  } else if (roll < 84) {
    patch(c);
  } else if (roll < 86) {
    rewrite_same(c);
  } else if (roll < 90) {
    as_.word(plain(c));
  } else if (roll < 92) {
    if (!c.handler) mask(c);
  } else if (roll < 93) {
    if (!c.handler) as_.word(static_cast<uint16_t>(0xC300 | pick(rng_, 256)));  // trapa
  } else if (roll < 97) {
    if (in_ram()) {
      marks_.push_back(as_.label());
      as_.bind(marks_.back());
      as_.word(plain(c));
    }
  } else if (roll < 98) {
    as_.word(0x0000);  // does nothing, but ends a block
  } else {
    as_.word(plain(c));
  }
}

void Generator::slot(const Context& c) {
  Site* site = in_ram() && chance(rng_, 10) ? next_site(false) : nullptr;
  if (site && site->kind == SiteKind::kWord) {
    place_site(c, *site);
    return;
  }
  as_.word(plain(c));
}

void Generator::loop(const Context& c, int depth) {
  const int counter = c.counter;
  as_.word(static_cast<uint16_t>(0xE000 | counter << 8 | (1 + pick(rng_, 5))));  // mov #k,counter
  const int top = as_.label();
  as_.bind(top);
  body(c, 10 + static_cast<int>(pick(rng_, 30)), depth + 1);
  as_.word(static_cast<uint16_t>(0x4010 | counter << 8 | pick(rng_, 4) << 6));  // dt counter
  Site* site = in_ram() && chance(rng_, 40) ? next_site(true) : nullptr;
  if (site) {
    as_.bind(site->label);
    placed(*site);
  }
  const bool delayed = chance(rng_, 50);
  as_.branch(delayed ? 0x8F00 : 0x8B00, top, 8);  // bf/s or bf back to the top
  // A plain instruction after the branch: its slot, or one that can become its slot.
  slot(c);
}

void Generator::skip(const Context& c, int depth) {
  for (uint32_t i = pick(rng_, 3); i > 0; --i) as_.word(plain(c));
  const int over = as_.label();
  Site* site = in_ram() && chance(rng_, 40) ? next_site(true) : nullptr;
  if (site) {
    as_.bind(site->label);
    placed(*site);
  }
  static constexpr uint16_t kConditional[] = {0x8900, 0x8B00, 0x8D00, 0x8F00};  // bt, bf, bt/s, bf/s
  as_.branch(kConditional[pick(rng_, 4)], over, 8);
  slot(c);
  body(c, 2 + static_cast<int>(pick(rng_, depth == 0 ? 28 : 12)), depth + 1);
  as_.bind(over);
}

void Generator::jump_over_data(const Context& c) {
  const int over = as_.label();
  as_.branch(0xA000, over, 12);  // bra
  slot(c);
  for (uint32_t i = 1 + pick(rng_, 6); i > 0; --i) as_.word(static_cast<uint16_t>(rng_()));
  as_.bind(over);
}

void Generator::call(const Context& c) {
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (i != current_ && (c.level == -1 || routines_[i].level == 1)) targets.push_back(i);
  if (targets.empty()) return;
  const Routine& target = routines_[targets[pick(rng_, static_cast<uint32_t>(targets.size()))]];
  const int s = c.scratch[pick(rng_, 2)];
  const uint32_t roll = pick(rng_, 3);
  if (roll == 0 && as_.bound(target.label) && as_.address(target.label) >= as_.section_start() &&
      as_.here() + 4 - as_.address(target.label) < 4000) {
    as_.branch(0xB000, target.label, 12);  // bsr
  } else if (roll == 1) {
    const int from = as_.label();
    as_.literal(s, {Literal::Kind::kOffset, 0, target.label, from});
    as_.bind(from);
    as_.word(static_cast<uint16_t>(0x0003 | s << 8));  // bsrf
  } else {
    as_.literal(s, {Literal::Kind::kAddress, alias(rng_), target.label, -1});
    as_.word(static_cast<uint16_t>(0x400B | s << 8 | pick(rng_, 4) << 6));  // jsr @rs
  }
  slot(c);
}

void Generator::place_site(const Context& c, Site& site) {
  placed(site);
  switch (site.kind) {
    case SiteKind::kImmediate:
      as_.bind(site.label);
      as_.word(immediate_site_opcode(c));
      break;
    case SiteKind::kWord: {
      std::vector<uint16_t> words;
      for (int i = 0; i < 4; ++i) words.push_back(plain(c));
      as_.bind(site.label);
      as_.word(words[0]);
      tables_.emplace_back(site.table, words);
      break;
    }
    case SiteKind::kLong: {
      if (as_.here() & 2) as_.word(plain(c));
      as_.bind(site.label);
      const uint16_t first = immediate_site_opcode(c), second = immediate_site_opcode(c);
      site.high = static_cast<uint32_t>(first & 0xFF00) << 16 | (second & 0xFF00);
      as_.word(first);
      as_.word(second);
      break;
    }
    case SiteKind::kCondition: break;  // placed by loops and skips
  }
}

// Rewrites run only every 4th to 256th time they are reached (a count in the data area gates them),
// so that code runs translated for a while between them. Returns the label to bind after the
// rewrite.
int Generator::gate() {
  static constexpr uint16_t kMasks[3][3] = {{3, 7, 15}, {31, 63, 127}, {127, 255, 255}};
  const int over = as_.label();
  const uint32_t count = 2 + pick(rng_, 6);
  as_.word(static_cast<uint16_t>(0x50E0 | count));                           // mov.l @(d,r14),r0
  as_.word(0x7001);                                                          // add #1,r0
  as_.word(static_cast<uint16_t>(0x1E00 | count));                           // mov.l r0,@(d,r14)
  as_.word(static_cast<uint16_t>(0xC800 | kMasks[rarity_][pick(rng_, 3)]));  // tst #mask,r0
  as_.branch(0x8B00, over, 8);                                               // bf over
  return over;
}

// Mostly sites that run soon after the store: later in the same routine (the next sites to be
// placed), or earlier in it, where a loop or a later call comes back to them.
const Generator::Site& Generator::patch_target() {
  std::vector<const Site*> near;
  const uint32_t roll = pick(rng_, 10);
  for (const Site& s : sites_) {
    if (roll < 4 && !s.placed && s.kind != SiteKind::kCondition && near.size() < 3) near.push_back(&s);
    if (roll >= 4 && roll < 7 && s.placed && s.routine == current_) near.push_back(&s);
  }
  if (!near.empty()) return *near[pick(rng_, static_cast<uint32_t>(near.size()))];
  return sites_[pick(rng_, static_cast<uint32_t>(sites_.size()))];
}

// A store that rewrites a site with another value it may take.
void Generator::patch(const Context& c) {
  if (sites_.empty()) return;
  // Often the site comes right after the store: the rewritten instruction is the next to run.
  Site* next = in_ram() && chance(rng_, 40) ? next_site(false) : nullptr;
  const Site& site = next ? *next : patch_target();
  const int over = gate();
  const int s = c.scratch[0], t = c.scratch[1];
  const int v = static_cast<int>(pick(rng_, 16));
  const uint32_t region = alias(rng_);
  switch (site.kind) {
    case SiteKind::kImmediate:
      as_.literal(s, {Literal::Kind::kAddress, region | 1, site.label, -1});
      // The immediate byte: a new value, or the same with its top bit set.
      store(static_cast<uint16_t>(chance(rng_, 25) ? 0x401B | s << 8 : 0x2000 | s << 8 | v << 4));  // tas.b, mov.b
      break;
    case SiteKind::kCondition:
      as_.word(static_cast<uint16_t>(0x6003 | v << 4));  // mov rv,r0
      as_.word(0xC906);                                  // and #6,r0
      as_.word(0xCB89);                                  // or #0x89,r0: bt, bf, bt/s or bf/s
      as_.literal(s, {Literal::Kind::kAddress, region, site.label, -1});
      store(static_cast<uint16_t>(0x2000 | s << 8));  // mov.b r0,@rs
      break;
    case SiteKind::kWord:
      as_.word(static_cast<uint16_t>(0x6003 | v << 4));  // mov rv,r0
      as_.word(0xC906);                                  // and #6,r0
      as_.literal(t, {Literal::Kind::kAddress, alias(rng_), site.table, -1});
      as_.word(static_cast<uint16_t>(0x000D | t << 4));  // mov.w @(r0,rt),r0
      as_.literal(s, {Literal::Kind::kAddress, region, site.label, -1});
      store(static_cast<uint16_t>(0x2001 | s << 8));  // mov.w r0,@rs
      break;
    case SiteKind::kLong:
      as_.word(static_cast<uint16_t>(0x6003 | v << 4));  // mov rv,r0
      as_.literal(t, {Literal::Kind::kValue, 0x00FF00FFu, -1, -1});
      as_.word(static_cast<uint16_t>(0x2009 | t << 4));  // and rt,r0
      as_.literal(t, {Literal::Kind::kSiteHigh, 0, static_cast<int>(&site - sites_.data()), -1});
      as_.word(static_cast<uint16_t>(0x200B | t << 4));  // or rt,r0
      as_.literal(s, {Literal::Kind::kAddress, region, site.label, -1});
      store(static_cast<uint16_t>(chance(rng_, 25) ? 0x00C3 | s << 8 : 0x2002 | s << 8));  // movca.l, mov.l r0,@rs
      break;
  }
  as_.bind(over);
  if (next) place_site(c, *next);
}

// Reads a code word and stores it back unchanged, which still kills the code translated from it.
void Generator::rewrite_same(const Context& c) {
  std::vector<int> targets = marks_;
  for (const Routine& r : routines_)
    if (!r.rom) targets.push_back(r.label);
  for (const Site& site : sites_) targets.push_back(site.label);
  const int target = targets[pick(rng_, static_cast<uint32_t>(targets.size()))];
  const int s = c.scratch[pick(rng_, 2)];
  const uint32_t size = pick(rng_, 3);  // byte, word, or the aligned long around the target
  const int over = gate();
  as_.literal(s, {Literal::Kind::kAddress, alias(rng_) | (size == 0 ? pick(rng_, 2) : 0), target, -1});
  as_.word(static_cast<uint16_t>(0x6000 | s << 4 | size));  // mov.b/w/l @rs,r0
  store(static_cast<uint16_t>(0x2000 | s << 8 | size));     // mov.b/w/l r0,@rs
  as_.bind(over);
}

// The store of a rewrite, sometimes in the delay slot of a branch to the next instruction.
void Generator::store(uint16_t op) {
  if (chance(rng_, 75)) {
    as_.word(op);
    return;
  }
  const int next = as_.label();
  as_.branch(0xA000, next, 12);  // bra
  as_.word(op);
  as_.bind(next);
}

// Stores through r0-indexed and scratch-register addresses inside the data area.
void Generator::stores(const Context& c) {
  const int v = static_cast<int>(pick(rng_, 16)), m = static_cast<int>(pick(rng_, 16));
  if (chance(rng_, 30)) {
    static constexpr uint16_t kMasks[] = {0xFF, 0xFE, 0xFC};
    const uint32_t size = pick(rng_, 3);
    as_.word(static_cast<uint16_t>(0x6003 | v << 4));         // mov rv,r0
    as_.word(static_cast<uint16_t>(0xC900 | kMasks[size]));   // and #mask,r0
    as_.word(static_cast<uint16_t>(0x0E04 | m << 4 | size));  // mov.x rm,@(r0,r14)
    return;
  }
  const int s = c.scratch[pick(rng_, 2)];
  as_.word(static_cast<uint16_t>(0x60E3 | s << 8));                       // mov r14,rs
  as_.word(static_cast<uint16_t>(0x7000 | s << 8 | 4 * pick(rng_, 30)));  // add #k,rs
  const uint16_t sb = static_cast<uint16_t>(s << 8);
  static constexpr uint16_t kThroughS[] = {
      0x2004, 0x2005, 0x2006,                                          // mov.b/w/l rm,@-rs
      0x2000, 0x2001, 0x2002,                                          // mov.b/w/l rm,@rs
      0x401B, 0x00C3, 0x0083,                                          // tas.b, movca.l r0, pref
      0x0093, 0x00A3, 0x00B3,                                          // ocbi, ocbp, ocbwb
      0x4003, 0x4013, 0x4023, 0x4033, 0x4043, 0x4032, 0x40F2, 0x4083,  // stc.l sr .. rb_bank,@-rs
      0x4002, 0x4012, 0x4022,                                          // sts.l mach, macl, pr,@-rs
  };
  const uint16_t op = kThroughS[pick(rng_, static_cast<uint32_t>(std::size(kThroughS)))];
  if (op == 0x4083)
    as_.word(static_cast<uint16_t>(op | sb | pick(rng_, 8) << 4));
  else if ((op & 0xF000) == 0x2000)
    as_.word(static_cast<uint16_t>(op | sb | m << 4));
  else
    as_.word(static_cast<uint16_t>(op | sb));
  if (chance(rng_, 30)) {
    switch (pick(rng_, 3)) {
      case 0: as_.word(static_cast<uint16_t>(0x8000 | s << 4 | pick(rng_, 16))); break;  // mov.b r0,@(d,rs)
      case 1: as_.word(static_cast<uint16_t>(0x8100 | s << 4 | pick(rng_, 16))); break;  // mov.w r0,@(d,rs)
      default: as_.word(static_cast<uint16_t>(0x1000 | sb | m << 4 | pick(rng_, 16)));   // mov.l rm,@(d,rs)
    }
  }
}

void Generator::push_pop(const Context& c) {
  struct Pair {
    uint16_t push, pop;  // pop 0: mov.l @r15+ into a register
  };
  static constexpr Pair kPairs[] = {
      {0x2F06, 0}, {0x4F02, 0x4F06}, {0x4F12, 0x4F16}, {0x4F22, 0x4F26}, {0x4F03, 0}, {0x4F13, 0}, {0x4F23, 0},
  };
  const Pair& p = kPairs[pick(rng_, static_cast<uint32_t>(std::size(kPairs)))];
  as_.word(p.push == 0x2F06 ? static_cast<uint16_t>(p.push | pick(rng_, 16) << 4) : p.push);
  for (uint32_t i = pick(rng_, 3); i > 0; --i) as_.word(plain(c));
  as_.word(p.pop ? p.pop : static_cast<uint16_t>(0x60F6 | reg_in(c.dests) << 8));
}

void Generator::gbr_logic(const Context& c) {
  (void)c;
  static constexpr uint16_t kOps[] = {0xCC00, 0xCD00, 0xCE00, 0xCF00};  // tst.b, and.b, xor.b, or.b #imm,@(r0,gbr)
  as_.word(static_cast<uint16_t>(0x6003 | pick(rng_, 16) << 4));        // mov rv,r0
  as_.word(0xC9FF);                                                     // and #0xFF,r0
  as_.word(static_cast<uint16_t>(kOps[pick(rng_, 4)] | pick(rng_, 256)));
}

// A new interrupt mask (and T, S, Q, M), privileged mode and bank 0 kept.
void Generator::mask(const Context& c) {
  static constexpr uint32_t kLevels[] = {0, 0, 3, 7, 10, 15};
  const uint32_t sr = 0x40000000u | kLevels[pick(rng_, 6)] << 4 | (static_cast<uint32_t>(rng_()) & 0x303u);
  const int s = c.scratch[0], t = c.scratch[1];
  as_.literal(t, {Literal::Kind::kValue, sr, -1, -1});
  if (chance(rng_, 50)) {
    as_.word(static_cast<uint16_t>(0x400E | t << 8));  // ldc rt,sr
    return;
  }
  as_.word(static_cast<uint16_t>(0x60E3 | s << 8));                       // mov r14,rs
  as_.word(static_cast<uint16_t>(0x7000 | s << 8 | 4 * pick(rng_, 30)));  // add #k,rs
  as_.word(static_cast<uint16_t>(0x2002 | s << 8 | t << 4));              // mov.l rt,@rs
  as_.word(static_cast<uint16_t>(0x4007 | s << 8));                       // ldc.l @rs+,sr
}

void Generator::routine(std::size_t index) {
  current_ = index;
  const Routine r = routines_[index];
  const Context c = context_for(r.level);
  as_.bind(r.label);
  if (r.level == 0) as_.word(0x4F22);  // sts.l pr,@-r15
  body(c, 30 + static_cast<int>(pick(rng_, 80)), 0);
  if (r.level == 0) as_.word(0x4F26);  // lds.l @r15+,pr
  const int s = c.scratch[pick(rng_, 2)];
  std::vector<int> tails;
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (i != index && routines_[i].level == 1 && (r.level == 0 || as_.bound(routines_[i].label)))
      tails.push_back(routines_[i].label);
  const uint32_t roll = pick(rng_, 10);
  if (roll < 2 && !tails.empty()) {
    // The routine's own return address stays in PR: the jump's target returns for it.
    const int target = tails[pick(rng_, static_cast<uint32_t>(tails.size()))];
    if (chance(rng_, 50)) {
      as_.literal(s, {Literal::Kind::kAddress, alias(rng_), target, -1});
      as_.word(static_cast<uint16_t>(0x402B | s << 8));  // jmp @rs
    } else {
      const int from = as_.label();
      as_.literal(s, {Literal::Kind::kOffset, 0, target, from});
      as_.bind(from);
      as_.word(static_cast<uint16_t>(0x0023 | s << 8));  // braf rs
    }
  } else if (roll < 4) {
    as_.word(static_cast<uint16_t>(0x002A | s << 8));  // sts pr,rs
    as_.word(static_cast<uint16_t>(0x402B | s << 8));  // jmp @rs
  } else {
    as_.word(static_cast<uint16_t>(0x000B | pick(rng_, 4) << 6));  // rts
  }
  slot(c);
  as_.flush_pool();
}

void Generator::handler(uint32_t physical, int count_slot) {
  current_ = routines_.size() + 1 + static_cast<std::size_t>(count_slot);
  as_.start(physical);
  const Context c = context_for(2);
  as_.word(static_cast<uint16_t>(0x50E0 | count_slot));  // mov.l @(d,r14),r0
  as_.word(0x7001);                                      // add #1,r0
  as_.word(static_cast<uint16_t>(0x1E00 | count_slot));  // mov.l r0,@(d,r14)
  body(c, 8 + static_cast<int>(pick(rng_, 30)), 0);
  // RTE's slot runs with the interrupted code's bank and SR back in place: it must leave both alone.
  as_.word(0x002B);  // rte
  as_.word(chance(rng_, 50) ? kNop : static_cast<uint16_t>(0x1E00 | pick(rng_, 16) << 4 | (8 + pick(rng_, 8))));
  as_.flush_pool();
}

void Generator::main_loop(int label) {
  current_ = routines_.size();
  const Context c = context_for(-1);
  as_.bind(label);
  body(c, 10 + static_cast<int>(pick(rng_, 40)), 0);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i].level == 0 || chance(rng_, 30)) order.push_back(i);
  std::shuffle(order.begin(), order.end(), rng_);
  for (std::size_t i : order) {
    keep_literals_in_reach(c);
    const int s = c.scratch[pick(rng_, 2)];
    as_.literal(s, {Literal::Kind::kAddress, alias(rng_), routines_[i].label, -1});
    as_.word(static_cast<uint16_t>(0x400B | s << 8));  // jsr @rs
    slot(c);
    if (chance(rng_, 50)) item(c, 0);
  }
  if (chance(rng_, 40)) {
    // Unmasked, so that the next interrupt ends the sleep.
    const int over = gate();
    as_.literal(13, {Literal::Kind::kValue, 0x40000000u, -1, -1});
    as_.word(0x4D0E);  // ldc r13,sr
    as_.word(0x001B);  // sleep
    as_.bind(over);
  }
  if (chance(rng_, 50)) {
    as_.branch(0xA000, label, 12);  // bra to the top
  } else {
    as_.literal(12, {Literal::Kind::kAddress, alias(rng_), label, -1});
    as_.word(0x4C2B);  // jmp @r12: the top, under another alias maybe
  }
  slot(c);
  as_.flush_pool();
}

GeneratedProgram Generator::run() {
  rarity_ = (pick(rng_, 5) + 1) / 2;  // a fifth of the programs rewrite often, the rest seldom
  const uint32_t site_count = 4 + pick(rng_, 12);
  for (uint32_t i = 0; i < site_count; ++i) {
    Site s{as_.label(), static_cast<SiteKind>(pick(rng_, 4))};
    if (s.kind == SiteKind::kWord) s.table = as_.label();
    sites_.push_back(s);
  }
  const uint32_t ram_leaves = 2 + pick(rng_, 4), rom_leaves = pick(rng_, 3);
  const uint32_t ram_callers = 1 + pick(rng_, 3), rom_callers = pick(rng_, 2);
  for (uint32_t i = 0; i < rom_leaves + ram_leaves; ++i) routines_.push_back({as_.label(), 1, i < rom_leaves});
  for (uint32_t i = 0; i < rom_callers + ram_callers; ++i) routines_.push_back({as_.label(), 0, i < rom_callers});
  const int main_label = as_.label();

  handler(kVbrAt + 0x100, 0);
  handler(kVbrAt + 0x600, 1);
  as_.start(kRomCodeAt);
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (routines_[i].rom) routine(i);
  as_.start(kRamCodeAt);
  for (std::size_t i = 0; i < routines_.size(); ++i)
    if (!routines_[i].rom) routine(i);
  // Sites nothing placed yet go into one more leaf, called from the main loop.
  if (std::any_of(sites_.begin(), sites_.end(), [](const Site& s) { return !s.placed; })) {
    routines_.push_back({as_.label(), 1, false});
    current_ = routines_.size() - 1;
    const Context c = context_for(1);
    as_.bind(routines_.back().label);
    for (Site& s : sites_) {
      if (s.placed) continue;
      if (s.kind == SiteKind::kCondition) {
        const int over = as_.label();
        as_.bind(s.label);
        placed(s);
        as_.branch(0x8900, over, 8);
        slot(c);
        as_.word(plain(c));
        as_.bind(over);
      } else {
        place_site(c, s);
      }
      as_.word(plain(c));
    }
    as_.word(kRts);
    slot(c);
    as_.flush_pool();
  }
  main_loop(main_label);
  as_.start(kTablesAt);
  for (const auto& [label, words] : tables_) {
    as_.bind(label);
    for (uint16_t w : words) as_.word(w);
  }

  program_.sections = as_.finish([this](int site) { return sites_[static_cast<std::size_t>(site)].high; });
  program_.entry = as_.address(main_label) | alias(rng_);
  program_.vbr = kVbrAt | (chance(rng_, 50) ? 0x80000000u : 0xA0000000u);
  program_.data = kDataPointer | (chance(rng_, 50) ? 0x80000000u : 0xA0000000u);
  program_.gbr = (kDataPointer + kGbrOffset) | 0x80000000u;
  program_.stack = kStackAt | (chance(rng_, 50) ? 0x80000000u : 0xA0000000u);
  for (uint32_t& r : program_.registers) r = static_cast<uint32_t>(rng_());
  program_.data_bytes.resize(kRandomDataSize);
  for (uint8_t& b : program_.data_bytes) b = static_cast<uint8_t>(rng_());
  return program_;
}

// The board's input-line layer as the core sees it: a line raised in hold mode drops when the
// core takes its interrupt, a level stays until lowered.
struct InputLines {
  Sh3Cpu* cpu = nullptr;
  bool raised[4] = {};
  bool hold[4] = {};
  uint64_t taken = 0;

  static void acknowledge(void* context, int line) {
    InputLines& self = *static_cast<InputLines*>(context);
    ++self.taken;
    if (line < 4 && self.hold[line]) self.set(line, false, false);
  }
  void set(int line, bool on, bool in_hold) {
    raised[line] = on;
    hold[line] = on && in_hold;
    cpu->set_irq_line(line, on ? 1 : 0);
  }
};

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(v));
  return text;
}

uint16_t opcode_at(const Machine& m, uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFEu;
  return static_cast<uint16_t>(m.bus.peek8(p) << 8 | m.bus.peek8(p + 1));
}

std::string state_difference(const S_& a, const S_& b) {
  std::string out;
  const auto* pa = reinterpret_cast<const uint8_t*>(&a);
  const auto* pb = reinterpret_cast<const uint8_t*>(&b);
  for (const StateField& f : kStateFields) {
    if (f.name.find('[') != std::string_view::npos) continue;  // the stride entries
    for (std::size_t at = 0; at < f.size; at += std::min<std::size_t>(f.size, 4)) {
      const std::size_t width = std::min<std::size_t>(f.size, 4);
      uint32_t x = 0, y = 0;
      std::memcpy(&x, pa + f.offset + at, width);
      std::memcpy(&y, pb + f.offset + at, width);
      if (x == y) continue;
      out += std::string(f.name) + (f.size > 4 ? "[" + std::to_string(at / 4) + "]" : "") + " " + hex(x) +
             " (interpreter) " + hex(y) + " (translated); ";
    }
  }
  return out;
}

std::vector<uint8_t> processor_state(Machine& m) {
  StateWriter writer;
  m.cpu.serialize(writer);
  return writer.take();
}

}  // namespace

GeneratedProgram generate_program(uint32_t seed) { return Generator(seed).run(); }

void load_program(Machine& m, const GeneratedProgram& program) {
  for (const GeneratedProgram::Section& section : program.sections) {
    uint32_t a = section.address;
    for (uint16_t w : section.words) {
      m.bus.poke8(a, static_cast<uint8_t>(w >> 8));
      m.bus.poke8(a + 1, static_cast<uint8_t>(w));
      a += 2;
    }
  }
  m.bus.load(kRandomDataBase, program.data_bytes);
  S_& s = m.s();
  for (std::size_t i = 0; i < program.registers.size(); ++i) s.r[i] = program.registers[i];
  s.r[14] = program.data;
  s.r[15] = program.stack;
  s.pc = program.entry;
  s.sr = 0x40000000u;  // privileged, bank 0, nothing blocked or masked
  s.vbr = program.vbr;
  s.gbr = program.gbr;
  s.pr = 0;
  s.m_delay = 0;
  m.cpu.recompute_test_irq();
}

LockstepReport run_lockstep(const GeneratedProgram& program, const LockstepOptions& options) {
  LockstepReport report;
  Machine reference(false);
  Machine native(true);
  native.recompiler->set_threaded(options.threaded);
  Machine* machines[2] = {&reference, &native};
  InputLines lines[2];
  for (int i = 0; i < 2; ++i) {
    load_program(*machines[i], program);
    lines[i].cpu = &machines[i]->cpu;
    machines[i]->cpu.set_irq_acknowledge({&InputLines::acknowledge, &lines[i]});
  }
  Rng rng(program.seed ^ 0x9E3779B9u);
  auto where = [&](int frame, int slice) {
    return "seed " + std::to_string(program.seed) + ", frame " + std::to_string(frame) + ", slice " +
           std::to_string(slice) + ": ";
  };

  for (int frame = 0; frame < options.frames && report.difference.empty(); ++frame) {
    int left = options.frame_cycles;
    for (int slice = 0; left > 0; ++slice) {
      // Mostly long slices, some of a few cycles, so that interrupts arrive anywhere.
      int cycles = slice >= 8        ? left
                   : chance(rng, 25) ? 1 + static_cast<int>(pick(rng, 8))
                                     : 1 + static_cast<int>(pick(rng, static_cast<uint32_t>(left)));
      cycles = std::min(cycles, left);
      if (chance(rng, 25)) {
        const int line = static_cast<int>(pick(rng, 4));
        const bool hold = chance(rng, 60);
        for (InputLines& l : lines) l.set(line, true, hold);
      }
      for (int line = 0; line < 4; ++line) {
        if (lines[0].raised[line] && !lines[0].hold[line] && chance(rng, 50))
          for (InputLines& l : lines) l.set(line, false, false);
      }
      for (Machine* m : machines) {
        m->s().icount = cycles;
        m->cpu.execute();
      }
      left -= cycles;
      const std::string state = state_difference(reference.s(), native.s());
      if (!state.empty()) {
        report.difference = where(frame, slice) + state + "interpreter at " + hex(reference.s().pc) + " (" +
                            disassemble(opcode_at(reference, reference.s().pc), reference.s().pc) + ")";
        break;
      }
    }
    if (!report.difference.empty()) break;
    std::string error;
    bool running = native.recompiler->translate_misses(error);
    // A frame takes far longer on the board than here: let some compilations finish in time.
    if (options.threaded && chance(rng, 50)) {
      while (running && native.recompiler->job_pending()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        running = native.recompiler->translate_misses(error);
      }
    }
    if (!running) {
      report.difference = where(frame, 0) + "the translator stopped: " + error;
      break;
    }
    const std::vector<uint8_t> a = processor_state(reference), b = processor_state(native);
    if (a != b) {
      std::size_t at = 0;
      while (at < std::min(a.size(), b.size()) && a[at] == b[at]) ++at;
      report.difference = where(frame, -1) + "the processor's saved state differs at byte " + std::to_string(at);
      break;
    }
    const std::vector<uint64_t>& ra = reference.bus.ram();
    const std::vector<uint64_t>& rb = native.bus.ram();
    if (std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(uint64_t)) != 0) {
      std::size_t at = 0;
      while (ra[at] == rb[at]) ++at;
      report.difference = where(frame, -1) + "RAM differs in the 8 bytes at " + hex(ShTestBus::kRamBase + 8 * at) +
                          ": " + hex(ra[at]) + " (interpreter) " + hex(rb[at]) + " (translated)";
      break;
    }
    ++report.frames;
  }
  report.instructions = reference.cpu.interp_steps();
  report.native_entries = native.cpu.native_entries();
  report.native_cycles = native.cpu.native_cycles();
  report.interp_cycles = native.cpu.interp_cycles();
  report.interrupts = lines[1].taken;
  report.modules = native.recompiler->counters().modules_installed;
  report.invalidations = native.recompiler->counters().invalidations;
  return report;
}

}  // namespace vx4k::test
