// Emission: the C text of one module from its sorted entries.
//
// TinyCC does not optimise: every statement loads what it reads and stores what it writes, and
// nothing stays in a host register from one statement to the next. The text is shaped for that.
//
// - Guest registers and the other state fields the fragments use most (SR, GBR, PR, MACH, MACL,
//   EA) live in locals of `m`: read from the record once on entry, written back before every
//   return and around the two host calls that read or change them (rc_exec, rc_irq). A local
//   costs one host instruction per use, a record member three. The board's memory handlers see
//   pc and icount only, and those two stay in the record.
// - Runs: from an entry, the straight line of translated instructions up to the next branch
//   (its delay slot included) or untranslatable instruction. Every entry has a head stub that
//   jumps, branches and the label table lead to. When icount leaves room for the worst cost of
//   the rest of the run and no interrupt test is pending, the stub charges the run's
//   instructions at once and the run skips the per-instruction interrupt, cycle and exit tests
//   (fast form). Otherwise every instruction runs the execution loop's own tests (checked form),
//   so a slice ends on exactly the instruction the interpreter would stop at. Inside a run only a
//   host call (a memory access that leaves the fast paths, a store into translated code) can
//   raise an interrupt request, the exit request or change icount: it first hands back the
//   charge of the instructions not yet run and switches the rest of the run to the checked form.
// - Fragment locals are block locals instead of statics; register operands of REG_N/REG_M
//   fragments and the address after each instruction are constants in the text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "recomp/prelude.h"
#include "recomp/sh3_recompiler.h"
#include "recomp/templates.h"

namespace vx4k {
namespace {

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::string hex_digits(uint32_t v) { return hex(v).substr(2); }

std::string host_pointer(const char* type, const void* p) {
  char text[64];
  std::snprintf(text, sizeof text, "((%s *)0x%llXull)", type,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces `from` where it is not the tail of a longer identifier (and, if `whole`, not the head
// of one either).
void replace_tokens(std::string& text, std::string_view from, std::string_view to, bool whole = true) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    const bool starts = at == 0 || !identifier_char(text[at - 1]) || !identifier_char(from.front());
    const std::size_t end = at + from.size();
    const bool ends = !whole || end == text.size() || !identifier_char(text[end]);
    if (starts && ends) {
      text.replace(at, from.size(), to);
      at += to.size();
    } else {
      at = end;
    }
  }
}

struct Width {
  const char* suffix;
  const char* type;
  uint32_t align;
  const char* xor_;
  const char* reader;
  const char* writer;
};
constexpr Width kWidths[3] = {{"B", "u8", 1, "7", "rc_rb", "rc_wb"},
                              {"W", "u16", 2, "6", "rc_rw", "rc_ww"},
                              {"L", "u32", 4, "4", "rc_rl", "rc_wl"}};

// The record members kept in locals besides the registers: (member, local).
constexpr std::pair<const char*, const char*> kCachedFields[] = {{"sr", "SR"},     {"gbr", "GBR"},   {"pr", "PR"},
                                                                 {"mach", "MACH"}, {"macl", "MACL"}, {"ea", "EA"}};

// Worst-case cycles of a translated key: the loop's one plus the charges its fragment makes.
int worst_cycles(std::string_view text) {
  int cycles = 1;
  for (std::size_t at = text.find("S->icount"); at != std::string_view::npos; at = text.find("S->icount", at + 1)) {
    const std::string_view rest = text.substr(at + 9);
    if (rest.substr(0, 2) == "--") {
      cycles += 1;
    } else if (rest.substr(0, 4) == " -= ") {
      cycles += std::atoi(std::string(rest.substr(4, 8)).c_str());
    }
  }
  return cycles;
}

class ModuleWriter {
 public:
  ModuleWriter(const std::vector<BlockEntry>& entries, const ModuleConstants& constants)
      : entries_(entries), constants_(constants), runs_(entries.size()) {
    for (const BlockEntry& e : entries) labels_.insert(e.vaddr);
    plan_runs();
  }

  std::string text();

 private:
  // Per entry: what the rest of its run holds when entered there, and where the run goes on.
  struct Run {
    int instructions = 0;
    int cycles = 0;
    int next = -1;  // the entry the run continues with, or -1
  };

  // What the code after a block needs to know about it.
  struct BlockFlags {
    bool writes = false;
    bool dynamic_pc = false;
    bool translatable = true;
  };

  static const InsnTemplate& template_of(uint16_t op) { return template_table()[decode_table()[op].template_index]; }
  static bool translatable(uint16_t op) { return !template_of(op).untranslatable; }
  static BranchKind kind_of(const BlockEntry& e) { return static_cast<BranchKind>(e.kind); }
  static uint32_t target_of(const BlockEntry& e) { return e.vaddr + 4 + static_cast<uint32_t>(e.disp) * 2; }
  // Displacement branches written by the emitter itself: their target is a constant. A delayed
  // one needs a translated slot and a target other than 0 (a branch to 0 leaves no branch pending).
  static bool direct_branch(const BlockEntry& e) {
    return kind_of(e) == BranchKind::CondBranch ||
           (kind_of(e) == BranchKind::DelayedRel && translatable(e.slot_opcode) && target_of(e) != 0);
  }

  int index_of(uint32_t address) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), address,
                                     [](const BlockEntry& e, uint32_t a) { return e.vaddr < a; });
    return at != entries_.end() && at->vaddr == address ? static_cast<int>(at - entries_.begin()) : -1;
  }

