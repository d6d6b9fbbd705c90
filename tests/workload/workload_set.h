#pragma once
// The workload's board program as a ROM set (library vx4k_workload): SQLite driven by our harness
// in the program ROM, nothing in the NAND or the sound ROM. Any title's set carries it; its
// result is read from the status block in main RAM (layout.h).
//
//   auto files = synthetic::make_set_files(0, vx4k::workload::region_images());
//   synthetic::write_folder(folder, files);
#include <cstdint>

#include "synthetic_set.h"
#include "tests/workload/layout.h"
#include "tests/workload/workload.h"

namespace vx4k::workload {

// The program ROM from physical address 0 (built as tests/workload/workload_program.bin).
synthetic::RegionImages region_images();

// Word `index` (WorkStatusWord) of the status block, read from a main RAM image in the board's
// 64-bit big-endian-group layout.
uint32_t status_word(const uint64_t* main_ram, int index);

}  // namespace vx4k::workload
