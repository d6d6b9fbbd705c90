// Discovery: from the requested addresses, every instruction reachable by straight-line code
// and direct branches, up to the module size limit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "recomp/sh3_recompiler.h"

namespace vx4k {

Classification classify(uint16_t opcode) {
  const DecodeEntry& d = decode_table()[opcode];
  Classification c;
  if (d.template_index < 0) {
    c.kind = BranchKind::Stop;
    return c;
  }
  auto sext = [](uint32_t v, int bits) {
    return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits);
  };
  switch (static_cast<Key>(d.template_index)) {
    case Key::BT:
    case Key::BF:
      c.kind = BranchKind::CondBranch;
      c.disp = sext(d.operands[0], 8);
      break;
    case Key::BTS:
    case Key::BFS:
      c.kind = BranchKind::DelayedRel;
      c.conditional = true;
      c.disp = sext(d.operands[0], 8);
      break;
    case Key::BRA:
      c.kind = BranchKind::DelayedRel;
      c.disp = sext(d.operands[0], 12);
      break;
    case Key::BSR:
      c.kind = BranchKind::DelayedRel;
      c.call = true;
      c.disp = sext(d.operands[0], 12);
      break;
    case Key::BRAF:
    case Key::JMP:
    case Key::RTS:
      c.kind = BranchKind::DelayedReg;
      break;
    case Key::BSRF:
    case Key::JSR:
      c.kind = BranchKind::DelayedReg;
      c.call = true;
      break;
    case Key::RTE:
    case Key::TRAPA:
    case Key::SLEEP:
      c.kind = BranchKind::Stop;
      break;
    default:
      break;
  }
  return c;
}

bool sh3_recompiler::build_module(const std::vector<uint32_t>& requested, TranslationJob& job) {
  job.entries.clear();
  job.requested = requested;
  std::vector<uint32_t> work;
  for (uint32_t a : requested)
    if (slot_of(a) >= 0) work.push_back(a);
  std::set<uint32_t> visited;

  while (!work.empty()) {
    if (job.entries.size() > kEntryLimit) break;
    uint32_t a = work.back();
    work.pop_back();
    for (;;) {
      const int64_t slot = slot_of(a);
      if (slot < 0 || visited.count(a) || status_[slot] == 1) break;
      const uint32_t existing = dir_[slot];
      if (existing != 0 && ents_[existing].vaddr == a) break;

      const uint16_t op = read_opcode(a);
      const Classification c = classify(op);
      BlockEntry e{a, op, 0, static_cast<uint32_t>(c.kind), c.conditional, c.call, c.disp};
      if (c.kind == BranchKind::DelayedRel || c.kind == BranchKind::DelayedReg) {
        e.slot_opcode = read_opcode(a + 2);
        // A branch in a delay slot, or a control instruction there, is left to the interpreter.
        if (classify(e.slot_opcode).kind != BranchKind::Plain) {
          status_[slot] = 1;
          break;
        }
      }
      visited.insert(a);
      job.entries.push_back(e);

      const uint32_t target = a + 4 + static_cast<uint32_t>(c.disp) * 2;
      if (c.kind == BranchKind::Plain) {
        a += 2;
      } else if (c.kind == BranchKind::CondBranch) {
        work.push_back(target);
        a += 2;
      } else if (c.kind == BranchKind::DelayedRel) {
        work.push_back(target);
        if (c.conditional || c.call) work.push_back(a + 4);
        break;
      } else if (c.kind == BranchKind::DelayedReg) {
        if (c.call) work.push_back(a + 4);
        break;
      } else {
        break;
      }
    }
  }
  if (job.entries.empty()) return false;

  std::sort(job.entries.begin(), job.entries.end(),
            [](const BlockEntry& x, const BlockEntry& y) { return x.vaddr < y.vaddr; });
  job.source = emit(job.entries);
  counters_.source_bytes += job.source.size();
  dump(job.source);
  ++counters_.modules_built;
  return true;
}

void sh3_recompiler::dump(const std::string& text) const {
  const char* folder = std::getenv("VX4K_RECOMP_DUMP");
  if (!folder) return;
  const std::string path = std::string(folder) + "/module" +
                           std::to_string(counters_.modules_installed + counters_.modules_built) + ".c";
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace vx4k
