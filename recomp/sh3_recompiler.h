// SH-3 native translation.
//
// Design: the execution loop asks `lookup` for native code wherever control arrives other than
// by going straight on (the interpreter runs whole blocks in between, and native code returns
// to the loop at targets it does not hold). An address the loop comes to kHotThreshold times
// without finding native code is queued as a miss; once per frame `translate_misses` walks the
// code reachable from the queue by going straight on and by branches to targets that are hot
// themselves (discovery, discover.cpp: it reads guest memory, so it runs between frames on the
// emulation thread), and a worker thread writes the module's C text from what the walk found
// (emit.cpp, per-key fragments in templates.cpp) and compiles it with TinyCC (compile.cpp); it is
// installed a frame later or after, against the code of that moment. Code that runs a few hundred
// times, or that never turns hot between rewrites, stays interpreted at no cost per instruction.
// A module is one function `m` whose body holds a labelled block per guest instruction: branches
// inside the module are gotos, dynamic targets go through the module's label table, anything else
// returns to the loop. Straight runs of instructions are charged at once when the slice has room for
// them, and each instruction takes the loop's own tests (interrupt flag, cycle count, exit
// request) where it needs them: near the end of a slice, with an interrupt test pending, after a
// call to the board (emit.cpp). So native and interpreted execution interleave at instruction
// granularity with identical state.
//
// Lookup structures: a directory with one slot per guest halfword of ROM and RAM pointing into
// an entry table (dead entries get an odd address, so generated code and the host index it
// without locks), a per-RAM-halfword count of live modules (the code map, tested by every RAM
// store), a status byte and an arrival count per slot. The per-halfword tables start as zero
// pages that are never written where no code lives. The same halfword runs under several addresses (RAM as P1
// 0x8C... and as P2 0xAC...), and an entry only serves the address it was translated for, because
// the code it holds writes that address's region bits into pc and PR. So each alias keeps its
// own entry: the slot points at the alias used last, the others hang off it in a host-side chain
// that lookup walks, and generated code (which sees only the slot) leaves to the loop for them.
// Each alias is translated once, however the game alternates between them.
//
// Invalidation: a RAM store that hits the code map invalidates every live module covering that
// halfword and raises exit_req, so running native code returns after the storing instruction;
// the dead module's compiled code is freed at the next translate_misses, never from inside it,
// and only then are its entry records and module number handed to later modules.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cpu/sh3.h"
#include "recomp/linkage.h"

struct TCCState;

