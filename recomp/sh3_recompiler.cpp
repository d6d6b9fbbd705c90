/*
 * Keeps translated SH-3 code reachable by guest address and provides the functions that code calls
 * in the host. attach empties everything and sizes the tables, one slot per guest halfword. lookup
 * goes from a slot through its alias chain to an entry, which names a module and an index in it;
 * without one it counts the arrival and queues a miss at the threshold. install checks a compiled
 * job against present memory, then links its entries and counts its RAM halfwords in the code map.
 * The rc_ functions reach the bus through the core, and the translator through the core's lookup
 * hook.
 */
#include "recomp/sh3_recompiler.h"

#include <libtcc.h>

#include <cstdio>

#include "cpu/fatal.h"

namespace vx4k {
namespace {

Sh3Cpu& core_of(void* core) { return *static_cast<Sh3Cpu*>(core); }

}  // namespace

sh3_recompiler::sh3_recompiler(CompileFunction compile) : compile_(compile) {
  decode_table();
}

// The worker writes into the pending job, so it has to be joined before that job or its compiler
// state is freed.
sh3_recompiler::~sh3_recompiler() {
  if (worker_.joinable()) worker_.join();
  if (pending_ && pending_->tcc) tcc_delete(pending_->tcc);
  pending_.reset();
  drop_modules();
}

// Frees compiled code at once, so no module may be running. The directory is left alone: a caller
// that goes on using the translator must reset it, as attach does.
void sh3_recompiler::drop_modules() {
  for (ModuleRecord& module : modules_)
    if (module.tcc) tcc_delete(module.tcc);
  modules_.clear();
  free_modules_.clear();
}

void sh3_recompiler::attach(const GuestMemory& memory) {
  // Generated code tells RAM from everything else with one mask compare; a RAM window of another
  // shape would send some RAM addresses to the wrong place without any error.
  const uint64_t ram_end = uint64_t{memory.ram_base} + memory.ram_size;
  // The zero test comes first because the later modulo divides by ram_size. A base of 0x0C000000
  // with size 0x01000000 passes; 0x0C800000 with that size does not, since it is not a multiple of
  // it. ram_end is 64 bits wide so that the sum cannot wrap past the limit.
  if (memory.ram_size == 0 || (memory.ram_size & (memory.ram_size - 1)) != 0 || memory.ram_base % memory.ram_size != 0 ||
      ram_end > 0x20000000u)
    core_fatal("translator: RAM at 0x%08X, 0x%X bytes, is not a power-of-two window aligned to its size below 0x20000000",
               memory.ram_base, memory.ram_size);
  if (worker_.joinable()) worker_.join();
  if (pending_ && pending_->tcc) tcc_delete(pending_->tcc);
  pending_.reset();
  done_ = false;
  drop_modules();
  misses_.clear();

  memory_ = memory;
  // ROM slots come first and RAM slots follow, the layout slot_of computes: with 0x200000 bytes of
  // ROM, RAM begins at slot 0x100000.
  const std::size_t slots = (std::size_t{memory.rom_size} + memory.ram_size) / 2;
  dir_.reset(slots);
  status_.reset(slots);
  heat_.reset(slots);
  walked_.reset(slots);
  codemap_.reset(memory.ram_size / 2 + 4);
  // Record 0 is a placeholder, because 0 in dir_ or alias_next_ means no entry. The two vectors
  // grow together and share their indexes.
  ents_.assign(1, E_{0, 0, 0});
  alias_next_.assign(1, 0);
  free_entries_.clear();

  counters_.entries_installed = 0;
  counters_.modules_installed = 0;
  counters_.invalidations = 0;
  counters_.compile_ms = 0;
  counters_.source_bytes = 0;

  linkage_.rom = reinterpret_cast<const uint8_t*>(memory.rom);
  linkage_.ram = reinterpret_cast<uint8_t*>(memory.ram);
  linkage_.codemap = codemap_.data();
  linkage_.dir = dir_.data();
  linkage_.ents = ents_.data();
  linkage_.exit_req = 0;
}

// The mask drops the region bits, so 0x8C000010 and 0xAC000010 share a slot. The last halfword of
// each image is refused, which keeps address + 2, a possible delay slot, inside the image: with
// 0x1000 bytes of ROM, 0xFFC gives slot 0x7FE and 0xFFE gives -1. An address below RAM wraps to a
// huge offset and fails the first RAM test, which also keeps offset + 2 from wrapping into range.
int64_t sh3_recompiler::slot_of(uint32_t address) const {
  if (address & 1) return -1;
  const uint32_t p = address & 0x1FFFFFFFu;
  if (p < memory_.rom_size && p + 2 < memory_.rom_size) return p / 2;
  const uint32_t offset = p - memory_.ram_base;
  if (offset < memory_.ram_size && offset + 2 < memory_.ram_size)
    return (int64_t{memory_.rom_size} + offset) / 2;
  return -1;
}

// The slot must be a valid one; the -1 from slot_of is not checked here.
uint32_t sh3_recompiler::find_entry(int64_t slot, uint32_t vaddr) const {
  for (uint32_t e = dir_[slot]; e != 0; e = alias_next_[e])
    if (ents_[e].vaddr == vaddr) return e;
  return 0;
}

// Walks pointers to the links themselves, so removing the head and removing a later entry are the
// same assignment. An entry that is not in the chain changes nothing.
void sh3_recompiler::unlink_entry(int64_t slot, uint32_t entry) {
  for (uint32_t* link = &dir_[slot]; *link != 0; link = &alias_next_[*link]) {
    if (*link == entry) {
      *link = alias_next_[entry];
      alias_next_[entry] = 0;
      return;
    }
  }
}

// Anything outside ROM is taken to be RAM without a check, so callers pass only addresses that
// have a slot.
uint16_t sh3_recompiler::read_opcode(uint32_t address) const {
  const uint32_t p = address & 0x1FFFFFFEu;
  const uint8_t* image;
  uint32_t offset;
  if (p < memory_.rom_size) {
    image = reinterpret_cast<const uint8_t*>(memory_.rom);
    offset = p;
  } else {
    image = reinterpret_cast<const uint8_t*>(memory_.ram);
    offset = p - memory_.ram_base;
  }
  uint16_t v;
  // XOR with 6 reverses the four halfwords inside each 8-byte group: offsets 0, 2, 4 and 6 read
  // bytes 6, 4, 2 and 0. memcpy avoids reading the 64-bit image through a pointer of another type.
  __builtin_memcpy(&v, image + (offset ^ 6), 2);
  return v;
}

uint8_t sh3_recompiler::status(uint32_t address) const {
  const int64_t slot = slot_of(address);
  return slot < 0 ? 0 : status_[slot];
}

// Writes *index only when it returns a function. Clearing exit_req here ends the last request to
// leave native code; otherwise the next module entered would see it still raised.
ModuleFunction sh3_recompiler::lookup(uint32_t pc, int* index) {
  linkage_.exit_req = 0;
  const int64_t slot = slot_of(pc);
  if (slot < 0) return nullptr;
  uint32_t e = dir_[slot];
  if (e == 0 || ents_[e].vaddr != pc) {
    e = find_entry(slot, pc);
    if (e != 0) {
      // The alias in use now goes first, where generated code's dynamic jumps look.
      unlink_entry(slot, e);
      alias_next_[e] = dir_[slot];
      dir_[slot] = e;
    }
  }
  if (e != 0) {
    *index = static_cast<int>(ents_[e].index);
    return modules_[ents_[e].module].m;
  }
  if (status_[slot] != 0) return nullptr;
  // Heat belongs to the slot, so aliases of one halfword add up. At a threshold of 512, arrivals 1
  // to 511 return here and the 512th queues the address; status 2 then keeps it from being queued
  // again.
  uint16_t& heat = heat_[slot];
  if (heat < hot_threshold_) ++heat;
  if (heat < hot_threshold_) return nullptr;
  status_[slot] = 2;
  misses_.push_back(pc);
  return nullptr;
}

// The hook holds a bare pointer to this object, so the translator must outlive its use by a core.
LookupHook sh3_recompiler::hook() {
  LookupHook h;
  h.context = this;
  h.lookup = [](void* context, uint32_t pc, int* entry, S_*) -> NativeFunction {
    return static_cast<sh3_recompiler*>(context)->lookup(pc, entry);
  };
  return h;
}

// Takes over job.tcc either way: it moves into the module record on success and is deleted on
// failure. One stale opcode or one address that already has an entry discards the whole job, since
// the module's blocks were compiled together.
bool sh3_recompiler::install(TranslationJob& job) {
  for (const BlockEntry& e : job.entries) {
    const bool delayed = e.kind == static_cast<uint32_t>(BranchKind::DelayedRel) ||
                         e.kind == static_cast<uint32_t>(BranchKind::DelayedReg);
    if (read_opcode(e.vaddr) != e.opcode || (delayed && read_opcode(e.vaddr + 2) != e.slot_opcode) ||
        find_entry(slot_of(e.vaddr), e.vaddr) != 0) {
      tcc_delete(job.tcc);
      job.tcc = nullptr;
      ++counters_.modules_discarded;
      return false;
    }
  }

  // A reclaimed module's number is free again: nothing refers to it any more.
  uint32_t me = static_cast<uint32_t>(modules_.size());
  if (!free_modules_.empty()) {
    me = free_modules_.back();
    free_modules_.pop_back();
  }
  // The module needs its linkage and its own number before any lookup can reach it, so this
  // precedes the directory changes.
  job.setup(&linkage_, me);
  counters_.compile_ms += job.compile_ms;

  ModuleRecord record;
  record.tcc = job.tcc;
  record.m = job.m;
  record.live = true;
  // The record owns the compiler state now; leaving it in the job as well would let it be deleted
  // twice.
  job.tcc = nullptr;
  // Keeps what the module was compiled from and marks its RAM halfwords for the stores to test. A
  // delay slot that is also an entry is counted twice.
  auto cover = [&](uint32_t address, uint16_t opcode) {
    record.addresses.push_back(address);
    record.opcodes.push_back(opcode);
    const uint32_t p = address & 0x1FFFFFFFu;
    if (in_ram(p)) {
      uint8_t& count = codemap_[(p - memory_.ram_base) / 2];
      // Stops at 255 because wrapping to 0 would make stores take the halfword for one without
      // code.
      if (count < 255) ++count;
    }
  };
  for (std::size_t i = 0; i < job.entries.size(); ++i) {
    const BlockEntry& e = job.entries[i];
    uint32_t id = static_cast<uint32_t>(ents_.size());
    if (!free_entries_.empty()) {
      id = free_entries_.back();
      free_entries_.pop_back();
    } else {
      ents_.emplace_back();
      alias_next_.push_back(0);
    }
    const int64_t slot = slot_of(e.vaddr);
    // The position in job.entries is the index lookup later passes back for the module's function,
    // so the order must stay as compiled.
    ents_[id] = E_{e.vaddr, me, static_cast<uint32_t>(i)};
    alias_next_[id] = dir_[slot];
    dir_[slot] = id;
    record.entries.push_back(id);
    cover(e.vaddr, e.opcode);
    if (e.kind == static_cast<uint32_t>(BranchKind::DelayedRel) ||
        e.kind == static_cast<uint32_t>(BranchKind::DelayedReg))
      cover(e.vaddr + 2, e.slot_opcode);
  }
  // Growing ents_ may have moved it, so generated code needs the new pointer.
  linkage_.dir = dir_.data();
  linkage_.ents = ents_.data();
  if (me == modules_.size())
    modules_.push_back(std::move(record));
  else
    modules_[me] = std::move(record);
  counters_.entries_installed += static_cast<uint32_t>(job.entries.size());
  ++counters_.modules_installed;
  return true;
}

// Counts capacity rather than size, to show memory held instead of records in use. entry_records
// includes the placeholder at 0 and freed records awaiting reuse; the per-slot tables are not
// counted.
sh3_recompiler::Footprint sh3_recompiler::footprint() const {
  Footprint f;
  f.entry_records = ents_.size();
  f.module_records = modules_.size();
  f.table_bytes = ents_.capacity() * sizeof(E_) +
                  (alias_next_.capacity() + free_entries_.capacity() + free_modules_.capacity()) * sizeof(uint32_t) +
                  modules_.capacity() * sizeof(ModuleRecord);
  for (const ModuleRecord& module : modules_) {
    // A record without compiler state has been reclaimed and only keeps its number for a later
    // module.
    if (module.tcc) ++f.modules;
    f.table_bytes += module.addresses.capacity() * sizeof(uint32_t) + module.opcodes.capacity() * sizeof(uint16_t) +
                     module.entries.capacity() * sizeof(uint32_t);
  }
  return f;
}

uint32_t sh3_recompiler::rc_rb(void* core, uint32_t a) {
  const BusHandlers& bus = core_of(core).bus();
  return bus.read8(bus.context, Sh3Cpu::bus_address(a));
}
uint32_t sh3_recompiler::rc_rw(void* core, uint32_t a) {
  const BusHandlers& bus = core_of(core).bus();
  return bus.read16(bus.context, Sh3Cpu::bus_address(a));
}
uint32_t sh3_recompiler::rc_rl(void* core, uint32_t a) {
  const BusHandlers& bus = core_of(core).bus();
  return bus.read32(bus.context, Sh3Cpu::bus_address(a));
}
// The value is cut to the store's width here, so a caller may pass a whole register: 0x12345678
// stores 0x78.
void sh3_recompiler::rc_wb(void* core, uint32_t a, uint32_t v) {
  const BusHandlers& bus = core_of(core).bus();
  bus.write8(bus.context, Sh3Cpu::bus_address(a), v & 0xFF);
}
void sh3_recompiler::rc_ww(void* core, uint32_t a, uint32_t v) {
  const BusHandlers& bus = core_of(core).bus();
  bus.write16(bus.context, Sh3Cpu::bus_address(a), v & 0xFFFF);
}
void sh3_recompiler::rc_wl(void* core, uint32_t a, uint32_t v) {
  const BusHandlers& bus = core_of(core).bus();
  bus.write32(bus.context, Sh3Cpu::bus_address(a), v);
}
// The fallback for an instruction the module hands to the core's own execute_opcode.
void sh3_recompiler::rc_exec(void* core, uint32_t opcode) {
  Sh3Cpu& cpu = core_of(core);
  cpu.execute_opcode(static_cast<uint16_t>(opcode));
  // A SLEEP that nothing woke: back to the loop, whose interpreter passes over the rest of the
  // slice at once, instead of running the SLEEP here again pass after pass.
  if (cpu.state().sleep_mode == 1) {
    // exit_req belongs to the translator, which is found through the hook; the next lookup clears
    // it.
    const LookupHook& hook = cpu.lookup_hook();
    if (hook.context) static_cast<sh3_recompiler*>(hook.context)->linkage_.exit_req = 1;
  }
}
void sh3_recompiler::rc_irq(void* core) { core_of(core).check_irq(); }
void sh3_recompiler::rc_codew(void* core, uint32_t address, uint32_t length) {
  // Generated code runs only when its translator's lookup found it, so the hook installed in
  // the running core leads back to the translator that owns the code.
  const LookupHook& hook = core_of(core).lookup_hook();
  if (hook.context) static_cast<sh3_recompiler*>(hook.context)->note_code_write(address, length);
}

// The share is native cycles out of all cycles: 300 native and 100 interpreted give 75.00%. With
// no cycles yet it is 0, which avoids dividing by zero.
std::string native_status_text(bool hook_installed, uint64_t native_cycles, uint64_t interp_cycles,
                               uint32_t entries_installed) {
  if (!hook_installed) return "SH-3: interpreter";
  const uint64_t total = native_cycles + interp_cycles;
  const double share = total ? static_cast<double>(native_cycles) * 100.0 / static_cast<double>(total) : 0.0;
  char text[96];
  std::snprintf(text, sizeof text, "SH-3 native %.2f%% (%u insns)", share, entries_installed);
  return text;
}

std::string recompiler_ready_text() { return "SH-3 recompiler ready: code is translated as the game reaches it"; }

std::string recompiler_off_text(const std::string& reason) {
  return "SH-3 recompiler off (" + reason + "); using the interpreter";
}

std::string recompiler_stopped_text(const std::string& reason) {
  return "SH-3 recompiler stopped (" + reason + "); continuing on the interpreter";
}

std::string interpreter_forced_text() { return "SH-3 on the interpreter (--interpreter)"; }

}  // namespace vx4k
