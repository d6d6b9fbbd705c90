// Record layouts as TinyCC sees them: the generated C text declares the records it shares with the
// host, so tests compile those declarations the way the translator does and read the offsets back.
#pragma once

#include <libtcc.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vx4k {

// Compiles `source`, which must define `unsigned long layout[count]`, in memory with the
// translator's options and returns that array; empty when it does not compile or link.
inline std::vector<unsigned long> compiled_layout(const std::string& source, size_t count) {
  std::vector<unsigned long> values;
  TCCState* tcc = tcc_new();
  if (!tcc) return values;
  tcc_set_options(tcc, "-nostdlib -nostdinc");
  tcc_set_output_type(tcc, TCC_OUTPUT_MEMORY);
  if (tcc_compile_string(tcc, source.c_str()) == 0 && tcc_relocate(tcc, TCC_RELOCATE_AUTO) >= 0) {
    if (const auto* layout = static_cast<const unsigned long*>(tcc_get_symbol(tcc, "layout"))) {
      values.assign(layout, layout + count);
    }
  }
  tcc_delete(tcc);
  return values;
}

}  // namespace vx4k
