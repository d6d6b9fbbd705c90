// A rewind snapshot whose header states more than its packed bytes can unpack to is refused before
// any memory is set aside for it: a damaged header must not cost gigabytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "allocation_limit.h"
#include "base/little_endian.h"
#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace {

TEST(RewindHeader, StatedSizesBeyondWhatZlibCanUnpackAreRefusedWithoutAllocating) {
  Board board;
  board.translator_switched_on = false;
  std::string error;
  ASSERT_TRUE(board.load_set(0, synthetic::cached_folder(0, cartridge::region_images(0), "cartridge").string(), error))
      << error;
  board.power_on(nullptr, 0, nullptr, 0);
  for (int i = 0; i < 10; ++i) board.run_frame();
  ASSERT_FALSE(board.capture_rewind().empty());
  board.run_frame();
  const std::vector<uint8_t> snapshot = board.capture_rewind();
  ASSERT_GE(snapshot.size(), 8u);
  const uint32_t packed = load_le32(snapshot.data() + 4);

  // zlib packs at most 1032 bytes into one.
  for (uint32_t stated : {0xFFFFFFFFu, 0xD6A5F843u, packed * 1032 + 4096}) {
    std::vector<uint8_t> damaged = snapshot;
    store_le32(damaged.data(), stated);
    test::AllocationLimit limit(size_t{256} << 20);
    EXPECT_FALSE(board.restore_rewind(damaged.data(), damaged.size(), true)) << stated;
    EXPECT_EQ(limit.refused(), 0u) << stated;
  }
  EXPECT_TRUE(board.restore_rewind(snapshot.data(), snapshot.size(), true));
}

}  // namespace

}  // namespace vx4k