  // A run goes on through plain instructions and past conditional branches that are not taken.
  void plan_runs() {
    for (std::size_t i = entries_.size(); i-- > 0;) {
      const BlockEntry& e = entries_[i];
      if (!translatable(e.opcode)) continue;
      Run& run = runs_[i];
      run.instructions = 1;
      run.cycles = worst_cycles(template_of(e.opcode).text);
      const bool has_slot = kind_of(e) == BranchKind::DelayedRel || kind_of(e) == BranchKind::DelayedReg;
      if (has_slot && translatable(e.slot_opcode)) {
        run.instructions += 1;
        run.cycles += worst_cycles(template_of(e.slot_opcode).text);
      }
      int next = -1;
      if (kind_of(e) == BranchKind::Plain || kind_of(e) == BranchKind::CondBranch)
        next = index_of(e.vaddr + 2);
      else if (direct_branch(e) && e.conditional)
        next = index_of(e.vaddr + 4);
      if (next >= 0 && translatable(entries_[next].opcode)) {
        run.next = next;
        run.instructions += runs_[next].instructions;
        run.cycles += runs_[next].cycles;
      }
    }
  }

  // Where jumps from inside the module land: the stub that starts a run there, or the block
  // itself for an untranslatable entry.
  std::string jump_label(uint32_t address) const {
    return (translatable(entries_[index_of(address)].opcode) ? "G" : "L") + hex_digits(address);
  }

