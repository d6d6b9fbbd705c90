// Emission: the C text of one module from its sorted entries.
//
// TinyCC does not optimise: every statement loads what it reads and stores what it writes, and
// nothing stays in a host register from one statement to the next. The text is shaped for that.
//
// - Guest registers, icount and the other state fields the fragments use most (SR, GBR, PR,
//   MACH, MACL, EA, and the T bit on its own in TB) live in locals of `m`: read from the record
//   once on entry, written back before every return and around the two host calls that read or
//   change them (rc_exec, rc_irq). A local costs one host instruction per use, a record member
//   three. The board's memory handlers see pc and icount only: a call to them stores both first
//   and reads icount back after (an idle-loop sleep ends the slice).
// - Two forms of every entry. The fast form runs the fragments back to back with no test
//   between instructions. A run is the straight line from an entry through plain instructions
//   and past conditional branches that are not taken, up to a branch that is taken, a register
//   branch or an untranslatable instruction. Entering a run charges its instructions at once if
//   icount stays above 0 even at the run's worst cost; a taken branch hands back the charge of
//   the part it skips. Otherwise the entry takes the checked form: one instruction through the
//   interpreter's handler (rc_exec), the execution loop's own tests, and on through the label
//   table, so a slice ends on exactly the instruction the interpreter would stop at. The checked
//   form also serves untranslatable instructions, and entries reached with an interrupt test
//   pending.
// - Inside a run only a host call (a memory access that leaves the fast paths, a store into
//   translated code) can raise an interrupt request or the exit request, or change icount. It
//   hands back the charge of the instructions not yet run; after the instruction the loop's
//   tests run and the next instruction starts a run of its own. An instruction with a single
//   access jumps from the call to its exit label, which runs the rest of the instruction, so
//   the fast path pays no test for it.
// - A comparison followed in its run by a conditional branch branches on the comparison itself.
// - EA is set only where something can look at it: an assignment whose value every way on
//   overwrites before the next host call, checked-form entry or exit is left out.
// - BT, BF, BT/S, BF/S, BRA and BSR jump to their constant target; pc-relative loads from a
//   constant address read the image. Fragment locals are block locals instead of statics, and
//   the register operands of REG_N/REG_M fragments are constants.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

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
// Region bit 30, added to the RAM window test: see memory_macros.
constexpr uint32_t kFastRegions = 0x40000000u;