namespace vx4k {

// A table with a record per guest halfword, made as zeros without writing them: tables this size
// come from calloc as fresh pages of the system's, and only the pages where code lives are ever
// touched, so attaching costs no pass over tens of megabytes and memory follows the program's size.
template <class T>
class ZeroedTable {
 public:
  void reset(std::size_t count) {
    data_.reset(static_cast<T*>(std::calloc(count, sizeof(T))));
    if (!data_ && count != 0) throw std::bad_alloc();
  }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T[], Free> data_;
};

enum class BranchKind : uint32_t { Plain = 0, CondBranch = 1, DelayedRel = 2, DelayedReg = 3, Stop = 4 };

struct Classification {
  BranchKind kind = BranchKind::Plain;
  bool conditional = false;
  bool call = false;
  int32_t disp = 0;
};

struct BlockEntry {
  uint32_t vaddr;
  uint16_t opcode;
  uint16_t slot_opcode;  // the delay slot's opcode for delayed branches, else 0
  uint32_t kind;
  uint8_t conditional;
  uint8_t call;
  int32_t disp;
};

using ModuleFunction = void (*)(void* core, S_* state, int entry);
using ModuleSetup = void (*)(C_* linkage, uint32_t module);

// What the board hands over at every reset. The images use the 64-bit big-endian-group layout
// and must not move while modules exist (generated code embeds their host addresses). Generated
// code tests RAM addresses with masks: ram_size is a power of two and ram_base a multiple of it
// below 0x20000000 (attach stops the program on any other shape).
struct GuestMemory {
  const uint64_t* rom = nullptr;
  uint32_t rom_size = 0;
  uint64_t* ram = nullptr;
  uint32_t ram_base = 0;
  uint32_t ram_size = 0;
  uint32_t idle_address = 0;  // reads of its aligned 8-byte group must reach the board
  // The idle-loop hook acts on reads of that group only while pc (physical) is this address or
  // the next halfword; reads from other instructions are ordinary reads. kAnyPc: not known.
  static constexpr uint32_t kAnyPc = 0xFFFFFFFFu;
  uint32_t idle_pc = kAnyPc;
};

// Everything a module text embeds besides its entries. It stays the same from one attach to the
// next, and attach first waits for a pending job, so the worker can write the text.
struct ModuleConstants {
  GuestMemory memory;
  const uint8_t* code_map = nullptr;
};

struct TranslationJob {
  std::vector<BlockEntry> entries;  // sorted by vaddr; position = entry index
  std::vector<uint32_t> requested;
  ModuleConstants constants;
  std::string dump_path;  // where the text goes as well, or empty
  std::string source;
  std::size_t source_bytes = 0;
  std::string error;  // empty on success
  TCCState* tcc = nullptr;
  ModuleFunction m = nullptr;
  ModuleSetup setup = nullptr;
  double compile_ms = 0;
};

// Writes the C text of a discovered job (and its dump file). Reads only the job, so it runs on
// the worker thread: the opcodes are the ones discovery saw, and install checks them against
// the code of its own moment.
void write_module_text(TranslationJob& job);

// Compiles job.source in memory. On success the job owns the compiler state and the two entry
// points and its source is released; on failure job.error says why.
void compile_module(TranslationJob& job);

using CompileFunction = void (*)(TranslationJob& job);

Classification classify(uint16_t opcode);

struct RecompilerCounters {
  uint32_t entries_installed = 0;
  uint32_t modules_installed = 0;
  uint32_t modules_built = 0;
  uint32_t modules_discarded = 0;
  uint32_t invalidations = 0;
  double compile_ms = 0;
  uint64_t source_bytes = 0;
};

class sh3_recompiler {
 public:
  static constexpr std::size_t kBatchAddresses = 2000;
  static constexpr std::size_t kEntryLimit = 24024;
  // How many times the loop must come to an address without native code before it is queued:
  // code that runs a few hundred times is cheaper to interpret than to compile (TinyCC takes about
  // 40 us per instruction, the interpreter a few ns). On a large compiled program, queuing at 512
  // arrivals rather than 128 halves the compile time and leaves the native share as it was: what
  // turns hot later is mostly code that would have run only a few hundred times more.
  static constexpr uint16_t kHotThreshold = 512;

  // `compile` is the compiler step; tests substitute one that damages the text first.
  explicit sh3_recompiler(CompileFunction compile = compile_module);
  ~sh3_recompiler();
  sh3_recompiler(const sh3_recompiler&) = delete;
  sh3_recompiler& operator=(const sh3_recompiler&) = delete;

  // sh3_recompiler.cpp
  void attach(const GuestMemory& memory);
  // The execution loop's native attempt; queues a miss when nothing is found.
  ModuleFunction lookup(uint32_t pc, int* index);
  // The hook to install in the core while translation is in use.
  LookupHook hook();
  bool install(TranslationJob& job);

  // invalidate.cpp
  // Every write to RAM whose code-map bytes are non-zero must reach this (the generated stores
  // call it themselves; the board's other write paths, DMA and 64-bit stores included, too).
  void note_code_write(uint32_t address, uint32_t length);
  void invalidate_module(uint32_t module);
  // After a state load: drops every module whose code no longer matches memory.
  void verify_all();

