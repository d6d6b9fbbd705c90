// Keeping translated code in step with guest memory.
#include "recomp/sh3_recompiler.h"

namespace vx4k {

void sh3_recompiler::note_code_write(uint32_t address, uint32_t length) {
  if (length == 0) return;
  const uint32_t first = address & ~1u;
  const uint32_t last = (address + length - 1) & ~1u;
  if (last < first) return;
  bool invalidated = false;
  for (uint32_t h = first;; h += 2) {
    const uint32_t p = h & 0x1FFFFFFFu;
    if (h < 0xE0000000u && in_ram(p) && codemap_[(p - memory_.ram_base) / 2] != 0) {
      for (uint32_t i = 0; i < modules_.size(); ++i) {
        const ModuleRecord& module = modules_[i];
        if (!module.live) continue;
        for (uint32_t covered : module.addresses) {
          if ((covered & 0x1FFFFFFFu) == p) {
            invalidate_module(i);
            invalidated = true;
            break;
          }
        }
      }
    }
    if (h == last) break;
  }
  if (invalidated) linkage_.exit_req = 1;
}

void sh3_recompiler::invalidate_module(uint32_t i) {
  if (i >= modules_.size() || !modules_[i].live) return;
  ModuleRecord& module = modules_[i];
  module.live = false;
  ++counters_.invalidations;
  for (uint32_t a : module.addresses) {
    const uint32_t p = a & 0x1FFFFFFFu;
    if (in_ram(p)) {
      uint8_t& count = codemap_[(p - memory_.ram_base) / 2];
      if (count != 0) --count;
    }
    // A delay slot in the window's last halfword has no directory slot of its own.
    const int64_t slot = slot_of(a);
    if (slot < 0) continue;
    for (uint32_t* link = &dir_[slot]; *link != 0;) {
      const uint32_t e = *link;
      if (ents_[e].module != i) {
        link = &alias_next_[e];
        continue;
      }
      *link = alias_next_[e];
      alias_next_[e] = 0;
      ents_[e].vaddr = 1;
    }
    status_[slot] = 0;
    // Rewritten code must turn hot again before it is translated again: code that is rewritten
    // about as often as it runs stays interpreted instead of being compiled over and over.
    heat_[slot] = 0;
  }
}

void sh3_recompiler::verify_all() {
  for (uint32_t i = 0; i < modules_.size(); ++i) {
    const ModuleRecord& module = modules_[i];
    if (!module.live) continue;
    for (std::size_t k = 0; k < module.addresses.size(); ++k) {
      if (read_opcode(module.addresses[k]) != module.opcodes[k]) {
        invalidate_module(i);
        break;
      }
    }
  }
  linkage_.exit_req = 1;
}

}  // namespace vx4k
