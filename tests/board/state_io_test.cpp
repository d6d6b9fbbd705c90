/*
 * Checks the byte format that StateWriter produces and StateReader takes back. A sample structure
 * with a single serialize() for both directions is saved, compared with a hand-written byte list,
 * loaded and saved again. Further tests feed the reader truncated fields and impossible times, and
 * expect zeros and a raised error flag in place of partial values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/state_io.h"

namespace vx4k {
namespace {

// One byte in memory but saved through u16, so the stored width comes from the method called, not
// from the type.
enum class Mode : uint8_t { kIdle = 0, kBusy = 0xA5 };

// One field of every kind the devices store, written once for both directions.
struct Sample {
  bool flag = false;
  Mode mode = Mode::kIdle;
  int32_t offset = 0;
  uint8_t narrow = 0;
  uint64_t total = 0;
  double level = 0.0;
  EmuTime when;
  std::array<int16_t, 2> samples{};
  std::array<uint16_t, 2> words{};
  std::array<uint8_t, 3> raw{};
  uint16_t inner = 0;

  // Runs with either a writer or a reader, so the order and widths of the two directions cannot
  // drift apart. Reordering the calls changes the stored format.
  template <class Io>
  void serialize(Io& io) {
    io.u8(flag);
    io.u16(mode);
    io.u32(offset);
    io.u32(narrow);
    io.u64(total);
    io.f64(level);
    io.time(when);
    io.i16s(samples);
    io.u16s(words);
    io.bytes(raw.data(), raw.size());
    io.pad(2);
    // The lambda takes auto& because it too must accept a writer or a reader. It uses 2 of the 4
    // bytes; the rest are saved as zeros and skipped on load.
    io.chunk(4, [this](auto& c) { c.u16(inner); });
  }
};

// Values are picked to expose mistakes: negatives for sign handling, distinct bytes in total for
// byte order, and -0.0, which differs from 0.0 only in its sign bit.
Sample filled() {
  Sample s;
  s.flag = true;
  s.mode = Mode::kBusy;
  s.offset = -2;
  s.narrow = 0x7F;
  s.total = 0x0102030405060708;
  s.level = -0.0;
  s.when = EmuTime{3, 5};
  s.samples = {-1, 0x1234};
  s.words = {0xBEEF, 1};
  s.raw = {9, 8, 7};
  s.inner = 0x4321;
  return s;
}

// Takes a copy because serialize() is not const, as the same code must be able to fill the fields.
std::vector<uint8_t> saved(Sample s) {
  StateWriter w;
  s.serialize(w);
  return w.take();
}

TEST(StateIo, EachMethodStoresItsWidthLittleEndian) {
  const std::vector<uint8_t> expected = {
      0x01,                                            // flag
      0xA5, 0x00,                                      // mode
      0xFE, 0xFF, 0xFF, 0xFF,                          // offset -2
      0x7F, 0x00, 0x00, 0x00,                          // narrow field, wide slot
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // total
      0, 0, 0, 0, 0, 0, 0, 0x80,                       // -0.0 keeps its sign bit
      0x03, 0x00, 0x00, 0x00,                          // seconds
      0x05, 0, 0, 0, 0, 0, 0, 0,                       // attoseconds
      0xFF, 0xFF, 0x34, 0x12,                          // samples
      0xEF, 0xBE, 0x01, 0x00,                          // words
      9, 8, 7,                                         // raw
      0, 0,                                            // pad
      0x21, 0x43, 0, 0,                                // chunk of 4 holding 2
  };
  // The fields add up to 56 bytes, with no alignment gaps between them.
  EXPECT_EQ(saved(filled()), expected);
}

TEST(StateIo, ReadingRestoresEveryFieldAndResavesTheSameBytes) {
  const std::vector<uint8_t> blob = saved(filled());
  Sample s;
  StateReader r(blob.data(), blob.size());
  s.serialize(r);
  EXPECT_FALSE(r.error());
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(s.mode, Mode::kBusy);
  EXPECT_EQ(s.offset, -2);
  // Comparing with == would accept 0.0 as well, so the sign bit is tested directly.
  EXPECT_TRUE(std::signbit(s.level));
  EXPECT_EQ(s.when, (EmuTime{3, 5}));
  EXPECT_EQ(s.samples[0], -1);
  // Saving again also covers the fields not compared one by one above.
  EXPECT_EQ(saved(s), blob);
}

// A field given fewer bytes than it takes reads as zero, sets the error and leaves the position,
// whatever the kind of field.
TEST(StateIo, FieldCutShortReadsAsZeroAndKeepsThePosition) {
  struct Case {
    const char* what;
    size_t available;
    std::function<bool(StateReader&)> read_is_zero;
  };
  // Every row offers one byte less than the field needs. Values start at 7, so a zero can only
  // come from the reader. The chunk's 3 bytes would be enough for its inner u16, yet that must
  // read as zero too.
  const Case cases[] = {
      {"u16", 1, [](StateReader& r) { uint16_t v = 7; r.u16(v); return v == 0; }},
      {"u32", 3, [](StateReader& r) { int32_t v = 7; r.u32(v); return v == 0; }},
      {"u64", 7, [](StateReader& r) { uint64_t v = 7; r.u64(v); return v == 0; }},
      {"f64", 7, [](StateReader& r) { double v = 7; r.f64(v); return v == 0.0; }},
      {"i16s", 3,
       [](StateReader& r) {
         std::array<int16_t, 2> v{7, 7};
         r.i16s(v);
         return v[0] == 0 && v[1] == 0;
       }},
      {"bytes", 2,
       [](StateReader& r) {
         std::array<uint8_t, 3> v{7, 7, 7};
         r.bytes(v.data(), v.size());
         return v == std::array<uint8_t, 3>{};
       }},
      {"chunk", 3,
       [](StateReader& r) {
         uint16_t v = 7;
         r.chunk(4, [&v](StateReader& c) { c.u16(v); });
         return v == 0;
       }},
  };
  // Nonzero filler, so a partly read field would not pass for zero.
  const std::vector<uint8_t> data(16, 0xEE);
  for (const Case& c : cases) {
    StateReader r(data.data(), c.available);
    EXPECT_TRUE(c.read_is_zero(r)) << c.what;
    EXPECT_TRUE(r.error()) << c.what;
    EXPECT_EQ(r.position(), 0u) << c.what;
  }
}

TEST(StateIo, TimesOutOfRangeReadAsZeroAndFlagTheError) {
  struct Case {
    const char* what;
    uint32_t seconds;
    uint64_t attoseconds;
    bool valid;
  };
  // Attoseconds must lie between 0 and one below a full second, and seconds may not go past
  // kNeverSeconds. ~0 is -1 once taken as signed.
  const Case cases[] = {
      {"last attosecond of a second", 7, EmuTime::kAttosPerSecond - 1, true},
      {"never", EmuTime::kNeverSeconds, 0, true},
      {"a whole second of attoseconds", 7, EmuTime::kAttosPerSecond, false},
      {"negative attoseconds", 7, ~uint64_t{0}, false},
      {"past never", EmuTime::kNeverSeconds + 1, 0, false},
  };
  for (const Case& c : cases) {
    StateWriter w;
    // Written as a plain u32 and u64, the layout of a stored time, to get values into the stream
    // that a valid EmuTime never holds.
    w.u32(c.seconds);
    w.u64(c.attoseconds);
    StateReader r(w.data().data(), w.size());
    EmuTime t;
    r.time(t);
    EXPECT_EQ(r.error(), !c.valid) << c.what;
    // One bad part discards the whole time: 7 seconds with a full second of attoseconds gives
    // zero, not 7 or 8 seconds.
    const EmuTime expected = c.valid ? EmuTime{static_cast<int32_t>(c.seconds), static_cast<int64_t>(c.attoseconds)}
                                     : EmuTime::zero();
    EXPECT_EQ(t, expected) << c.what;
  }
}

}  // namespace
}  // namespace vx4k