constexpr std::pair<const char*, const char*> kCachedFields[] = {
    {"sr", "SR"}, {"gbr", "GBR"}, {"pr", "PR"}, {"mach", "MACH"}, {"macl", "MACL"}, {"ea", "EA"}, {"icount", "IC"}};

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
    plan_runs();
  }

  std::string text();

 private:
  // Per entry of the fast form: what the rest of its run holds when entered there, and where
  // the run goes on.
  struct Run {
    int instructions = 0;
    int cycles = 0;
    int next = -1;  // the entry the run continues with, or -1
    // EA's value on entering here is dead: every way on sets EA before anything can look at it
    // (a board call, the checked form, leaving the module).
    bool ea_dead = false;
  };

  static const InsnTemplate& template_of(uint16_t op) { return template_table()[decode_table()[op].template_index]; }
  static bool translatable(uint16_t op) { return !template_of(op).untranslatable; }
  static BranchKind kind_of(const BlockEntry& e) { return static_cast<BranchKind>(e.kind); }
  static uint32_t target_of(const BlockEntry& e) { return e.vaddr + 4 + static_cast<uint32_t>(e.disp) * 2; }
  static bool sets_ea(uint16_t op) { return template_of(op).text.find("S->ea =") != std::string_view::npos; }
  static bool has_slot(const BlockEntry& e) {
    return kind_of(e) == BranchKind::DelayedRel || kind_of(e) == BranchKind::DelayedReg;
  }
  // Entries the fast form covers: translated instructions, delayed branches with a translated
  // slot. A displacement branch to 0 leaves no branch pending; it is rare enough to leave it to
  // the checked form as well.
  static bool fast(const BlockEntry& e) {
    if (!translatable(e.opcode) || (has_slot(e) && !translatable(e.slot_opcode))) return false;
    return !(kind_of(e) == BranchKind::DelayedRel && target_of(e) == 0);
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
      if (!fast(e)) continue;
      Run& run = runs_[i];
      run.instructions = 1;
      run.cycles = worst_cycles(template_of(e.opcode).text);
      if (has_slot(e)) {
        run.instructions += 1;
        run.cycles += worst_cycles(template_of(e.slot_opcode).text);
      }
      int next = -1;
      if (kind_of(e) == BranchKind::Plain || kind_of(e) == BranchKind::CondBranch)
        next = index_of(e.vaddr + 2);
      else if (kind_of(e) == BranchKind::DelayedRel && e.conditional)
        next = index_of(e.vaddr + 4);
      if (next >= 0 && fast(entries_[next])) {
        run.next = next;
        run.instructions += runs_[next].instructions;
        run.cycles += runs_[next].cycles;
      }
      // A taken branch sets EA; so do the register branches, and every memory access before its
      // board call.
      const bool dead_after = ea_dead_after(i);
      switch (kind_of(e)) {
        case BranchKind::Plain: run.ea_dead = sets_ea(e.opcode) || dead_after; break;
        case BranchKind::CondBranch: run.ea_dead = dead_after; break;
        case BranchKind::DelayedRel: run.ea_dead = !e.conditional || sets_ea(e.slot_opcode) || dead_after; break;
        default: run.ea_dead = true; break;
      }
    }
  }

  // Whether EA's value after entry i is dead where its run goes on.
  bool ea_dead_after(std::size_t i) const { return runs_[i].next >= 0 && runs_[runs_[i].next].ea_dead; }

  // A jump to an entry: a run starts there in the fast form when its worst cost fits in the
  // slice, and the entry takes the checked form otherwise.
  // `refund` is the charge a taken branch hands back first; `ea`, if given, the value EA takes on
  // the way, where it is not dead.
  std::string enter(uint32_t address, int refund = 0, std::optional<uint32_t> ea = {}) const {
    const int i = index_of(address);
    const std::string digits = hex_digits(address);
    const std::string set_ea = ea ? "EA = " + hex(*ea) + "; " : "";
    if (!fast(entries_[i])) return adjust(refund) + set_ea + "goto C" + digits + ";";
    const int charge = runs_[i].instructions - refund;
    const std::string fits = (charge ? "(IC -= " + std::to_string(charge) + ")" : "IC") + " > " +
                             std::to_string(runs_[i].cycles - runs_[i].instructions);
    const std::string go = "goto L" + digits + ";";
    return "if (" + fits + ") " + (runs_[i].ea_dead || !ea ? go : "{ " + set_ea + go + " }") + " " +
           adjust(charge + refund) + set_ea + "goto C" + digits + ";";
  }

  // MOV.W and MOV.L from a pc-relative constant address in RAM or ROM (outside the idle word's
  // group if the instruction can poll it): one host load from the image, decided here instead of
  // at run time. Empty for anything else.
  std::string constant_load(uint16_t op, uint32_t pc, bool drop_ea) {
    const Key key = key_table()[op];
    if (key != Key::MOVWI && key != Key::MOVLI) return {};
    const GuestMemory& memory = constants_.memory;
    const uint32_t d = op & 0xFF, n = (op >> 8) & 15;
    const uint32_t a = key == Key::MOVWI ? pc + d * 2 + 2 : ((pc + 2) & ~3u) + d * 4;
    const uint32_t p = a & 0x1FFFFFFFu;
    std::string image;
    uint32_t offset;
    if (a < 0xE0000000u && p - memory.ram_base < memory.ram_size &&
        (!may_poll_idle_word(pc) || ((p - memory.ram_base) & ~7u) != ((memory.idle_address - memory.ram_base) & ~7u))) {
      image = host_pointer("u8", memory.ram);
      offset = p - memory.ram_base;
    } else if (a < 0xE0000000u && p < memory.rom_size) {
      image = host_pointer("const u8", memory.rom);
      offset = p;
    } else {
      return {};
    }
    registers_used_ |= 1u << n;
    const std::string load = key == Key::MOVWI
                                 ? "(u32)SEXT(*(const u16 *)(" + image + " + " + hex((offset & ~1u) ^ 6) + "), 16)"
                                 : "*(const u32 *)(" + image + " + " + hex((offset & ~3u) ^ 4) + ")";
    return (drop_ea ? "\n" : "\n EA = " + hex(a) + ";\n") + " R" + std::to_string(n) + " = " + load + ";\n";
  }

  // An instruction's text for the fast form, and what its board calls need.
  struct Fragment {
    std::string text;
    int accesses = 0;        // memory accesses in it
    bool writes = false;     // one of them is a store: a code write can ask the loop to stop
    std::string exit_label;  // where its board call goes once the instruction is done, if it does
    std::string resume;      // the rest of the instruction after that call, run at the label
    std::string far;         // a read's way to ROM and to the board, out of the fast path's line
  };

  // The fragment as it goes into the text: operands and constants substituted, state members
  // as locals, the memory macros told the instruction's pc and the charge of the run from there.
  // `pc` is the address after the instruction when it is a constant. With `drop_ea` EA's value
  // after the instruction is dead, so its assignment is left out (and made at the exit label).
  Fragment fragment(uint16_t op, const std::string& pcv, int remaining, std::optional<uint32_t> pc = {},
                    bool drop_ea = false) {
    Fragment f;
    if (pc) {
      f.text = constant_load(op, *pc, drop_ea);
      if (!f.text.empty()) return f;
    }
    const DecodeEntry& d = decode_table()[op];
    const InsnTemplate& t = template_of(op);
    std::string out(t.text);
    for (uint32_t i = 0; i < t.operand_count; ++i)
      replace_tokens(out, "@" + std::string(t.operand_names[i]) + "@", hex(d.operands[i]), false);
    replace_tokens(out, "@END@", "E" + std::to_string(end_labels_++), false);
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
    t_bit_local(out);
    const std::vector<Access> found = accesses_in(out);
    f.accesses = static_cast<int>(found.size());
    f.writes = std::any_of(found.begin(), found.end(), [](const Access& a) { return a.kind == 'W'; });
    const std::string idle = may_poll_idle_word(pc) ? "I" : "";
    const std::string context = pcv + ", " + std::to_string(remaining) + ", ";
    if (found.size() == 1 && !declares_locals(out)) {
      resumable_access(out, found.front(), idle, context, drop_ea, f);
    } else {
      for (const char* name : {"RB(", "RW(", "RL("})
        replace_tokens(out, name, idle + std::string(name, 2) + "F(" + context, false);
      for (const char* name : {"WB(", "WW(", "WL("})
        replace_tokens(out, name, std::string(name, 2) + "F(" + context, false);
    }
    f.text = std::move(out);
    return f;
  }

  // One memory access in a fragment's text: the call spans [begin, end).
  struct Access {
    std::size_t begin = 0, end = 0;
    char kind = 'R';       // 'R' or 'W'
    char width = 'L';      // 'B', 'W' or 'L'
    std::string address;   // without the EA assignment
    bool sets_ea = false;  // the address comes as `EA = address`
    std::string value;     // stores only
  };

  static std::string trim(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  static bool is_identifier(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), identifier_char);
  }
  static bool mentions(const std::string& text, std::string_view name) {
    std::string probe = text;
    replace_tokens(probe, name, "");
    return probe != text;
  }
  static bool declares_locals(const std::string& text) {
    for (const char* type : {"u32 ", "s32 ", "u64 ", "s64 "})
      if (text.find(type) != std::string::npos) return true;
    return false;
  }

  static std::vector<Access> accesses_in(const std::string& text) {
    std::vector<Access> found;
    for (std::size_t at = 0; at + 2 < text.size(); ++at) {
      const char kind = text[at];
      if ((kind != 'R' && kind != 'W') || !std::strchr("BWL", text[at + 1]) || text[at + 2] != '(' ||
          (at > 0 && identifier_char(text[at - 1])))
        continue;
      std::size_t close = 0, last_comma = 0;
      int depth = 0;
      for (std::size_t c = at + 2; c < text.size() && !close; ++c) {
        if (text[c] == '(') ++depth;
        if (text[c] == ')' && --depth == 0) close = c;
        if (text[c] == ',' && depth == 1) last_comma = c;
      }
      Access a;
      a.begin = at;
      a.end = close + 1;
      a.kind = kind;
      a.width = text[at + 1];
      const std::size_t address_end = kind == 'W' ? last_comma : close;
      a.address = trim(text.substr(at + 3, address_end - at - 3));
      if (kind == 'W') a.value = trim(text.substr(last_comma + 1, close - last_comma - 1));
      if (a.address.rfind("EA = ", 0) == 0) {
        a.address.erase(0, 5);
        a.sets_ea = true;
      }
      found.push_back(a);
    }
    return found;
  }

  // An instruction with a single access leaves the fast form straight from the access's board
  // call: the call goes on at the instruction's exit label, where the rest of the instruction
  // runs with the value read (`_rr`) before the loop's tests. A read keeps only RAM in line: its
  // test jumps out of line for the rest, where ROM comes back after the read's statement. The
  // access takes its address as a lone local when it is one, so that the RAM test reads no copy
  // of it; stores take a lone value that the address leaves alone the same way.
  void resumable_access(std::string& text, Access a, const std::string& idle, const std::string& context, bool drop_ea,
                        Fragment& f) {
    const std::string label = "K" + std::to_string(exit_labels_++);
    const bool ea_at_exit = drop_ea && a.sets_ea;
    if (ea_at_exit) a.sets_ea = false;
    const std::string ea = a.sets_ea ? "EA = " : "";
    const std::size_t statement = text.find_last_of(";{}", a.begin == 0 ? 0 : a.begin - 1);
    const std::size_t from = statement == std::string::npos || a.begin == 0 ? 0 : statement + 1;
    f.exit_label = label;
    if (a.kind == 'R') {
      // RAM in line; ROM and the board out of it, ROM coming back after the read's statement.
      std::string before, address = a.address;
      if (!is_identifier(address)) {
        before = "\n_ra = (" + ea + address + ");";
        address = "_ra";
      } else if (a.sets_ea) {
        before = "\nEA = " + address + ";";
      }
      const std::size_t end = text.find(';', a.end) + 1;
      const std::string head = text.substr(from, a.begin - from), tail = text.substr(a.end, end - a.end);
      const std::string n = std::to_string(far_labels_++), width(1, a.width);
      f.far = "F" + n + ":\nif (ROMQ(" + address + ")) {" + head + "O" + width + "(" + address + ")" + tail +
              "\ngoto G" + n + ";\n}\nBR" + width + "(" + context + address + ");\n";
      f.resume = (ea_at_exit ? "\nEA = _ra;" : "") + head + "_rr" + tail + text.substr(end);
      text = text.substr(0, from) + before + "\nif (" + (idle.empty() ? "NR(" : "NRI(") + address + ")) goto F" + n +
             ";" + head + "M" + width + "(" + address + ")" + tail + "\nG" + n + ": ;" + text.substr(end);
      return;
    }
    std::string before, address = a.address, value = a.value;
    if (!is_identifier(value) || mentions(address, value)) {
      before = "_wv = (" + value + "); ";
      value = "_wv";
    }
    if (!is_identifier(address)) {
      before += "_wa = (" + ea + address + "); ";
      address = "_wa";
    } else if (a.sets_ea) {
      before += "EA = " + address + "; ";
    }
    const std::string replacement =
        "do { " + before + "W" + a.width + "(" + context + address + ", " + value + ", " + label + "); } while (0)";
    text.replace(a.begin, a.end - a.begin, replacement);
    f.resume = text.substr(from);
    f.resume.replace(a.begin - from, replacement.size(), "");
    if (ea_at_exit) f.resume = "\nEA = _ra;" + f.resume;
  }

  // The T bit lives in a local of its own, TB, so that a comparison is one store and a branch one
  // test; SR's own T bit is stale while TB holds it. Fragments that use SR beyond T set it
  // around themselves.
  static void t_bit_local(std::string& text) {
    replace_tokens(text, "SR = (SR & ~SH_T) | ", "TB = ", false);
    replace_tokens(text, "(SR & SH_T)", "TB", false);
    replace_tokens(text, "SR & SH_T", "TB", false);
    replace_tokens(text, "SR |= SH_T;", "TB = 1;", false);
    replace_tokens(text, "SR &= ~SH_T;", "TB = 0;", false);
    if (mentions(text, "SR")) text = "\nSR = (SR & ~SH_T) | TB;" + text + "TB = SR & SH_T;\n";
  }

  // Whether a read made with pc at `pc` (unknown when empty) can run the idle-loop hook: the
  // board acts on the idle word's group only for the polling instruction's pc.
  bool may_poll_idle_word(std::optional<uint32_t> pc) const {
    const uint32_t idle_pc = constants_.memory.idle_pc;
    if (!pc || idle_pc == GuestMemory::kAnyPc) return true;
    const uint32_t p = *pc & 0x1FFFFFFFu;
    return p == idle_pc || p == idle_pc + 2;
  }

  static std::string leave(uint32_t pc, uint32_t last) {
    return "S->pc = " + hex(pc) + "; S->m_ppc = " + hex(last & 0x1FFFFFFFu) + "; goto OUT;";
  }

  // The execution loop's tests after an instruction at `a` whose host call ended the fast form;
  // `pc` goes into the record's pc on leaving (empty when it is current already).
  static std::string tests(uint32_t a, const std::string& pc, bool writes) {
    const std::string p = pc.empty() ? "" : "S->pc = " + pc + "; ";
    const std::string q = "S->m_ppc = " + hex(a & 0x1FFFFFFFu) + ";";
    std::string text = "if (S->m_test_irq) { " + p + q + " goto IRQ; }\nif (--IC <= 0) { " + p + q + " goto OUT; }\n";
    if (writes) text += "if (C->exit_req) { " + p + q + " goto OUT; }\n";
    return text;
  }

  // From the end of entry i's code on to `address`: inside the run if it goes on there (unless a
  // host call handed the run's charge back), else through the run head there (H label), else to the loop.
  // `falls` says whether the text of entry i + 1 follows.
  std::string go_on(std::size_t i, uint32_t address, uint32_t last, bool in_run, bool falls = true) const {
    const int next = runs_[i].next;
    if (in_run && next >= 0)
      return falls && next == static_cast<int>(i) + 1 ? "" : "goto L" + hex_digits(address) + ";\n";
    if (index_of(address) >= 0) return enter(address) + "\n";
    return leave(address, last) + "\n";
  }

  // Hands `n` cycles back to icount (takes them when negative).
  static std::string adjust(int n) {
    if (n == 0) return "";
    return n > 0 ? "IC += " + std::to_string(n) + "; " : "IC -= " + std::to_string(-n) + "; ";
  }

  // A taken displacement branch to `target`, adjusting icount by `refund` on the way.
  // EA takes the target on the way when `set_ea`.
  std::string jump(uint32_t target, int refund, uint32_t last, bool set_ea) const {
    std::optional<uint32_t> ea;
    if (set_ea) ea = target;
    if (index_of(target) >= 0) return enter(target, refund, ea) + "\n";
    return adjust(refund) + (set_ea ? "EA = " + hex(target) + "; " : "") + leave(target, last) + "\n";
  }

  // After an instruction whose host call ended the fast form: the loop's tests, then `after`.
  // A single access jumps to its exit label from the call; the others set _hc.
  void host_call_exit(const Fragment& f, uint32_t a, const std::string& pc, const std::string& after) {
    if (!f.exit_label.empty()) {
      exits_ += f.far + f.exit_label + ":\n{" + f.resume + "}\n" + tests(a, pc, f.writes) + after;
      return;
    }
    const std::string label = "K" + std::to_string(exit_labels_++);
    out_ += "if (_hc) goto " + label + ";\n";
    exits_ += label + ": _hc = 0;\n" + tests(a, pc, f.writes) + after;
  }

  // The delay slot of a displacement branch, run with pc at `pc`; `remaining` is the charge of
  // the run from the slot on, `then` where it goes after a host call. The branch's extra cycle is
  // charged before the slot when the slot may call the board, and folded into the jump otherwise;
  // returns the cycles still to charge.
  int delay_slot(const BlockEntry& e, uint32_t pc, int remaining, int extra, const std::string& then) {
    const uint32_t s = e.vaddr + 2;
    const Fragment f = fragment(e.slot_opcode, hex(pc), remaining, pc);
    if (!f.accesses) {
      out_ += "{\n" + f.text + "}\n";
      return extra;
    }
    out_ += (extra ? adjust(-extra) + "\n" : "") + "{\n" + f.text + "}\n";
    host_call_exit(f, s, hex(pc), then);
    return 0;
  }

  // BT, BF, BT/S, BF/S, BRA and BSR with their constant target. A conditional delayed branch has
  // its slot on each way, so that pc is a constant in both.
  void direct(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr, t = target_of(e), s = a + 2;
    const Key key = key_table()[e.opcode];
    if (key == Key::BSR) out_ += "PR = " + hex(a + 4) + ";\n";
    if (key == Key::BRA || key == Key::BSR) {
      const int extra = delay_slot(e, t, 1, 1, jump(t, 0, s, false));
      out_ += jump(t, -extra, s, sets_ea_to_target(e));
      return;
    }
    out_ += std::string("if (") + (branches_on_t(e) ? "" : "!") + "TB) {\n";
    taken(i);
    out_ += "}\n";
    not_taken(i, true);
  }

  static bool branches_on_t(const BlockEntry& e) {
    const Key key = key_table()[e.opcode];
    return key == Key::BT || key == Key::BTS;
  }
  // A branch sets EA to its target, unless its slot sets EA after it.
  static bool sets_ea_to_target(const BlockEntry& e) { return !has_slot(e) || !sets_ea(e.slot_opcode); }

  // The ways on of conditional branch i when it is taken and when it is not.
  void taken(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr, t = target_of(e), s = a + 2;
    // The charge of the run's fall-through part, which a taken branch skips.
    const int skipped = runs_[i].next >= 0 ? runs_[runs_[i].next].instructions : 0;
    if (kind_of(e) == BranchKind::CondBranch) {
      out_ += jump(t, skipped - 2, a, true);
      return;
    }
    const int extra = delay_slot(e, t, 1 + skipped, 1, jump(t, 0, s, false));
    out_ += jump(t, skipped - extra, s, sets_ea_to_target(e));
  }
  void not_taken(std::size_t i, bool falls) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr, s = a + 2;
    if (kind_of(e) == BranchKind::CondBranch) {
      out_ += go_on(i, a + 2, a, true, falls);
      return;
    }
    const int skipped = runs_[i].next >= 0 ? runs_[runs_[i].next].instructions : 0;
    delay_slot(e, a + 4, 1 + skipped, 0, go_on(i, a + 4, s, false));
    out_ += go_on(i, a + 4, s, true, falls);
  }

  // A comparison that sets only T, followed in its run by a conditional branch, branches on its
  // condition itself, with the branch's ways copied in: the branch does not wait for T to come
  // back from memory, which shortens the way to finding out a branch went wrong. Returns false
  // when entry i is not such a pair. The branch keeps its own code for jumps to it.
  bool compare_and_branch(std::size_t i, const std::string& text) {
    const int b = runs_[i].next;
    if (b != static_cast<int>(i) + 1) return false;
    const BlockEntry& branch = entries_[b];
    const bool conditional =
        kind_of(branch) == BranchKind::CondBranch || (kind_of(branch) == BranchKind::DelayedRel && branch.conditional);
    if (!conditional) return false;
    std::string before, condition;
    static constexpr std::string_view kSetT = "\n TB = ";
    if (text.rfind(kSetT, 0) == 0 && text.find(';') == text.size() - 2 && text.back() == '\n') {
      condition = text.substr(kSetT.size(), text.size() - 2 - kSetT.size());
    } else if (key_table()[entries_[i].opcode] == Key::DT) {
      const std::string n = "R" + std::to_string((entries_[i].opcode >> 8) & 15);
      before = n + "--;\n";
      condition = n + " == 0";
    } else {
      return false;
    }
    const auto way = [&](bool branch_taken) {
      if (branch_taken) return taken(b);
      not_taken(b, false);
    };
    const bool on_t = branches_on_t(branch);
    out_ += before + "if (" + condition + ") {\nTB = 1;\n";
    way(on_t);
    out_ += "}\nTB = 0;\n";
    way(!on_t);
    return true;
  }

  // The fast form of entry i: no per-instruction tests.
  void fast_entry(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr;
    out_ += "L" + hex_digits(a) + ":\n";
    if (kind_of(e) == BranchKind::CondBranch || kind_of(e) == BranchKind::DelayedRel) {
      direct(i);
      return;
    }
    if (kind_of(e) == BranchKind::Plain) {
      const Fragment f = fragment(e.opcode, hex(a + 2), runs_[i].instructions, a + 2, ea_dead_after(i));
      if (!f.accesses && compare_and_branch(i, f.text)) return;
      out_ += "{\n" + f.text + "}\n";
      if (f.accesses) host_call_exit(f, a, hex(a + 2), go_on(i, a + 2, a, false));
      out_ += go_on(i, a + 2, a, true);
      return;
    }
    // JMP, JSR, RTS, BRAF, BSRF: the target is taken before the slot runs. A target of 0 leaves no
    // branch pending: the slot runs as a plain instruction and execution goes on after it. Each
    // one remembers the last two targets it found in this module and their labels (a return
    // serves two call sites as often as one), and goes there directly while the target is one of
    // them: a live module's label for an address stays valid.
    out_ += "{\n" + register_branch(e) + "_t = EA ? EA : " + hex(a + 4) + ";\n}\n";
    const uint32_t s = a + 2;
    const std::string site = "_dj[" + std::to_string(jump_sites_++) + "]";
    const std::string dispatch = "if (_t == " + site + ".a) goto *" + site + ".l;\nif (_t == " + site + ".b) goto *" +
                                 site + ".m;\nS->pc = _t; S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; _fill = &" + site +
                                 "; goto LOOKUP;\n";
    const Fragment f = fragment(e.slot_opcode, "_t", 1);
    out_ += "{\n" + f.text + "}\n";
    if (f.accesses) host_call_exit(f, s, "_t", dispatch);
    out_ += dispatch;
  }

  // The register branches' own part: where they go, PR for the calls, the extra cycle.
  std::string register_branch(const BlockEntry& e) {
    const uint32_t a = e.vaddr;
    const uint32_t n = (e.opcode >> 8) & 15;
    const std::string m = "R" + std::to_string(n);
    if (key_table()[e.opcode] != Key::RTS) registers_used_ |= 1u << n;
    switch (key_table()[e.opcode]) {
      case Key::JMP: return "EA = " + m + ";\n";
      case Key::JSR: return "PR = " + hex(a + 4) + ";\nEA = " + m + ";\nIC--;\n";
      case Key::RTS: return "EA = PR;\nIC--;\n";
      case Key::BRAF: return "EA = " + hex(a + 4) + " + " + m + ";\nIC--;\n";
      default: return "PR = " + hex(a + 4) + ";\nEA = " + hex(a + 4) + " + " + m + ";\nIC--;\n";  // BSRF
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
    for (const auto& [member, local] : kCachedFields)
      move(member, to_record && local == std::string_view("SR") ? "(SR & ~SH_T) | TB" : local);
    return text + (to_record ? "\n" : " TB = SR & SH_T;\n");
  }

  std::string memory_macros() const;

  const std::vector<BlockEntry>& entries_;
  const ModuleConstants& constants_;
  std::vector<Run> runs_;
  std::string out_;
  std::string exits_;  // the K blocks, after the fast form
  unsigned end_labels_ = 0;
  unsigned exit_labels_ = 0;
  unsigned far_labels_ = 0;
  unsigned jump_sites_ = 0;
  uint32_t registers_used_ = 0;
};

