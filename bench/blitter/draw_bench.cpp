// Draw throughput of the main routine families in Mpixels/s, beside a per-row memcpy of the same
// bytes and straightforward per-pixel loops, with sources and destinations either fixed
// (cache-hot) or spread over the whole video RAM.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "blitter/draw_sprite.h"
#include "blitter/ep1c12.h"

namespace vx4k {
namespace {

struct Placement {
  int src_x, src_y, dst_x, dst_y;
};

struct BenchVram {
  std::unique_ptr<uint32_t, decltype(&std::free)> pixels{
      static_cast<uint32_t*>(std::calloc(kVramPixels, sizeof(uint32_t))), &std::free};
  ColourTables tables = ColourTables::build();

  BenchVram() {
    std::mt19937 rng(7);
    uint32_t* v = pixels.get();
    for (size_t i = 0; i < kVramPixels; ++i) {
      const uint32_t r = rng();
      v[i] = (r & 0x00F8F8F8) | ((r >> 24) % 10 < 7 ? kOpaque : 0);
    }
  }
};

BenchVram& vram() {
  static BenchVram v;
  return v;
}

/// 64 placements: all the same when hot, random over video RAM when spread.
std::vector<Placement> placements(int size, bool spread) {
  std::vector<Placement> out;
  std::mt19937 rng(size);
  for (int i = 0; i < 64; ++i) {
    if (!spread) {
      out.push_back({0, 0, 1024, 0});
      continue;
    }
    auto x = [&] { return int(rng() % uint32_t(kVramWidth - size)); };
    auto y = [&] { return int(rng() % uint32_t(kVramHeight - size)); };
    out.push_back({x(), y(), x(), y()});
  }
  return out;
}

enum class Family { kOpaque, kTransparent, kTinted, kAlpha, kAdditive, kFlipped };

uint16_t opcode(Family f) {
  switch (f) {
    case Family::kOpaque: return 0x1000;
    case Family::kTransparent: return 0x1100;
    case Family::kTinted: return 0x1100;
    case Family::kAlpha: return 0x1304;     // transparent, blend, src 0, dst 4
    case Family::kAdditive: return 0x1333;  // transparent, blend, src 3, dst 3
    case Family::kFlipped: return 0x1D00;   // transparent, flip x and y
  }
  return 0x1000;
}

void set_rate(benchmark::State& state, int size) {
  const double pixels = double(state.iterations()) * size * size;
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

struct Command {
  uint16_t words[10];
};

/// The draw command at each placement. The commands are ready before the timing starts, as the
/// baselines' placements are, so that both sides time the same share of the work: everything from
/// the finished command (decoding included) to the last pixel.
std::vector<Command> commands(Family family, const std::vector<Placement>& places, int size) {
  const bool tinted = family == Family::kTinted;
  std::vector<Command> out;
  for (const Placement& p : places)
    out.push_back(
        {{opcode(family), uint16_t((16 << 11) | (15 << 3)), uint16_t(p.src_x), uint16_t(p.src_y), uint16_t(p.dst_x),
          uint16_t(p.dst_y), uint16_t(size - 1), uint16_t(size - 1), uint16_t((tinted ? 40 : 32) << 2),
          uint16_t(((tinted ? 20 : 32) << 10) | ((tinted ? 50 : 32) << 2))}});
  return out;
}

void BM_Draw(benchmark::State& state, Family family) {
  const int size = int(state.range(0));
  const bool spread = state.range(1) != 0;
  BenchVram& v = vram();
  const auto draws = commands(family, placements(size, spread), size);
  size_t i = 0;
  for (auto _ : state) {
    draw_sprite(draws[i++ % draws.size()].words, kFullClip, v.pixels.get(), v.tables);
    benchmark::ClobberMemory();
  }
  set_rate(state, size);
}

/// Calls row(src, dst) for each row of the rectangle at the next placement.
template <class Row>
void BM_Baseline(benchmark::State& state, Row row) {
  const int size = int(state.range(0));
  const auto places = placements(size, state.range(1) != 0);
  uint32_t* v = vram().pixels.get();
  size_t i = 0;
  for (auto _ : state) {
    const Placement& p = places[i++ % places.size()];
    for (int r = 0; r < size; ++r)
      row(v + size_t(p.src_y + r) * kVramWidth + p.src_x, v + size_t(p.dst_y + r) * kVramWidth + p.dst_x, size);
    benchmark::ClobberMemory();
  }
  set_rate(state, size);
}

void BM_Memcpy(benchmark::State& state) {
  BM_Baseline(state, [](const uint32_t* s, uint32_t* d, int n) { std::memcpy(d, s, size_t(n) * 4); });
}

void BM_PlainTransparentLoop(benchmark::State& state) {
  BM_Baseline(state, [](const uint32_t* s, uint32_t* d, int n) {
    for (int x = 0; x < n; ++x)
      if (s[x] & kOpaque) d[x] = s[x];
  });
}

void BM_PlainTableBlendLoop(benchmark::State& state) {
  const ColourTables& t = vram().tables;
  BM_Baseline(state, [&t](const uint32_t* s, uint32_t* d, int n) {
    for (int x = 0; x < n; ++x) {
      const uint32_t p = s[x], q = d[x];
      if (!(p & kOpaque)) continue;
      auto blend = [&](int sv, int dv) {
        return t.add_table[t.mul_table[16 * 64 + sv] * 32 + t.inv_table[15 * 64 + dv]];
      };
      d[x] = make_pixel(blend(red_of(p), red_of(q)), blend(green_of(p), green_of(q)), blend(blue_of(p), blue_of(q))) |
             kOpaque;
    }
  });
}

void BM_PlainTableTintLoop(benchmark::State& state) {
  const ColourTables& t = vram().tables;
  BM_Baseline(state, [&t](const uint32_t* s, uint32_t* d, int n) {
    for (int x = 0; x < n; ++x) {
      const uint32_t p = s[x];
      if (!(p & kOpaque)) continue;
      d[x] = make_pixel(t.mul_table[red_of(p) * 64 + 40], t.mul_table[green_of(p) * 64 + 20],
                        t.mul_table[blue_of(p) * 64 + 50]) |
             kOpaque;
    }
  });
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int spread : {0, 1})
    for (int size : {8, 16, 32, 256}) b->Args({size, spread});
  b->ArgNames({"size", "spread"});
}

/// Main RAM in the board's image layout, written as a command list word by word.
class ListImage {
 public:
  const uint64_t* image() const { return words_.data(); }
  void at(uint32_t addr) { cursor_ = addr; }
  void word(uint16_t value) {
    uint64_t& w = words_[(cursor_ & ep1c12_device::kRamMask) >> 3];
    const int shift = 48 - 16 * int((cursor_ >> 1) & 3);
    w = (w & ~(uint64_t{0xFFFF} << shift)) | (uint64_t{value} << shift);
    cursor_ += 2;
  }
  void words(std::initializer_list<int> values) {
    for (int v : values) word(uint16_t(v));
  }

