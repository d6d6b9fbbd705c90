/*
 * Loads the board program from a path fixed at build time and reads back its status words.
 */
#include "tests/workload/workload_set.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vx4k::workload {

synthetic::RegionImages region_images() {
  std::ifstream in(VX4K_WORKLOAD_PROGRAM, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " VX4K_WORKLOAD_PROGRAM);
  synthetic::RegionImages images;
  images.program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return images;
}

// Words are four bytes apart: WORK_ST_RESULT, index 5, is read from 0x0C00F014.
uint32_t status_word(const uint64_t* main_ram, int index) {
  return synthetic::main_ram_word(main_ram, WORK_STATUS_ADDR + 4u * static_cast<uint32_t>(index));
}

}  // namespace vx4k::workload
