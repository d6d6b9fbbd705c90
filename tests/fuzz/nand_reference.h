#pragma once
// The NAND change list a chip exports after applying `data`, worked out from the bytes alone: the
// whole entries in order up to the first one cut short or naming a block beyond the chip, each
// block once (a later entry for a block wins), in ascending block order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx4k::fuzz {

std::vector<uint8_t> expected_change_list(const uint8_t* data, size_t size);

}  // namespace vx4k::fuzz