  // The fragment as it goes into the text: operands and constants substituted, state members
  // as locals, the memory macros told the instruction's pc and its run's remaining charge.
  std::string fragment(uint16_t op, const std::string& pcv, int remaining) {
    const DecodeEntry& d = decode_table()[op];
    const InsnTemplate& t = template_of(op);
    std::string out(t.text);
    for (uint32_t i = 0; i < t.operand_count; ++i)
      replace_tokens(out, "@" + std::string(t.operand_names[i]) + "@", hex(d.operands[i]), false);
    replace_tokens(out, "@END@", "E" + std::to_string(label_counter_++), false);
    replace_tokens(out, "REG_N", hex((op >> 8) & 15));
    replace_tokens(out, "REG_M", hex((op >> 4) & 15));
    replace_tokens(out, "static ", "", false);
    replace_tokens(out, "PCV", pcv);
    static constexpr std::string_view kRegister = "((u32 *)S)[5 + ";
    for (std::size_t at = out.find(kRegister); at != std::string::npos; at = out.find(kRegister, at)) {
      const std::size_t close = out.find(']', at);
      const unsigned long n = std::strtoul(out.c_str() + at + kRegister.size(), nullptr, 0);
      out.replace(at, close + 1 - at, "R" + std::to_string(n));
      registers_used_ |= 1u << n;
    }
    for (const auto& [member, local] : kCachedFields) replace_tokens(out, std::string("S->") + member, local);
    const std::string context = pcv + ", " + std::to_string(remaining) + ", ";
    for (const char* name : {"RB(", "RW(", "RL(", "WB(", "WW(", "WL("})
      replace_tokens(out, name, std::string(name) + context, false);
    return out;
  }

  static bool writes_memory(const std::string& text) {
    return text.find("WB(") != std::string::npos || text.find("WW(") != std::string::npos ||
           text.find("WL(") != std::string::npos;
  }

  // The execution loop's tests after an instruction at `a`: `pc` is what goes into the record's
  // pc on leaving (empty when it is current already). A run in the fast form skips them.
  void tests(uint32_t a, const std::string& pc, bool writes, bool in_run, const std::string& pending = {}) {
    const std::string p = pc.empty() ? "" : "S->pc = " + pc + "; ";
    const std::string q = "S->m_ppc = " + hex(a & 0x1FFFFFFFu) + ";";
    if (in_run) out_ += "if (_chk) {\n" + pending;
    out_ += "if (S->m_test_irq) { " + p + q + " goto IRQ; }\n";
    out_ += "if (--S->icount <= 0) { " + p + q + " goto OUT; }\n";
    if (writes) out_ += "if (C->exit_req) { " + p + q + " goto OUT; }\n";
    if (in_run) out_ += (pending.empty() ? "" : "S->m_delay = 0;\n") + std::string("}\n");
  }

  BlockFlags block(uint32_t a, uint16_t op, bool slot, int remaining) {
    BlockFlags f;
    out_ += "{\n";
    if (slot) out_ += "if (S->m_delay) { S->pc = S->m_delay; S->m_delay = 0; } else S->pc += 2;\nPCV = S->pc;\n";
    if (!translatable(op)) {
      if (!slot) out_ += "S->pc = " + hex(a + 2) + ";\n";
      const std::string back = "X" + std::to_string(label_counter_++);
      out_ += "_op = " + hex(op) + "; _back = &&" + back + "; goto EXEC;\n" + back + ":;\n}\n";
      f.writes = f.dynamic_pc = true;
      f.translatable = false;
    } else {
      const std::string text = fragment(op, slot ? "PCV" : hex(a + 2), remaining);
      f.dynamic_pc = slot;
      if (text.find("S->pc") != std::string::npos && !slot) {
        out_ += "S->pc = " + hex(a + 2) + ";\n";
        f.dynamic_pc = true;
      }
      out_ += text + "}\n";
      f.writes = writes_memory(text);
    }
    tests(a, f.dynamic_pc ? "" : hex(a + 2), f.writes, f.translatable);
    return f;
  }

  void label_tests(std::initializer_list<uint32_t> candidates, uint32_t b) {
    for (uint32_t c : candidates)
      if (labels_.count(c)) out_ += "if (S->pc == " + hex(c) + ") goto " + jump_label(c) + ";\n";
    out_ += "S->m_ppc = " + hex(b & 0x1FFFFFFFu) + "; goto DYN;\n";
  }

