// Sound costs: one emulated second with all eight channels playing 16 kHz stereo phrases, and
// decoder throughput beside mpg123 decoding the same frames. The streams are encoded at start-up.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sound/mpeg_audio.h"
#include "sound/ymz770.h"
#include "tools/mpeg_compact/compact_stream.h"
#include "tools/mpeg_compact/encode.h"

namespace vx4k {
namespace {

namespace fs = std::filesystem;

struct Stream {
  fs::path mp2_file;
  tools::CompactStream compact;
};

constexpr double kStreamSeconds = 30.0;

/// Encodes (once per process and format) 30 seconds of a stereo tone and noise mix.
const Stream& stream(int rate, int bitrate_kbps) {
  static std::vector<std::unique_ptr<Stream>> made;
  const std::string name = std::to_string(rate) + "_" + std::to_string(bitrate_kbps);
  const fs::path dir = fs::temp_directory_path() / ("vx4k_sound_bench_" + std::to_string(getpid()));
  for (const auto& s : made) {
    if (s->mp2_file.filename() == name + ".mp2") return *s;
  }
  fs::create_directories(dir);
  std::vector<uint8_t> mp2;
  std::string error;
  const tools::EncodeRequest request{.encoder = tools::Encoder::twolame,
                                     .rate = rate,
                                     .channels = 2,
                                     .mode = 's',
                                     .bitrate_kbps = bitrate_kbps,
                                     .seconds = kStreamSeconds,
                                     .signal = tools::Signal::tone_and_noise,
                                     .twolame_options = ""};
  auto s = std::make_unique<Stream>();
  if (!tools::encode_layer2(request, dir, mp2, error) || !tools::to_compact(mp2, s->compact, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  s->mp2_file = dir / (name + ".mp2");
  fs::rename(dir / "out.mp2", s->mp2_file);
  made.push_back(std::move(s));
  return *made.back();
}

void BM_EightChannelsOneSecond(benchmark::State& state) {
  const Stream& s = stream(16000, 64);
  // Eight phrases in one ROM, each a different stretch of the stream.
  std::vector<uint8_t> rom(0x800, 0);
  const size_t frames = s.compact.frame_offsets.size();
  for (int p = 0; p < 8; ++p) {
    const size_t first = p * frames / 16;
    const uint32_t address = static_cast<uint32_t>(rom.size());
    rom[4 * p + 1] = static_cast<uint8_t>(address >> 16);
    rom[4 * p + 2] = static_cast<uint8_t>(address >> 8);
    rom[4 * p + 3] = static_cast<uint8_t>(address);
    rom.insert(rom.end(), s.compact.bytes.begin() + s.compact.frame_offsets[first] / 8, s.compact.bytes.end());
  }
  auto chip = std::make_unique<Ymz770>();
  chip->set_rom(rom.data(), rom.size());
  chip->reset();
  const auto reg = [&chip](uint8_t r, uint8_t v) {
    chip->write(0, r);
    chip->write(1, v);
  };
  reg(0x01, 64);
  reg(0x02, 0x10);
  for (int c = 0; c < 8; ++c) {
    reg(0x40 + 4 * c, c);
    reg(0x41 + 4 * c, 100);
    reg(0x42 + 4 * c, static_cast<uint8_t>(c * 2));
    reg(0x43 + 4 * c, 3);
  }
  std::vector<float> out0(Ymz770::kSampleRate);
  std::vector<float> out1(Ymz770::kSampleRate);
  for (auto _ : state) {
    chip->generate(Ymz770::kSampleRate, out0.data(), out1.data());
    benchmark::DoNotOptimize(out1.data());
  }
  // One iteration is one emulated second: CPU seconds per iteration are the share of one core
  // that sound needs in real time.
  state.counters["cpu_s_per_emulated_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EightChannelsOneSecond)->Unit(benchmark::kMillisecond);

void BM_DecoderFrames(benchmark::State& state) {
  const Stream& s = stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const uint32_t end = static_cast<uint32_t>(s.compact.bytes.size() * 8);
  std::array<int16_t, mpeg_audio::kMaxOutputSamples> buffer{};
  size_t frames = 0;
  for (auto _ : state) {
    mpeg_audio decoder(s.compact.bytes.data());
    uint32_t pos = 0;
    mpeg_audio::Frame frame;
    while (decoder.decode_frame(pos, end, buffer, frame)) ++frames;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

/// CPU seconds used so far by finished child processes.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

/// CPU time of one mpg123 run decoding `frames` frames (0: all) to 32-bit floats.
double mpg123_cpu_seconds(const fs::path& file, size_t frames) {
  const std::string limit = frames == 0 ? "" : " -n " + std::to_string(frames);
  const std::string command = "mpg123 -q -e f32" + limit + " -O /dev/null " + file.string();
  const double before = children_cpu_seconds();
  if (std::system(command.c_str()) != 0) return -1.0;
  return children_cpu_seconds() - before;
}

/// mpg123 decoding the standard form of the same frames to 32-bit floats. Its process start-up is
/// taken out by subtracting a run that decodes a single frame; times are CPU times, like the
/// decoder's own, so other load on the machine does not count.
void BM_Mpg123Frames(benchmark::State& state) {
  const Stream& s = stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  size_t frames = 0;
  for (auto _ : state) {
    const double all = mpg123_cpu_seconds(s.mp2_file, 0);
    const double one = mpg123_cpu_seconds(s.mp2_file, 1);
    if (all < 0 || one < 0) {
      state.SkipWithError("mpg123 failed");
      return;
    }
    state.SetIterationTime(std::max(all - one, 1e-6));
    frames += s.compact.frame_offsets.size() - 1;
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_DecoderFrames)->Args({16000, 64})->Args({48000, 256})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Frames)->Args({16000, 64})->Args({48000, 256})->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx4k

BENCHMARK_MAIN();
