// Emission: the C text of one module from its sorted entries.
#include <cstdint>
#include <cstdio>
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

std::string host_pointer(const char* type, const void* p) {
  char text[64];
  std::snprintf(text, sizeof text, "((%s *)0x%llXull)", type,
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return text;
}

struct Width {
  const char* suffix;
  const char* type;
  const char* mask;
  const char* xor_;
  const char* size;
};
constexpr Width kWidths[3] = {{"B", "u8", "~0u", "7", "1"}, {"W", "u16", "~1u", "6", "2"}, {"L", "u32", "~3u", "4", "4"}};

std::string substitute(std::string_view text, const DecodeEntry& d, const InsnTemplate& t, const std::string& end) {
  std::string out(text);
  auto replace_all = [&out](const std::string& from, const std::string& to) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  for (uint32_t i = 0; i < t.operand_count; ++i)
    replace_all("@" + std::string(t.operand_names[i]) + "@", hex(d.operands[i]));
  replace_all("@END@", end);
  return out;
}

class ModuleWriter {
 public:
  explicit ModuleWriter(const std::vector<BlockEntry>& entries) : entries_(entries) {
    for (const BlockEntry& e : entries) labels_.insert(e.vaddr);
  }

  // What the code after a block needs to know about it.
  struct BlockFlags {
    bool writes = false;
    bool dynamic_pc = false;
    bool translatable = true;
  };

  BlockFlags block(uint32_t a, uint16_t op, bool slot) {
    BlockFlags f;
    out_ += "{\n";
    if (slot)
      out_ += "if (S->m_delay) { S->pc = S->m_delay; S->m_delay = 0; } else S->pc += 2;\nPCV = S->pc;\n";
    else
      out_ += "PCV = " + hex(a + 2) + ";\n";
    const DecodeEntry& d = decode_table()[op];
    const InsnTemplate& t = template_table()[d.template_index];
    if (t.untranslatable) {
      if (!slot) out_ += "S->pc = PCV;\n";
      out_ += "rc_exec(D, " + hex(op) + ");\n}\n";
      f.writes = f.dynamic_pc = true;
      f.translatable = false;
    } else {
      const std::string end = "E" + std::to_string(end_counter_++);
      const std::string text = substitute(t.text, d, t, end);
      f.dynamic_pc = slot;
      if (text.find("S->pc") != std::string::npos && !slot) {
        out_ += "S->pc = PCV;\n";
        f.dynamic_pc = true;
      }
      if (text.find("opcode") != std::string::npos || text.find("REG_") != std::string::npos)
        out_ += "opcode = " + hex(op) + ";\n";
      out_ += text;
      out_ += "\n" + end + ":;\n}\n";
      f.writes = text.find("WB(") != std::string::npos || text.find("WW(") != std::string::npos ||
                 text.find("WL(") != std::string::npos;
    }
    const std::string p = f.dynamic_pc ? "" : "S->pc = " + hex(a + 2) + "; ";
    const std::string ppc = hex(a & 0x1FFFFFFFu);
    const std::string q = "S->m_ppc = " + ppc + ";";
    out_ += "if (S->m_test_irq) { " + p + "if (!S->m_delay) rc_irq(D); S->m_ppc = " + ppc +
            "; if (--S->icount <= 0) return; goto DYN; }\n";
    out_ += "if (--S->icount <= 0) { " + p + q + " return; }\n";
    if (f.writes) out_ += "if (C->exit_req) { " + p + q + " return; }\n";
    return f;
  }

  void label_tests(std::initializer_list<uint32_t> candidates, uint32_t b) {
    for (uint32_t c : candidates)
      if (labels_.count(c)) out_ += "if (S->pc == " + hex(c) + ") goto L" + hex_digits(c) + ";\n";
    out_ += "S->m_ppc = " + hex(b & 0x1FFFFFFFu) + "; goto DYN;\n";
  }

  void entry(std::size_t i) {
    const BlockEntry& e = entries_[i];
    const uint32_t a = e.vaddr;
    const bool has_next = i + 1 < entries_.size();
    const uint32_t next = has_next ? entries_[i + 1].vaddr : 0;
    auto go_to = [&](uint32_t target) {
      if (!(has_next && next == target)) out_ += "goto L" + hex_digits(target) + ";\n";
    };
    out_ += "L" + hex_digits(a) + ":\n";
    const BlockFlags f = block(a, e.opcode, false);
    const uint32_t target = a + 4 + static_cast<uint32_t>(e.disp) * 2;
    switch (static_cast<BranchKind>(e.kind)) {
      case BranchKind::Plain:
        if (!f.translatable) {
          out_ += "if (S->m_delay) { S->m_ppc = " + hex(a & 0x1FFFFFFFu) + "; return; }\n";
          label_tests({a + 2}, a);
        } else if (f.dynamic_pc) {
          label_tests({a + 2}, a);
        } else if (labels_.count(a + 2)) {
          go_to(a + 2);
        } else {
          out_ += "S->pc = " + hex(a + 2) + "; S->m_ppc = " + hex(a & 0x1FFFFFFFu) + "; return;\n";
        }
        break;
      case BranchKind::CondBranch:
        label_tests({target, a + 2}, a);
        break;
      case BranchKind::DelayedRel:
      case BranchKind::DelayedReg: {
        const uint32_t s = a + 2;
        const BlockFlags slot = block(s, e.slot_opcode, true);
        if (!slot.translatable) out_ += "if (S->m_delay) { S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; return; }\n";
        if (static_cast<BranchKind>(e.kind) == BranchKind::DelayedReg) {
          out_ += "S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; goto DYN;\n";
        } else if (e.conditional) {
          label_tests({target, a + 4}, s);
        } else if (!slot.translatable) {
          label_tests({target}, s);
        } else if (labels_.count(target)) {
          go_to(target);
        } else {
          out_ += "S->m_ppc = " + hex(s & 0x1FFFFFFFu) + "; return;\n";
        }
        break;
      }
      case BranchKind::Stop:
        out_ += "S->m_ppc = " + hex(a & 0x1FFFFFFFu) + "; return;\n";
        break;
    }
  }

  std::string& out() { return out_; }

  static std::string hex_digits(uint32_t v) { return hex(v).substr(2); }

 private:
  const std::vector<BlockEntry>& entries_;
  std::set<uint32_t> labels_;
  std::string out_;
  unsigned end_counter_ = 0;
};

std::string emit_module(const std::vector<BlockEntry>& entries, const ModuleConstants& constants) {
  const GuestMemory& memory = constants.memory;
  ModuleWriter w(entries);
  std::string& out = w.out();
  out.reserve(entries.size() * 420 + 8192);
  out += module_prelude();

  const std::string r = hex(memory.ram_base) + "u";
  const std::string z = hex(memory.ram_size) + "u";
  const std::string idle = hex(memory.idle_address - memory.ram_base) + "u";
  const std::string o = hex(memory.rom_size) + "u";
  const std::string ramp = host_pointer("u8", memory.ram);
  const std::string romp = host_pointer("const u8", memory.rom);
  const std::string mapp = host_pointer("const u8", constants.code_map);
  for (const Width& wd : kWidths) {
    out += std::string("#define R") + wd.suffix + "(a) ({ _ra = (a); _ro = (_ra & AM) - " + r +
           "; if (_ra < 0xe0000000u && _ro < " + z + " && (_ro & ~7u) != " + idle + ") _rr = *(const " +
           wd.type + " *)(" + ramp + " + ((_ro & " + wd.mask + ") ^ " + wd.xor_ +
           ")); else if (_ra < 0xe0000000u && (_ra & AM) < " + o + ") _rr = *(const " + wd.type + " *)(" +
           romp + " + ((_ra & AM & " + wd.mask + ") ^ " + wd.xor_ + ")); else { S->pc = PCV; _rr = rc_r" +
           static_cast<char>(wd.suffix[0] + ('a' - 'A')) + "(D, _ra); } _rr; })\n";
  }
  for (const Width& wd : kWidths) {
    const std::string check = std::string(wd.size) == "4"
                                  ? mapp + "[_wo >> 1] | " + mapp + "[(_wo >> 1) + 1]"
                                  : mapp + "[_wo >> 1]";
    out += std::string("#define W") + wd.suffix + "(a, v) do { _wv = (v); _wa = (a); _wo = ((_wa & AM) - " + r +
           ") & " + wd.mask + "; if (_wa < 0xe0000000u && _wo < " + z + ") { *(" + wd.type + " *)(" + ramp +
           " + (_wo ^ " + wd.xor_ + ")) = (" + wd.type + ")_wv; if (" + check + ") rc_codew(D, " + r +
           " + _wo, " + wd.size + "); } else { S->pc = PCV; rc_w" +
           static_cast<char>(wd.suffix[0] + ('a' - 'A')) + "(D, _wa, _wv); } } while (0)\n";
  }

  out += "void m(void *D, struct S_ *S, int k)\n{\n";
  out += "u32 PCV, opcode, _ra, _ro, _rr, _wa, _wo, _wv;\n(void)opcode;\nstatic void *const T[] = {\n";
  for (const BlockEntry& e : entries) out += "&&L" + ModuleWriter::hex_digits(e.vaddr) + ",\n";
  out += "};\ngoto *T[k];\n";
  for (std::size_t i = 0; i < entries.size(); ++i) w.entry(i);

  const std::string rom = hex(memory.rom_size);
  const std::string base = hex(memory.ram_base);
  out += "DYN:\nif (S->m_delay) return;\n{\nu32 a = S->pc, p = a & AM, i, e;\n";
  out += "if (p < " + rom + ") i = p >> 1;\n";
  out += "else if (p - " + base + "u < " + hex(memory.ram_size) + "u) i = (" + rom + " + (p - " + base + ")) >> 1;\n";
  out += "else return;\ne = C->dir[i];\n";
  out += "if (e && C->ents[e].vaddr == a && C->ents[e].module == ME) goto *T[C->ents[e].index];\n}\nreturn;\n}\n";
  return out;
}

}  // namespace

void write_module_text(TranslationJob& job) {
  job.source = emit_module(job.entries, job.constants);
  job.source_bytes = job.source.size();
  if (job.dump_path.empty()) return;
  if (std::FILE* f = std::fopen(job.dump_path.c_str(), "w")) {
    std::fwrite(job.source.data(), 1, job.source.size(), f);
    std::fclose(f);
  }
}

}  // namespace vx4k