 private:
  std::vector<uint64_t> words_ = std::vector<uint64_t>(ep1c12_device::kRamSize / 8);
  uint32_t cursor_ = 0;
};

/// A frame's list: sprites of every family, `size` pixels square, over a 384 x 304 picture
/// (the screen and its margins) from a sheet uploaded once. Drawn by 1 or more threads.
void BM_ListThreads(benchmark::State& state) {
  const int size = int(state.range(0)), threads = int(state.range(1));
  ListImage ram;
  std::mt19937 rng(size);
  ram.words({0x2000, 0, 0, 0, 2048, 1024, 511, 255});
  for (int i = 0; i < 512 * 256; ++i) ram.word(uint16_t(rng()));
  ram.word(0);
  const uint32_t list = 0x100000;
  ram.at(list);
  const int count = 300'000 / (size * size) + 1;
  const uint16_t ops[] = {0x1000, 0x1100, 0x1304, 0x1333, 0x1D00, 0x1100};
  for (int i = 0; i < count; ++i) {
    const bool tinted = i % 6 == 5;
    ram.words({ops[i % 6], (16 << 11) | (15 << 3), 2048 + int(rng() % uint32_t(512 - size)),
               1024 + int(rng() % uint32_t(256 - size)), int(rng() % uint32_t(384 - size)),
               int(rng() % uint32_t(304 - size)), size - 1, size - 1, (tinted ? 40 : 32) << 2,
               ((tinted ? 20 : 32) << 10) | ((tinted ? 50 : 32) << 2)});
  }
  ram.word(0);
  ep1c12_device device;
  device.reset(ram.image());
  device.set_draw_threads(threads);
  auto kick = [&](uint32_t addr) {
    device.reg_write(0x40, 32, ~0u);
    device.reg_write(0x44, 32, ~0u);
    device.reg_write(0x08, addr, ~0u);
    device.reg_write(0x04, 1, ~0u);
    device.wait_idle();
  };
  kick(0);
  for (auto _ : state) kick(list);
  const double pixels = double(state.iterations()) * count * size * size;
  state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Memcpy)->Apply(sizes);
BENCHMARK(BM_PlainTransparentLoop)->Apply(sizes);
BENCHMARK(BM_PlainTableBlendLoop)->Apply(sizes);
BENCHMARK(BM_PlainTableTintLoop)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, opaque_copy, Family::kOpaque)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, transparent_copy, Family::kTransparent)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, tinted, Family::kTinted)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, alpha_blend_0_4, Family::kAlpha)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, additive_3_3, Family::kAdditive)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Draw, flipped, Family::kFlipped)->Apply(sizes);
BENCHMARK(BM_ListThreads)->ArgsProduct({{16, 32, 64}, {1, 2}})->ArgNames({"size", "threads"})->UseRealTime();

}  // namespace
}  // namespace vx4k

BENCHMARK_MAIN();
