// Drawing one list with several threads: the plan that cuts it, and pictures, busy times and
// state that must come out the same whatever the thread count.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/state_io.h"
#include "blitter/list_plan.h"
#include "blitter_fixture.h"

namespace vx4k {
namespace {

using test::BlitterRig;
using test::ListRam;

// One core is held back and the rest draw, with at least one thread and at most four: 4 cores give
// 3 threads, while 5 and 64 both give 4. A count of 0 still gives one.
TEST(DrawThreads, OneCoreStaysWithTheEmulatedCpu) {
  const struct {
    unsigned cores;
    int threads;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {64, 4}};
  for (const auto& c : cases) EXPECT_EQ(draw_threads_for(c.cores), c.threads) << c.cores;
}

// The plan reads the list as 16-bit words, though list addresses count bytes.
const uint16_t* image_of(const ListRam& ram) { return reinterpret_cast<const uint16_t*>(ram.image()); }

// Bands follow each other from row 0 to the last row, so every pixel has exactly one thread.
void expect_bands_tile_the_rows(const ListSegment& s, size_t threads) {
  // The assertion leaves only this helper, not the calling test. A band may be empty, with first
  // equal to end, as long as the next one starts where it stops.
  ASSERT_EQ(s.bands.size(), threads);
  int row = 0;
  for (const RowBand& b : s.bands) {
    EXPECT_EQ(b.first, row);
    EXPECT_LE(b.first, b.end);
    row = b.end;
  }
  EXPECT_EQ(row, kVramHeight);
}

TEST(ListPlan, SheetsUploadedThenDrawnFromMeetBetweenTheTwo) {
  ListRam ram;
  ram.at(0).upload(1024, 0, 256, 256, [](int i) { return uint16_t(0x8000 | i); });
  // The last source ends at column 1024 + 192 + 63 = 1279 and row 255, the sheet's own last
  // corner, so every draw reads from the upload and must wait for all of it.
  for (int k = 1; k <= 12; ++k) ram.draw(0x0100, 0, 1024 + 16 * k, 16 * k, 20 * k, 18 * k, 64, 64);
  ram.clip(0).end();
  const ListPlan plan = plan_list(image_of(ram), 0, window_clip(100, 100), 3);
  ASSERT_EQ(plan.segments.size(), 2u);
  EXPECT_EQ(plan.segments[0].commands, 1u);
  // Twelve draws and the clip change; the end command is not counted. The segment starts 16 header
  // bytes and 256 * 256 two-byte pixels after the upload.
  EXPECT_EQ(plan.segments[1].commands, 13u);
  EXPECT_EQ(plan.segments[1].addr, 16u + 2 * 256 * 256);
  EXPECT_EQ(plan.segments[1].clip, window_clip(100, 100));
  for (const ListSegment& s : plan.segments) expect_bands_tile_the_rows(s, 3);
  // The draws cover rows 68 to 18 * 12 + 63 = 279 under the window clip: the cuts fall inside.
  EXPECT_GT(plan.segments[1].bands[0].end, 68);
  EXPECT_LT(plan.segments[1].bands[1].end, 280);
  EXPECT_EQ(plan.final_clip, kFullClip);
}

TEST(ListPlan, ADrawReadingWhatItWritesIsDrawnByOneThread) {
  ListRam ram;
  ram.at(0x100)
      .draw(0x0000, 0, 2000, 0, 0, 0, 256, 256)
      .draw(0x0000, 0, 0, 0, 1, 1, 256, 256)  // reads its own rows, shifted by one
      .draw(0x0000, 0, 3000, 0, 0, 300, 256, 256)
      .end();
  const ListPlan plan = plan_list(image_of(ram), 0x100, kFullClip, 2);
  ASSERT_EQ(plan.segments.size(), 3u);
  EXPECT_EQ(plan.segments[0].bands.size(), 2u);
  // No bands means a single thread draws the segment. Each pixel here depends on pixels written
  // earlier in the same draw, and cutting it by rows would let one thread read rows that another
  // is writing. The draws on both sides can still be split.
  EXPECT_TRUE(plan.segments[1].bands.empty());
  EXPECT_EQ(plan.segments[1].addr, 0x100u + 20);
  EXPECT_EQ(plan.segments[2].bands.size(), 2u);
}

TEST(ListPlan, SmallListsAndOneThreadAreNotSplit) {
  ListRam ram;
  ram.at(0).draw(0x0000, 0, 2000, 0, 0, 0, 16, 16).draw(0x0000, 0, 0, 0, 40, 40, 16, 16).end();
  for (int threads : {1, 4}) {
    const ListPlan plan = plan_list(image_of(ram), 0, kFullClip, threads);
    ASSERT_EQ(plan.segments.size(), 1u) << threads;
    EXPECT_TRUE(plan.segments[0].bands.empty());
    EXPECT_EQ(plan.segments[0].commands, 2u);
  }
  // Large enough to be worth splitting, so here the single thread alone is the reason for having
  // no bands.
  ram.at(0).draw(0x0000, 0, 2000, 0, 0, 0, 512, 512).end();
  EXPECT_TRUE(plan_list(image_of(ram), 0, kFullClip, 1).segments[0].bands.empty());
}

/// Lists as a game builds them: sprite sheets uploaded, sprites of every kind drawn from them
/// around the picture, now and then a draw from the picture itself or onto its own source, an
/// upload over a sheet already drawn from, and clip changes.
class ListMaker {
 public:
  explicit ListMaker(uint32_t seed) : rng_(seed) {}

