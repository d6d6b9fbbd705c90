// The decoder against mpg123: signals are encoded at test time by twolame and ffmpeg, rewritten
// to the compact-header format, decoded by both, and compared after the same 16-bit conversion.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/mpeg_audio.h"
#include "tools/mpeg_compact/compact_stream.h"
#include "tools/mpeg_compact/encode.h"

namespace vx4k {
namespace {

namespace fs = std::filesystem;
using tools::Encoder;
using tools::Signal;

// One encoder run and the properties its decoded stream must have. `name` also becomes part of the
// test name and of the scratch directory, so it must be unique and use only letters, digits and
// underscores.
struct OracleCase {
    const char* name;
    Encoder encoder;
    int rate;
    int channels;
    char mode;
    int bitrate_kbps;
    Signal signal;
    const char* twolame_options = "";
};

// Long enough for several frames of 1152 samples at each rate: 8000 samples per channel at 16 kHz
// are nearly 7 frames, 24000 at 48 kHz nearly 21.
constexpr double kSeconds = 0.5;

// Bit rates are chosen so that every allocation table is used: per channel 32-48 kbit/s picks
// table 2 (3 at 32 kHz), 56-80 table 0, 96 and more table 1 (table 0 at 48 kHz); the lower
// sampling rates always use table 4.
const OracleCase kCases[] = {
    {"twolame_32k_mono_tone", Encoder::twolame, 32000, 1, 'm', 32, Signal::tone},
    {"ffmpeg_32k_stereo_sweep", Encoder::ffmpeg, 32000, 2, 's', 192, Signal::sweep},
    {"twolame_32k_joint_noise", Encoder::twolame, 32000, 2, 'j', 112, Signal::noise},
    {"twolame_44k_joint_noise", Encoder::twolame, 44100, 2, 'j', 128, Signal::noise},
    {"ffmpeg_44k_mono_sweep", Encoder::ffmpeg, 44100, 1, 'm', 48, Signal::sweep},
    {"twolame_44k_stereo_sweep", Encoder::twolame, 44100, 2, 's', 256, Signal::sweep},
    {"ffmpeg_48k_stereo_tone", Encoder::ffmpeg, 48000, 2, 's', 64, Signal::tone},
    {"twolame_48k_mono_square", Encoder::twolame, 48000, 1, 'm', 96, Signal::square},
    {"ffmpeg_48k_stereo_noise", Encoder::ffmpeg, 48000, 2, 's', 384, Signal::noise},
    {"twolame_16k_mono_tone", Encoder::twolame, 16000, 1, 'm', 32, Signal::tone},
    {"ffmpeg_16k_stereo_noise", Encoder::ffmpeg, 16000, 2, 's', 64, Signal::noise},
    {"twolame_16k_joint_noise", Encoder::twolame, 16000, 2, 'j', 16, Signal::noise},
    {"twolame_22k_joint_sweep", Encoder::twolame, 22050, 2, 'j', 64, Signal::sweep},
    {"ffmpeg_22k_mono_square", Encoder::ffmpeg, 22050, 1, 'm', 48, Signal::square},
    {"twolame_24k_stereo_noise", Encoder::twolame, 24000, 2, 's', 96, Signal::noise},
    {"ffmpeg_24k_mono_sweep", Encoder::ffmpeg, 24000, 1, 'm', 32, Signal::sweep},
    // CRC words and padding bytes must not reach the compact stream.
    {"twolame_44k_stereo_crc_padding", Encoder::twolame, 44100, 2, 's', 192, Signal::noise, "-p -d"},
    {"twolame_22k_mono_crc", Encoder::twolame, 22050, 1, 'm', 40, Signal::tone, "-p"},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// OracleCase. Without it, failure messages would show the struct as raw bytes.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

class MpegOracle : public ::testing::TestWithParam<OracleCase> {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("vx4k_sound_" + std::string(GetParam().name) + "_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a fatal assertion too, so log.txt and the encoded files are gone
    // once a case has failed.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// A difference of one step is allowed because two decoders with slightly different arithmetic can
// land on either side of a rounding boundary: 100.499 becomes 100 and 100.501 becomes 101, though
// the inputs are almost equal.
TEST_P(MpegOracle, DecodesWithinOneLsbOfMpg123) {
    const OracleCase& c = GetParam();
    std::vector<uint8_t> mp2;
    std::string error;
    ASSERT_TRUE(tools::encode_layer2({.encoder = c.encoder,
                                      .rate = c.rate,
                                      .channels = c.channels,
                                      .mode = c.mode,
                                      .bitrate_kbps = c.bitrate_kbps,
                                      .seconds = kSeconds,
                                      .signal = c.signal,
                                      .twolame_options = c.twolame_options},
                                     dir_, mp2, error))
        << error;
    // mpg123 reads this file while to_compact takes the bytes in `mp2`, so both must hold the same
    // encoded stream. The name has to match what encode_layer2 leaves in the directory.
    const fs::path mp2_file = dir_ / "out.mp2";
    const fs::path ref = dir_ / "ref.f32";
    // Float output leaves the reference unrounded, so to_pcm16 can convert it below. With 16-bit
    // output, mpg123's own rounding rule would enter the comparison.
    ASSERT_TRUE(tools::run_command("mpg123 -q -e f32 -O " + ref.string() + " " + mp2_file.string(), dir_ / "log.txt",
                                   error))
        << error;

    tools::CompactStream stream;
    ASSERT_TRUE(tools::to_compact(mp2, stream, error)) << error;
    ASSERT_EQ(stream.sample_rate, c.rate);
    ASSERT_EQ(stream.channels, c.channels);

    const auto ref_bytes = tools::read_file(ref);
    std::vector<float> expected(ref_bytes.size() / sizeof(float));
    std::memcpy(expected.data(), ref_bytes.data(), expected.size() * sizeof(float));

    mpeg_audio decoder(stream.bytes.data());
    std::vector<int16_t> decoded;
    std::array<int16_t, mpeg_audio::kMaxOutputSamples> buffer{};
    uint32_t pos = 0;
    const uint32_t end = static_cast<uint32_t>(stream.bytes.size() * 8);
    mpeg_audio::Frame frame;
    size_t frames = 0;
    // The loop ends at the first failure, whether that is the end of the stream or a frame that
    // did not decode. Only the frame count checked afterwards tells the two apart.
    while (decoder.decode_frame(pos, end, buffer, frame)) {
        ASSERT_EQ(frame.samples_per_channel, mpeg_audio::kMaxSamplesPerChannel);
        ASSERT_EQ(frame.sample_rate, c.rate);
        ASSERT_EQ(frame.channels, c.channels);
        decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + frame.samples_per_channel * frame.channels);
        ++frames;
    }
    ASSERT_EQ(frames, stream.frame_offsets.size());
    // The comparison indexes `expected` by the size of `decoded`, so equal sizes must be certain
    // before it starts.
    ASSERT_EQ(decoded.size(), expected.size());

    size_t off_by_one = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const int want = to_pcm16(expected[i]);
        const int diff = std::abs(decoded[i] - want);
        ASSERT_LE(diff, 1) << "sample " << i << " (frame " << i / (1152 * c.channels) << "): got " << decoded[i]
                           << ", mpg123 " << want;
        // `diff` can only be 0 or 1 after the assertion, so the sum is the number of differing
        // samples.
        off_by_one += diff;
    }
    RecordProperty("samples", std::to_string(decoded.size()));
    RecordProperty("off_by_one", std::to_string(off_by_one));
    std::printf("%s: %zu frames, %zu samples, %zu differ by 1 LSB (%.4f %%)\n", c.name, frames, decoded.size(),
                off_by_one, 100.0 * off_by_one / decoded.size());
}

// The generator replaces the default numeric suffix with the case name, so a single stream can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Streams, MpegOracle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vx4k
