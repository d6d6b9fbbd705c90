#include "base/zlib_stream.h"

#include "base/state_io.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace vx4k {
namespace {

std::vector<uint8_t> zlib_level1(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), 1), Z_OK);
  packed.resize(size);
  return packed;
}

// Inputs around the 16-byte blocks and the reduction interval of the vector loop, bytes of 0xFF
// (the largest sums), zeros, noise and memory-like mixtures.
std::vector<std::vector<uint8_t>> inputs() {
  std::vector<std::vector<uint8_t>> all;
  uint32_t x = 99;
  auto noise = [&] {
    x = x * 1103515245u + 12345u;
    return static_cast<uint8_t>(x >> 16);
  };
  for (size_t size : {0, 1, 15, 16, 17, 31, 5535, 5536, 5537, 5552, 5553, 11104, 70001}) {
    std::vector<uint8_t> ones(size, 0xFF), mixed(size);
    for (size_t i = 0; i < size; ++i) mixed[i] = (i / 4096) % 3 == 0 ? 0 : noise();
    all.push_back(ones);
    all.push_back(mixed);
  }
  std::vector<uint8_t> memory(1 << 21);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = (i / 65536) % 4 == 1 ? noise() & 0x0F : 0;
  all.push_back(memory);
  return all;
}

TEST(ZlibStream, MatchesZlibByteForByteAndRefusesWhatUncompressRefuses) {
  for (const std::vector<uint8_t>& data : inputs()) {
    SCOPED_TRACE(data.size());
    const uint32_t expected_adler =
        static_cast<uint32_t>(adler32(adler32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size())));
    ASSERT_EQ(adler32_update(1, data.data(), data.size()), expected_adler);
    const std::vector<uint8_t> packed = zlib_pack_fast(data.data(), data.size());
    ASSERT_EQ(packed, zlib_level1(data));

    std::vector<uint8_t> out(data.size());
    ASSERT_TRUE(zlib_unpack_exact(packed.data(), packed.size(), out.data(), out.size()));
    EXPECT_EQ(out, data);
    std::vector<uint8_t> longer(data.size() + 1);
    EXPECT_FALSE(zlib_unpack_exact(packed.data(), packed.size(), longer.data(), longer.size()));
    if (!data.empty()) {
      EXPECT_FALSE(zlib_unpack_exact(packed.data(), packed.size(), out.data(), out.size() - 1));
    }
    std::vector<uint8_t> bad_check = packed;
    bad_check.back() ^= 1;
    EXPECT_FALSE(zlib_unpack_exact(bad_check.data(), bad_check.size(), out.data(), out.size()));
    std::vector<uint8_t> cut(packed.begin(), packed.end() - 1);
    EXPECT_FALSE(zlib_unpack_exact(cut.data(), cut.size(), out.data(), out.size()));
  }
  // Header faults: another method, a too-large window, a wrong header sum, a preset dictionary.
  const std::vector<uint8_t> packed = zlib_pack_fast(reinterpret_cast<const uint8_t*>("abc"), 3);
  uint8_t out[3];
  for (auto [cmf, flg] : {std::pair{0x79, 0x01 ^ 0x1C}, {0x88, 0x1C}, {0x78, 0x02}, {0x78, 0x20}}) {
    std::vector<uint8_t> bad = packed;
    bad[0] = static_cast<uint8_t>(cmf);
    bad[1] = static_cast<uint8_t>(flg);
    uLongf size = sizeof out;
    EXPECT_NE(uncompress(out, &size, bad.data(), static_cast<uLong>(bad.size())), Z_OK) << cmf << " " << flg;
    EXPECT_FALSE(zlib_unpack_exact(bad.data(), bad.size(), out, sizeof out)) << cmf << " " << flg;
  }
}

// A load unpacks main RAM over itself and keeps what was there for its rollback: the kept bytes
// must be all the previous ones, for a stream of several pieces or one, good, damaged in its
// middle or its check value, cut, or refused by its header.
TEST(ZlibStream, UnpackingOverMemoryKeepsAllOfItsPreviousBytes) {
  const std::vector<uint8_t> memory = inputs().back(), small = inputs()[21];
  for (const std::vector<uint8_t>* data : {&memory, &small}) {
    const std::vector<uint8_t> packed = zlib_pack_fast(data->data(), data->size());
    std::vector<uint8_t> middle = packed, bad_check = packed, cut(packed.begin(), packed.end() - 1), header = packed;
    for (size_t i = middle.size() / 2; i < middle.size() / 2 + 32; ++i) middle[i] ^= 0xA5;
    bad_check.back() ^= 1;
    header[1] ^= 1;
    for (const auto& [stream, good] : {std::pair{&packed, true}, {&middle, false}, {&bad_check, false}, {&cut, false},
                                       {&header, false}}) {
      SCOPED_TRACE(testing::Message() << data->size() << " bytes, stream of " << stream->size());
      std::vector<uint8_t> out(data->size());
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
      const std::vector<uint8_t> before = out;
      std::vector<uint8_t> kept(out.size());
      EXPECT_EQ(zlib_unpack_exact(stream->data(), stream->size(), out.data(), out.size(), kept.data()), good);
      EXPECT_EQ(kept, before);
      if (good) {
        EXPECT_EQ(out, *data);
      }
    }
  }
}

// A writer with streams left for take(): the same bytes as compressing each stream where it stands,
// behind its length, whatever the streams and the fields around them.
TEST(ZlibStream, DeferredStreamsGiveTheBytesOfCompressingInPlace) {
  const std::vector<std::vector<uint8_t>> all = inputs();
  struct Case {
    const char* name;
    std::vector<std::pair<size_t, int>> streams;  // input index and length width
  };
  const Case cases[] = {
      {"none", {}},
      {"an empty stream", {{0, 8}}},
      {"one 32-bit length", {{all.size() - 1, 4}}},
      {"two back to back", {{3, 8}, {all.size() - 1, 4}}},
      {"three", {{1, 4}, {2, 8}, {all.size() - 2, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateWriter deferred, direct;
    for (StateWriter* w : {&deferred, &direct}) w->u32(0xC0FFEEu);
    uint16_t between = 1;
    for (auto [input, width] : c.streams) {
      const std::vector<uint8_t> packed = zlib_level1(all[input]);
      deferred.deflate_later(all[input], width);
      if (width == 4) direct.u32(packed.size());
      if (width == 8) direct.u64(packed.size());
      direct.bytes(packed.data(), packed.size());
      if (input % 2) continue;  // some streams follow each other with nothing between
      for (StateWriter* w : {&deferred, &direct}) w->u16(between);
      ++between;
    }
    for (StateWriter* w : {&deferred, &direct}) w->u8(0x5A);
    EXPECT_EQ(deferred.take(), direct.take());
  }
}

}  // namespace
}  // namespace vx4k