  // After the last instruction of entry i (at `last`): on to `address`, inside the run if it goes
  // on there, else through its stub, else back to the execution loop.
  void go_on(std::size_t i, uint32_t address, uint32_t last) {
    const int next = runs_[i].next;
    if (next >= 0) {
      if (next != static_cast<int>(i) + 1) out_ += "goto L" + hex_digits(address) + ";\n";
    } else if (labels_.count(address)) {
      out_ += "goto " + jump_label(address) + ";\n";
    } else {
      out_ += "S->pc = " + hex(address) + "; S->m_ppc = " + hex(last & 0x1FFFFFFFu) + "; goto OUT;\n";
    }
  }

  // A taken displacement branch: hands back the charge of the run's fall-through part and jumps.
  void taken(std::size_t i, uint32_t target, uint32_t last, bool conditional) {
    std::string jump;
    if (runs_[i].next >= 0) jump = "if (!_chk) S->icount += " + std::to_string(runs_[runs_[i].next].instructions) + "; ";
    if (labels_.count(target))
      jump += "goto " + jump_label(target) + ";";
    else
      jump += "S->pc = " + hex(target) + "; S->m_ppc = " + hex(last & 0x1FFFFFFFu) + "; goto OUT;";
    out_ += conditional ? "if (_tk) { " + jump + " }\n" : jump + "\n";
  }

  // BT, BF, BT/S, BF/S, BRA and BSR with their constant target. The delayed ones keep m_delay
  // in the record only while the execution loop could see it: in the checked form's tests.
  void direct(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr, t = target_of(e);
    const Key key = key_table()[e.opcode];
    const bool on_set = key == Key::BT || key == Key::BTS;
    out_ += "{\n";
    if (key == Key::BSR) out_ += "PR = " + hex(a + 4) + ";\n";
    const std::string charge =
        "EA = " + hex(t) + (kind_of(e) == BranchKind::CondBranch ? "; S->icount -= 2;" : "; S->icount--;");
    if (e.conditional || kind_of(e) == BranchKind::CondBranch)
      out_ += std::string("_tk = (SR & SH_T) ") + (on_set ? "!=" : "==") + " 0;\nif (_tk) { " + charge + " }\n}\n";
    else
      out_ += charge + "\n}\n";
    if (kind_of(e) == BranchKind::CondBranch) {
      tests(a, "_tk ? " + hex(t) + " : " + hex(a + 2), false, true);
      taken(i, t, a, true);
      go_on(i, a + 2, a);
      return;
    }
    const uint32_t s = a + 2;
    tests(a, hex(a + 2), false, true, e.conditional ? "if (_tk) S->m_delay = " + hex(t) + ";\n" : "S->m_delay = " + hex(t) + ";\n");
    const std::string pcv = e.conditional ? "PCV" : hex(t);
    out_ += "{\n";
    if (e.conditional) out_ += "PCV = _tk ? " + hex(t) + " : " + hex(a + 4) + ";\n";
    const int after_slot = runs_[i].next >= 0 ? runs_[runs_[i].next].instructions : 0;
    const std::string text = fragment(e.slot_opcode, pcv, 1 + after_slot);
    out_ += text + "}\n";
    tests(s, pcv, writes_memory(text), true);
    taken(i, t, s, e.conditional);
    if (e.conditional) go_on(i, a + 4, s);
  }

  void entry(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr;
    out_ += "L" + hex_digits(a) + ":\n";
    if (direct_branch(e)) {
      direct(i);
      return;
    }
    const BlockFlags f = block(a, e.opcode, false, runs_[i].instructions);
    const uint32_t target = target_of(e);
    switch (kind_of(e)) {
      case BranchKind::Plain:
        if (!f.translatable) {
          out_ += "if (S->m_delay) { S->m_ppc = " + hex(a & 0x1FFFFFFFu) + "; goto OUT; }\n";
          label_tests({a + 2}, a);
        } else {
          go_on(i, a + 2, a);
        }
        break;
      case BranchKind::CondBranch:
        break;
      case BranchKind::DelayedRel:
      case BranchKind::DelayedReg: {
        const uint32_t s = a + 2;
        const BlockFlags slot = block(s, e.slot_opcode, true, 1);
        if (!slot.translatable) out_ += "if (S->m_delay) { S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; goto OUT; }\n";
        if (kind_of(e) == BranchKind::DelayedReg)
          out_ += "S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; goto DYN;\n";
        else
          label_tests({target, a + 4}, s);
        break;
      }
      case BranchKind::Stop:
        out_ += "S->m_ppc = " + hex(a & 0x1FFFFFFFu) + "; goto OUT;\n";
        break;
    }
  }

