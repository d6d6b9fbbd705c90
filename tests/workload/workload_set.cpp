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

uint32_t status_word(const uint64_t* main_ram, int index) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(main_ram);
  const uint32_t at = WORK_STATUS_ADDR - 0x0C000000u + 4u * static_cast<uint32_t>(index);
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) value = value << 8 | bytes[(at + i) ^ 7];
  return value;
}

}  // namespace vx4k::workload