  void make(ListRam& ram, uint32_t addr, bool with_sheet) {
    ram.at(addr);
    // The sheet fills columns 1024 to 1535 and rows 512 to 767, which the source ranges below stay
    // within. Only the first list needs it, as later ones find it in video RAM.
    if (with_sheet) ram.upload(1024, 512, 512, 256, [this](int) { return word(); });
    const int commands = between(80, 160);
    for (int n = 0; n < commands; ++n) {
      const int kind = below(100);
      if (kind < 6) {
        ram.upload(between(1024, 1400), between(512, 700), between(1, 64), between(1, 48),
                   [this](int) { return word(); });
      } else if (kind < 12) {
        ram.clip(uint16_t(below(2)));
      } else {
        const int w = below(10) == 0 ? between(1, 8) : between(8, 120);
        const int h = below(10) == 0 ? between(1, 8) : between(8, 100);
        int sx = between(1024, 1536 - w), sy = between(512, 768 - h);
        const int dx = between(40, 500), dy = between(40, 380);
        if (below(100) < 8) sx = between(0, 400), sy = between(0, 300);          // from the picture
        if (below(100) < 4) sx = dx + between(-4, 4), sy = dy + between(-4, 4);  // onto itself
        // The mask keeps the flip, blend, trans and mode bits and clears bits 3 and 7.
        const uint16_t op = uint16_t(below(0x1000) & 0x0F77);
        const bool tinted = below(100) < 40;
        ram.draw(op, uint16_t(below(0x10000)), sx, sy, dx, dy, w, h, tinted ? uint16_t(below(64) << 2) : 32 << 2,
                 tinted ? uint16_t((below(64) << 10) | (below(64) << 2)) : (32 << 10) | (32 << 2));
      }
    }
    ram.end();
  }

 private:
  int below(int n) { return int(rng_() % uint32_t(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  uint16_t word() { return uint16_t(rng_()); }

  std::mt19937 rng_;
};

struct Outcome {
  std::vector<uint64_t> busy_times;
  std::vector<uint8_t> dirty, fields;
};

std::vector<uint8_t> fields_of(ep1c12_device& d) {
  StateWriter w;
  d.serialize(w, false);
  return w.take();
}

TEST(SplitDrawing, PicturesBusyTimesAndStateDoNotDependOnTheThreadCount) {
  constexpr uint32_t kLists[] = {0x10000, 0x200000, 0x400000};
  std::vector<uint32_t> first_vram;
  Outcome first;
  for (int threads : {1, 2, 3, 4}) {
    BlitterRig rig;
    rig.device->set_draw_threads(threads);
    ASSERT_EQ(rig.device->draw_threads(), threads);
    // The same seed for every thread count gives the same lists, without which the runs could not
    // be compared.
    ListMaker maker(0xB1A5);
    int banded = 0;
    for (int round = 0; round < 3; ++round) {
      for (uint32_t addr : kLists) {
        maker.make(rig.ram, addr, round == 0 && addr == kLists[0]);
        // Always planned for 4 threads, even when the device uses one, so the count shows whether
        // the lists can be split at all.
        for (const ListSegment& s : plan_list(image_of(rig.ram), addr, window_clip(100, 100), 4).segments)
          banded += !s.bands.empty();
      }
      for (uint32_t addr : kLists) rig.kick(addr, 100, 100);
    }
    EXPECT_GT(banded, 6) << "the lists must exercise the split";
    // Drawing may still be running after the last kick; the picture and the state are read only
    // once it has finished.
    rig.device->wait_idle();
    const uint32_t* vram = rig.device->video_ram();
    // Holds copies, because the rig is destroyed at the end of each pass while the first outcome
    // is needed by the later ones.
    Outcome now{rig.armed,
                std::vector<uint8_t>(rig.device->dirty_tile_map(), rig.device->dirty_tile_map() + kTileCount),
                fields_of(*rig.device)};
    // The single-threaded pass must come first: it supplies the picture and outcome that the other
    // passes are compared with.
    if (threads == 1) {
      first_vram.assign(vram, vram + kVramPixels);
      first = now;
      continue;
    }
    size_t first_bad = 0;
    while (first_bad < kVramPixels && vram[first_bad] == first_vram[first_bad]) ++first_bad;
    EXPECT_EQ(first_bad, kVramPixels) << threads << " threads: pixel (" << first_bad % kVramWidth << ", "
                                      << first_bad / kVramWidth << ") differs";
    EXPECT_EQ(now.busy_times, first.busy_times) << threads;
    EXPECT_EQ(now.dirty, first.dirty) << threads;
    EXPECT_EQ(now.fields, first.fields) << threads;
  }
}

}  // namespace
}  // namespace vx4k