// The memory macros. RAM accesses and ROM reads are single host loads or stores, except reads of
// the idle word's 8-byte group by the instructions that can poll it (the I forms); everything
// else goes through the board with pc and icount made current first, handing back the charge of
// the run from the instruction on. A single read is spelt out by the emitter from NR, M, ROMQ, O
// and BR; a single store is W, which jumps to the exit label after a board call. The F forms
// serve instructions with more than one access and set _hc instead. One test picks RAM reached
// through the regions whose bit 30 is clear (P0 from 0 and from 0x20000000, P1, P2): P4 must
// reach the board, and the other aliases of RAM, which programs do not use, take the board's
// way to it.
std::string ModuleWriter::memory_macros() const {
  const GuestMemory& memory = constants_.memory;
  const std::string r = hex(memory.ram_base) + "u";
  const std::string ram_select = hex(kFastRegions | (0x1FFFFFFFu & ~(memory.ram_size - 1))) + "u";
  const std::string idle = hex((memory.idle_address - memory.ram_base) & ~7u) + "u";
  const std::string idle_select = hex((memory.ram_size - 1) & ~7u) + "u";
  const std::string o = hex(memory.rom_size) + "u";
  const std::string ramp = host_pointer("u8", memory.ram);
  const std::string romp = host_pointer("const u8", memory.rom);
  const std::string mapp = host_pointer("const u8", constants_.code_map);
  const std::string first_call = "if (!_hc) { IC += (_s); _hc = 1; } ";
  // A single read: NR (NRI where it can poll the idle word) sends all but RAM out of line, where
  // ROMQ picks ROM; M, O and BR read RAM, ROM and the board.
  std::string text = "#define NR(_a) (((_a) & " + ram_select + ") != " + r + ")\n";
  text +=
      "#define NRI(_a) (((_a) & " + ram_select + ") != " + r + " || ((_a) & " + idle_select + ") == " + idle + ")\n";
  text += "#define ROMQ(_a) ((_a) < 0xe0000000u && ((_a) & AM) < " + o + ")\n";
  for (const Width& wd : kWidths) {
    const std::string offset = hex((memory.ram_size - 1) & ~(wd.align - 1)) + "u";
    const std::string rom_mask = hex(0x1FFFFFFFu & ~(wd.align - 1)) + "u";
    const std::string type = wd.type;
    const std::string board_read =
        "S->icount = IC, S->pc = (_p), _rr = " + std::string(wd.reader) + "(D, _ra), IC = S->icount";
    // The read of address `a`, board call last: `board` reads through the board.
    auto read = [&](const std::string& a, bool idle_test, const std::string& board) {
      return "((" + a + " & " + ram_select + ") != " + r +
             (idle_test ? " || (" + a + " & " + idle_select + ") == " + idle : "") + " ? (" + a +
             " < 0xe0000000u && (" + a + " & AM) < " + o + " ? *(const " + type + " *)(" + romp + " + ((" + a + " & " +
             rom_mask + ") ^ " + wd.xor_ + ")) : " + board + ") : *(const " + type + " *)(" + ramp + " + ((" + a +
             " & " + offset + ") ^ " + wd.xor_ + ")))";
    };
    const std::string w = wd.suffix;
    text += "#define M" + w + "(_a) (*(const " + type + " *)(" + ramp + " + (((_a) & " + offset + ") ^ " + wd.xor_ +
            ")))\n";
    text += "#define O" + w + "(_a) (*(const " + type + " *)(" + romp + " + (((_a) & " + rom_mask + ") ^ " + wd.xor_ +
            ")))\n";
    text += "#define BR" + w + "(_p, _s, _a) IC += (_s); _ra = (_a); " + board_read + ";\n";
    for (const bool idle_test : {false, true})
      text += "#define " + std::string(idle_test ? "IR" : "R") + w + "F(_p, _s, _a) (_ra = (_a), " +
              read("_ra", idle_test, "((_hc || (IC += (_s), _hc = 1)), " + board_read + ", _rr)") + ")\n";
    const std::string check = wd.align == 4 ? "*(const u16 *)(" + mapp + " + (_wo >> 1))" : mapp + "[_wo >> 1]";
    const std::string code_write = "rc_codew(D, " + r + " + _wo, " + std::to_string(wd.align) + ");";
    // The store of `v` at `a`: `board` prefixes each board call.
    auto store = [&](const std::string& a, const std::string& v, const std::string& board, const std::string& done) {
      return "if ((" + a + " & " + ram_select + ") == " + r + ") { _wo = " + a + " & " + offset + "; *(" + type +
             " *)(" + ramp + " + (_wo ^ " + wd.xor_ + ")) = (" + type + ")" + v + "; if (" + check + ") { " + board +
             code_write + done + " } } else { " + board + "S->icount = IC; S->pc = (_p); " + wd.writer + "(D, " + a +
             ", " + v + "); IC = S->icount;" + done + " }";
    };
    text += std::string("#define W") + wd.suffix + "(_p, _s, _a, _v, _k) do { " +
            store("(_a)", "(_v)", "IC += (_s); _ra = (_a); ", " goto _k;") + " } while (0)\n";
    text += std::string("#define W") + wd.suffix + "F(_p, _s, _a, _v) do { _wv = (_v); _wa = (_a); " +
            store("_wa", "_wv", first_call, "") + " } while (0)\n";
  }
  return text;
}

