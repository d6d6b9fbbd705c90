// Discovery: from the requested addresses, every instruction reachable by straight-line code
// and direct branches, up to the module size limit. An instruction whose fall-through was not
// walked (the limit cut the walk) leaves the module with that address in pc.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "recomp/sh3_recompiler.h"

namespace vx4k {
namespace {

// The walk's visited set is one byte per slot with a bit per address region: the same halfword
// reached under two aliases is two instructions.
uint8_t region_bit(uint32_t address) { return static_cast<uint8_t>(1u << (address >> 29)); }

}  // namespace

Classification classify(uint16_t opcode) {
  const KeyInfo& info = key_info(opcode);
  Classification c;
  c.conditional = info.delay_slot && info.branch == Branch::kCondRel;
  c.call = info.branch == Branch::kCallRel || info.branch == Branch::kCallReg;
  if (is_relative(info.branch)) {
    c.kind = info.delay_slot ? BranchKind::DelayedRel : BranchKind::CondBranch;
    c.disp = relative_displacement(opcode);
  } else if (info.branch != Branch::kNone) {
    c.kind = BranchKind::DelayedReg;
  } else if (info.ends_block) {
    c.kind = BranchKind::Stop;
  }
  return c;
}

bool sh3_recompiler::build_module(const std::vector<uint32_t>& requested, TranslationJob& job) {
  if (!discover(requested, job)) return false;
  write_module_text(job);
  counters_.source_bytes += job.source_bytes;
  return true;
}

bool sh3_recompiler::discover(const std::vector<uint32_t>& requested, TranslationJob& job) {
  job.entries.clear();
  job.requested = requested;
  std::vector<uint32_t> work;
  for (uint32_t a : requested)
    if (slot_of(a) >= 0) work.push_back(a);

  // The limit holds inside a walk too: a walk ends only at a branch or a stop, and a run of
  // plain instructions (a data table, or the end of a routine that never returns) can be megabytes.
  while (!work.empty() && job.entries.size() < kEntryLimit) {
    uint32_t a = work.back();
    work.pop_back();
    while (job.entries.size() < kEntryLimit) {
      const int64_t slot = slot_of(a);
      if (slot < 0 || (walked_[slot] & region_bit(a)) || status_[slot] == 1) break;
      if (find_entry(slot, a) != 0) break;

      const uint16_t op = read_opcode(a);
      const KeyInfo& info = key_info(op);
      const Classification c = classify(op);
      BlockEntry e{a, op, 0, static_cast<uint32_t>(c.kind), c.conditional, c.call, c.disp};
      if (info.delay_slot) {
        e.slot_opcode = read_opcode(a + 2);
        // A branch in a delay slot, or a control instruction there, is left to the interpreter.
        const KeyInfo& slot_info = key_info(e.slot_opcode);
        if (slot_info.branch != Branch::kNone || slot_info.ends_block) {
          status_[slot] = 1;
          break;
        }
      }
      walked_[slot] |= region_bit(a);
      job.entries.push_back(e);

      // Successors: the branch target, the return point of a call or of a conditional delayed
      // branch, and the next instruction unless the key ends the block. A target that is not hot
      // itself is left out until it is, so that a hot block does not bring in every cold path of
      // its routine and of everything it calls: compiling those costs more than interpreting them.
      // A quarter of the queuing threshold is enough to be taken in: code that warm would turn hot
      // soon after, and taking it now keeps it in the module of the code that jumps to it, where
      // reaching it is a goto rather than a return to the execution loop.
      if (is_relative(info.branch)) {
        const uint32_t target = a + 4 + static_cast<uint32_t>(c.disp) * 2;
        const int64_t target_slot = slot_of(target);
        if (hot_threshold_ == 1 || (target_slot >= 0 && heat_[target_slot] >= hot_threshold_ / 4))
          work.push_back(target);
      }
      if (info.delay_slot && (c.conditional || c.call)) work.push_back(a + 4);
      if (info.ends_block) break;
      a += 2;
    }
  }
  for (const BlockEntry& e : job.entries) walked_[slot_of(e.vaddr)] = 0;
  if (job.entries.empty()) return false;

  std::sort(job.entries.begin(), job.entries.end(),
            [](const BlockEntry& x, const BlockEntry& y) { return x.vaddr < y.vaddr; });
  job.constants = ModuleConstants{memory_, codemap_.data()};
  // Numbered as the modules stand now; the text itself is written later, maybe by the worker.
  if (const char* folder = std::getenv("VX4K_RECOMP_DUMP"))
    job.dump_path =
        std::string(folder) + "/module" + std::to_string(counters_.modules_installed + counters_.modules_built) + ".c";
  ++counters_.modules_built;
  return true;
}

}  // namespace vx4k