  // Moves the locals the module uses between the record and `m`'s frame.
  std::string transfer(bool to_record) const {
    std::string text;
    auto move = [&](const std::string& member, const std::string& local) {
      if (!text.empty()) text += ' ';
      text += to_record ? "S->" + member + " = " + local + ";" : local + " = S->" + member + ";";
    };
    for (int n = 0; n < 16; ++n)
      if (registers_used_ & (1u << n)) move("r[" + std::to_string(n) + "]", "R" + std::to_string(n));
    for (const auto& [member, local] : kCachedFields) move(member, local);
    return text + "\n";
  }

  std::string memory_macros() const;

  const std::vector<BlockEntry>& entries_;
  const ModuleConstants& constants_;
  std::vector<Run> runs_;
  std::set<uint32_t> labels_;
  std::string out_;
  unsigned label_counter_ = 0;
  uint32_t registers_used_ = 0;
};

// The six memory macros. Each takes the instruction's pc and the charge its run hands back when
// the access leaves the fast paths, then the address (and value). RAM accesses other than the
// idle word's 8-byte group and ROM reads are single host loads or stores; everything else goes
// through the board with pc and icount made current first.
std::string ModuleWriter::memory_macros() const {
  const GuestMemory& memory = constants_.memory;
  const std::string r = hex(memory.ram_base) + "u";
  const std::string ram_select = hex(0x1FFFFFFFu & ~(memory.ram_size - 1)) + "u";
  const std::string idle = hex(memory.idle_address - memory.ram_base) + "u";
  const std::string idle_select = hex((memory.ram_size - 1) & ~7u) + "u";
  const std::string o = hex(memory.rom_size) + "u";
  const std::string ramp = host_pointer("u8", memory.ram);
  const std::string romp = host_pointer("const u8", memory.rom);
  const std::string mapp = host_pointer("const u8", constants_.code_map);
  const std::string give_back = "if (!_chk) { S->icount += (_s); _chk = 1; } ";
  std::string text;
  for (const Width& wd : kWidths) {
    const std::string offset = hex((memory.ram_size - 1) & ~(wd.align - 1)) + "u";
    const std::string rom_mask = hex(0x1FFFFFFFu & ~(wd.align - 1)) + "u";
    text += std::string("#define R") + wd.suffix + "(_p, _s, _a) (_ra = (_a), (_ra & " + ram_select + ") == " + r +
            " && _ra < 0xe0000000u && (_ra & " + idle_select + ") != " + idle + " ? *(const " + wd.type + " *)(" + ramp +
            " + ((_ra & " + offset + ") ^ " + wd.xor_ + ")) : _ra < 0xe0000000u && (_ra & AM) < " + o + " ? *(const " +
            wd.type + " *)(" + romp + " + ((_ra & " + rom_mask + ") ^ " + wd.xor_ + ")) : (S->pc = (_p), _chk || (S->icount += (_s), _chk = 1), " +
            wd.reader + "(D, _ra)))\n";
  }
  for (const Width& wd : kWidths) {
    const std::string offset = hex((memory.ram_size - 1) & ~(wd.align - 1)) + "u";
    const std::string check = wd.align == 4 ? "*(const u16 *)(" + mapp + " + (_wo >> 1))" : mapp + "[_wo >> 1]";
    text += std::string("#define W") + wd.suffix + "(_p, _s, _a, _v) do { _wv = (_v); _wa = (_a); if ((_wa & " + ram_select +
            ") == " + r + " && _wa < 0xe0000000u) { _wo = _wa & " + offset + "; *(" + wd.type + " *)(" + ramp + " + (_wo ^ " +
            wd.xor_ + ")) = (" + wd.type + ")_wv; if (" + check + ") { " + give_back + "rc_codew(D, " + r + " + _wo, " +
            std::to_string(wd.align) + "); } } else { S->pc = (_p); " + give_back + wd.writer + "(D, _wa, _wv); } } while (0)\n";
  }
  return text;
}

