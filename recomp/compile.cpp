// In-memory compilation of a module text with TinyCC. Runs on the worker thread and touches
// only its job; TinyCC is never used by two compilations at once.
#include <libtcc.h>

#include <chrono>

#include "recomp/sh3_recompiler.h"

namespace vx4k {
namespace {

constexpr std::size_t kMessageCap = 2000;

void collect_message(void* opaque, const char* message) {
  std::string& collected = *static_cast<std::string*>(opaque);
  // The cap is tested before appending, so the text can pass it by one message: at 1999 characters
  // another whole message still goes in.
  if (collected.size() < kMessageCap) {
    collected += message;
    collected += '\n';
  }
}

}  // namespace

void compile_module(TranslationJob& job) {
  const auto start = std::chrono::steady_clock::now();
  TCCState* tcc = tcc_new();
  if (!tcc) {
    job.error = "TinyCC could not start";
    return;
  }
  std::string messages;
  tcc_set_error_func(tcc, &messages, collect_message);
  tcc_set_options(tcc, "-nostdlib -nostdinc");
  tcc_set_output_type(tcc, TCC_OUTPUT_MEMORY);
// Each entry of the included list expands to one registration under its own name. This has to
// precede relocation, which resolves the module's calls to these functions.
#define HOST_CALL(name, ret, params) tcc_add_symbol(tcc, #name, reinterpret_cast<const void*>(&sh3_recompiler::name));
#include "recomp/host_calls.def"
#undef HOST_CALL

  if (tcc_compile_string(tcc, job.source.c_str()) == -1 || tcc_relocate(tcc, TCC_RELOCATE_AUTO) < 0) {
    job.error = "TinyCC: " + messages;
    tcc_delete(tcc);
    return;
  }
  auto m = reinterpret_cast<ModuleFunction>(tcc_get_symbol(tcc, "m"));
  auto setup = reinterpret_cast<ModuleSetup>(tcc_get_symbol(tcc, "setup"));
  if (!m || !setup) {
    job.error = "TinyCC: no entry symbol";
    tcc_delete(tcc);
    return;
  }
  // From here the job holds the compiler state. It must outlive `m` and `setup`, because they
  // point into memory that tcc_delete would release.
  job.tcc = tcc;
  job.m = m;
  job.setup = setup;
  // Swapping with an empty string gives the buffer back, which clear() need not do.
  std::string().swap(job.source);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  job.compile_ms = static_cast<double>(ns.count()) / 1e6;
}

}  // namespace vx4k