  // translate.cpp
  // Once per frame after the frame. False with `error` set: switch translation off.
  bool translate_misses(std::string& error);
  // At reset, synchronously. False with `error` set: translation unusable until next reset.
  bool pretranslate(const std::vector<uint32_t>& addresses, std::string& error);
  void set_threaded(bool threaded) { threaded_ = threaded; }
  // 1 queues every address the loop comes to, and the walk follows every direct branch (tests
  // that want everything that ran translated).
  void set_hot_threshold(uint16_t threshold) { hot_threshold_ = threshold < 1 ? 1 : threshold; }
  bool job_pending() const { return pending_ != nullptr; }
  bool has_misses() const { return !misses_.empty(); }

  // discover.cpp
  // The walk from the requested addresses; fills the job's entries, its copy of the requests
  // and what its text needs. False when nothing was found.
  bool discover(const std::vector<uint32_t>& requested, TranslationJob& job);
  // The walk and the text at once.
  bool build_module(const std::vector<uint32_t>& requested, TranslationJob& job);

  // The per-RAM-halfword count of live modules; the board tests it on its own RAM write paths.
  const uint8_t* code_map() const { return codemap_.data(); }
  const RecompilerCounters& counters() const { return counters_; }
  // Slot status: 0 nothing known, 1 untranslatable, 2 queued as a miss.
  uint8_t status(uint32_t address) const;
  const std::vector<uint32_t>& misses() const { return misses_; }

  // What the translator holds: modules that still own compiled code, the records of the entry
  // and module tables, and the bytes of those tables and lists (compiled code not included).
  struct Footprint {
    std::size_t modules = 0;
    std::size_t entry_records = 0;
    std::size_t module_records = 0;
    std::size_t table_bytes = 0;
  };
  Footprint footprint() const;

  // Host side of the generated code's calls (D is the Sh3Cpu), declared with the C types the
  // prelude gives them.
  using u32 = uint32_t;
#define HOST_CALL(name, ret, params) static ret name params;
#include "recomp/host_calls.def"
#undef HOST_CALL

 private:
  struct ModuleRecord {
    TCCState* tcc = nullptr;
    ModuleFunction m = nullptr;
    std::vector<uint32_t> addresses;
    std::vector<uint16_t> opcodes;
    std::vector<uint32_t> entries;  // its records in the entry table
    bool live = false;
  };

  // Directory index of a translatable address, or -1.
  int64_t slot_of(uint32_t address) const;
  // The live entry translated for exactly `vaddr` in its slot's alias chain, or 0.
  uint32_t find_entry(int64_t slot, uint32_t vaddr) const;
  void unlink_entry(int64_t slot, uint32_t entry);
  bool in_ram(uint32_t physical) const { return physical - memory_.ram_base < memory_.ram_size; }
  uint16_t read_opcode(uint32_t address) const;
  void drop_modules();
  void finish_pending();
  void reclaim();

  CompileFunction compile_;
  GuestMemory memory_;
  C_ linkage_{};
  ZeroedTable<uint32_t> dir_;
  ZeroedTable<uint8_t> status_;
  ZeroedTable<uint16_t> heat_;   // per slot: arrivals without native code, up to the threshold
  ZeroedTable<uint8_t> walked_;  // per slot, during a walk: the address regions already taken
  ZeroedTable<uint8_t> codemap_;
  std::vector<E_> ents_;
  std::vector<uint32_t> alias_next_;  // per entry: the next live entry of the same slot, or 0
  std::vector<uint32_t> free_entries_;
  std::vector<ModuleRecord> modules_;
  std::vector<uint32_t> free_modules_;
  std::vector<uint32_t> misses_;

  std::unique_ptr<TranslationJob> pending_;
  std::thread worker_;
  std::atomic<bool> done_{false};
  bool threaded_ = true;
  uint16_t hot_threshold_ = kHotThreshold;

  RecompilerCounters counters_;
};

// Texts the board and adapter report.
std::string native_status_text(bool hook_installed, uint64_t native_cycles, uint64_t interp_cycles,
                               uint32_t entries_installed);
std::string recompiler_ready_text();
std::string recompiler_off_text(const std::string& reason);
std::string recompiler_stopped_text(const std::string& reason);
std::string interpreter_forced_text();

}  // namespace vx4k