std::string ModuleWriter::text() {
  const GuestMemory& memory = constants_.memory;
  std::string body;
  body.reserve(entries_.size() * 600 + 8192);
  out_.swap(body);
  for (std::size_t i = 0; i < entries_.size(); ++i) entry(i);
  out_.swap(body);

  out_.reserve(body.size() + entries_.size() * 120 + 8192);
  out_ += module_prelude();
  out_ += memory_macros();
  out_ += "void m(void *D, struct S_ *S, int k)\n{\n";
  out_ += "u32 PCV, _ra, _wa, _wo, _wv, _op, ";
  for (int n = 0; n < 16; ++n)
    if (registers_used_ & (1u << n)) out_ += "R" + std::to_string(n) + ", ";
  out_ += "SR, GBR, PR, MACH, MACL, EA;\nint _chk, _tk;\nvoid *_back;\nstatic void *const T[] = {\n";
  for (const BlockEntry& e : entries_) out_ += (translatable(e.opcode) ? "&&H" : "&&L") + hex_digits(e.vaddr) + ",\n";
  out_ += "};\n" + transfer(false) + "goto *T[k];\n";
  // The head stubs: fast form when the rest of the run fits in the slice and no interrupt test
  // is pending.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!translatable(entries_[i].opcode)) continue;
    const std::string digits = hex_digits(entries_[i].vaddr);
    out_ += "H" + digits + ": if (S->m_test_irq) { _chk = 1; goto L" + digits + "; }\nG" + digits +
            ": if (S->icount > " + std::to_string(runs_[i].cycles) + ") { S->icount -= " +
            std::to_string(runs_[i].instructions) + "; _chk = 0; } else _chk = 1; goto L" + digits + ";\n";
  }
  out_ += body;

  const std::string rom = hex(memory.rom_size);
  const std::string base = hex(memory.ram_base);
  out_ += "EXEC:\n" + transfer(true) + "rc_exec(D, _op);\n" + transfer(false) + "goto *_back;\n";
  out_ += "IRQ:\nif (!S->m_delay) {\n" + transfer(true) + "rc_irq(D);\n" + transfer(false) + "}\n";
  out_ += "if (--S->icount <= 0) goto OUT;\n";
  out_ += "DYN:\nif (S->m_delay) goto OUT;\n{\nu32 a = S->pc, p = a & AM, i, e;\n";
  out_ += "if (p < " + rom + ") i = p >> 1;\n";
  out_ += "else if (p - " + base + "u < " + hex(memory.ram_size) + "u) i = (" + rom + " + (p - " + base + ")) >> 1;\n";
  out_ += "else goto OUT;\ne = C->dir[i];\n";
  out_ += "if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) goto *T[C->ents[e].index];\n}\n";
  out_ += "OUT:\n" + transfer(true) + "}\n";
  return std::move(out_);
}

}  // namespace

void write_module_text(TranslationJob& job) {
  job.source = ModuleWriter(job.entries, job.constants).text();
  job.source_bytes = job.source.size();
  if (job.dump_path.empty()) return;
  if (std::FILE* f = std::fopen(job.dump_path.c_str(), "w")) {
    std::fwrite(job.source.data(), 1, job.source.size(), f);
    std::fclose(f);
  }
}

}  // namespace vx4k