std::string ModuleWriter::text() {
  const GuestMemory& memory = constants_.memory;
  std::string body;
  body.reserve(entries_.size() * 400 + 8192);
  out_.swap(body);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (fast(entries_[i])) fast_entry(i);
  out_.swap(body);

  out_.reserve(body.size() + exits_.size() + entries_.size() * 160 + 8192);
  out_ += module_prelude();
  out_ += memory_macros();
  out_ += "struct J_ { u32 a, b; void *l, *m; };\n";
  if (jump_sites_) out_ += "static struct J_ _dj[" + std::to_string(jump_sites_) + "];\n";
  out_ += "void m(void *D, struct S_ *S, int k)\n{\n";
  out_ += "u32 PCV, _ra, _rr, _wa, _wo, _wv, _pc, _op, _t, ";
  for (int n = 0; n < 16; ++n)
    if (registers_used_ & (1u << n)) out_ += "R" + std::to_string(n) + ", ";
  out_ += "SR, TB, GBR, PR, MACH, MACL, EA;\nint IC, _hc = 0;\nstruct J_ *_fill;\nstatic void *const T[] = {\n";
  for (const BlockEntry& e : entries_) out_ += (fast(e) ? "&&H" : "&&C") + hex_digits(e.vaddr) + ",\n";
  out_ += "};\n" + transfer(false) + "goto *T[k];\n";
  // The checked form of every entry: one instruction through the interpreter, then the loop's
  // tests. Near the end of a slice, or with an interrupt test pending, instructions take it.
  for (const BlockEntry& e : entries_)
    out_ += "C" + hex_digits(e.vaddr) + ": _pc = " + hex(e.vaddr) + "; _op = " + hex(e.opcode) + "; goto STEP;\n";
  // The run heads (H labels): each starts a run in the fast form when its worst cost fits in the slice.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!fast(entries_[i])) continue;
    const std::string digits = hex_digits(entries_[i].vaddr);
    out_ += "H" + digits + ": if (S->m_test_irq) goto C" + digits + ";\n" + enter(entries_[i].vaddr) + "\n";
  }
  out_ += body;
  out_ += exits_;

  const std::string rom = hex(memory.rom_size);
  const std::string base = hex(memory.ram_base);
  out_ += "STEP:\nS->pc = _pc + 2; S->m_ppc = _pc & AM;\n" + transfer(true) + "rc_exec(D, _op);\n" + transfer(false);
  out_ += "if (S->m_test_irq) goto IRQ;\nif (--IC <= 0) goto OUT;\nif (C->exit_req) goto OUT;\ngoto DYN;\n";
  out_ += "IRQ:\nif (!S->m_delay) {\n" + transfer(true) + "rc_irq(D);\n" + transfer(false) + "}\n";
  out_ += "if (--IC <= 0) goto OUT;\n";
  out_ += "DYN:\nif (S->m_delay) goto OUT;\n_fill = 0;\nLOOKUP:\n{\nu32 a = S->pc, p = a & AM, i, e;\n";
  out_ += "if (p < " + rom + ") i = p >> 1;\n";
  out_ += "else if (p - " + base + "u < " + hex(memory.ram_size) + "u) i = (" + rom + " + (p - " + base + ")) >> 1;\n";
  out_ += "else goto OUT;\ne = C->dir[i];\n";
  out_ += "if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) {\n";
  out_ +=
      "if (_fill) { _fill->b = _fill->a; _fill->m = _fill->l; _fill->a = a; _fill->l = T[C->ents[e].index]; }\n"
      "goto *T[C->ents[e].index];\n}\n}\n";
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
