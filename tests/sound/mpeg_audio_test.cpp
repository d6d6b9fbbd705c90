/*
 * Checks the Layer II decoder and its helpers on bit streams built in the tests, where frame
 * lengths and bit positions are known in advance. The first tests call the matrixing, 16-bit
 * conversion and bit reading directly; the frame tests write frames with append_frame and run them
 * through the decoder. The caller holds the bit position and the decoder advances it, while filter
 * history stays inside the decoder from frame to frame, so runs compared for equal samples must
 * start from equal history. The last tests save and restore that state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "sound/mpeg_audio.h"
#include "tests/sound/frame_builder.h"

namespace vx4k {
namespace {

using test::append_frame;
using test::BitWriter;
using test::TestFrame;

using Buffer = std::array<int16_t, mpeg_audio::kMaxOutputSamples>;

struct Decoded {
    bool ok = false;
    mpeg_audio::Frame frame;
    std::vector<int16_t> samples;
};

/// Decodes one frame at `pos` of `data`, whose end is its full length unless given.
Decoded decode(mpeg_audio& decoder, uint32_t& pos, uint32_t end) {
    Buffer buffer{};
    Decoded d;
    d.ok = decoder.decode_frame(pos, end, buffer, d.frame);
    if (d.ok) d.samples.assign(buffer.begin(), buffer.begin() + d.frame.samples_per_channel * d.frame.channels);
    return d;
}

// One decoder serves the whole stream, so each frame starts from the filter history the previous
// one left. The first failed decode ends the loop, so a frame that is cut or not found shows up as
// missing samples.
std::vector<int16_t> decode_all(const std::vector<uint8_t>& data, uint32_t end) {
    mpeg_audio decoder(data.data());
    std::vector<int16_t> all;
    uint32_t pos = 0;
    for (;;) {
        const Decoded d = decode(decoder, pos, end);
        if (!d.ok) return all;
        all.insert(all.end(), d.samples.begin(), d.samples.end());
    }
}

// Row 48 shows the sum at work: its angle is 64 (2k + 1) pi / 64, an odd multiple of pi, so v[48]
// is minus the sum of the inputs. Row 16 has odd multiples of pi / 2 and comes out as zero.
TEST(PolyphaseMatrix, EqualsTheDirectCosineSum) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    for (int round = 0; round < 100; ++round) {
        double s[32];
        for (double& x : s) x = dist(rng);
        double v[64];
        polyphase_matrix(s, v);
        // Rounding error grows with the inputs, so the tolerance is scaled by the sum of their
        // absolute values. Inputs averaging 1 in size give about 32, hence a tolerance near
        // 3.2e-13.
        double magnitude = 0.0;
        for (double x : s) magnitude += std::abs(x);
        for (int i = 0; i < 64; ++i) {
            double direct = 0.0;
            for (int k = 0; k < 32; ++k) direct += std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0) * s[k];
            ASSERT_NEAR(v[i], direct, 1e-14 * magnitude) << "i = " << i;
        }
    }
}

struct Pcm16Case {
    double x;
    int16_t expected;
};

TEST(ToPcm16, RoundsAsThe16BitConversionRequires) {
    const Pcm16Case cases[] = {
        {1.0, 32767},           {-1.0, -32767},          {-1.00002, -32768},      {0.0, 0},
        {0.5 / 32768, 1},       {0.49 / 32768, 0},       {-0.6 / 32768, 0},       {-1.6 / 32768, -1},
        {32766.4 / 32768, 32766}, {32766.5 / 32768, 32767}, {-32767.4 / 32768, -32766}, {5.0, 32767},
        {-5.0, -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(to_pcm16(c.x), c.expected) << "x = " << c.x;
}

TEST(BitReader, ReadsMostSignificantFirstAndStopsAtTheEnd) {
    const uint8_t data[] = {0xA5, 0x3C, 0xFF};
    BitReader r{data, 3, 20};
    EXPECT_EQ(r.read(5), 0b00101u);
    EXPECT_EQ(r.read(9), 0b001111001u);
    EXPECT_EQ(r.pos, 17u);
    EXPECT_EQ(r.read(4), 0u);  // would pass bit 20
    EXPECT_TRUE(r.limit_hit);
    EXPECT_EQ(r.pos, 17u);
    // Bit 17 is a 1 and lies before the end, so the 0 here has to come from limit_hit staying set.
    EXPECT_EQ(r.read(1), 0u);  // stays aborted
}

struct LengthCase {
    int packets;
    int fraction;
    int samples;
};

TEST(DecodeFrame, BlockCountSetsTheFrameLength) {
    // Blocks are 3 x packets + fraction, at most 36, with 32 samples each: 3/1 gives 10 blocks or
    // 320 samples, 15/3 would give 48 and is held at 36, and 0/0 is a valid frame without samples.
    const LengthCase cases[] = {{12, 0, 1152}, {3, 1, 320}, {0, 1, 32}, {11, 3, 1152}, {15, 3, 1152}, {0, 0, 0}};
    for (const auto& c : cases) {
        BitWriter w;
        append_frame(w, {.packets = c.packets, .fraction = c.fraction});
        const uint32_t frame_bits = w.bit_size();
        mpeg_audio decoder(w.bytes().data());
        uint32_t pos = 0;
        const Decoded d = decode(decoder, pos, frame_bits);
        ASSERT_TRUE(d.ok) << c.packets << "/" << c.fraction;
        EXPECT_EQ(d.frame.samples_per_channel, c.samples);
        EXPECT_EQ(d.frame.sample_rate, 16000);
        EXPECT_EQ(d.frame.channels, 1);
        // Ten blocks still occupy four granules of three in the stream. The two surplus blocks
        // have to be consumed as well, or the search for the next frame would start inside this
        // one.
        EXPECT_EQ(pos, frame_bits) << "the frame ends after its last granule";
    }
}

// Equal seeds give equal sample codes, and allocation and scale factors do not depend on the
// length, so the 10 blocks must match the first 10 of the full frame.
TEST(DecodeFrame, ShortFrameMatchesTheStartOfTheFullFrame) {
    BitWriter full;
    append_frame(full, {.seed = 5});
    BitWriter part;
    append_frame(part, {.packets = 3, .fraction = 1, .seed = 5});
    const auto whole = decode_all(full.bytes(), full.bit_size());
    const auto cut = decode_all(part.bytes(), part.bit_size());
    ASSERT_EQ(cut.size(), 320u);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
}

TEST(DecodeFrame, UnusedAllocationTablesGiveSilenceOfTheStatedLength) {
    for (int table : {5, 6, 7}) {
        BitWriter w;
        append_frame(w, {.packets = 2, .fraction = 2, .table = table});
        mpeg_audio decoder(w.bytes().data());
        uint32_t pos = 0;
        const Decoded d = decode(decoder, pos, w.bit_size());
        ASSERT_TRUE(d.ok);
        // 3 x 2 + 2 = 8 blocks of 32 samples. The frame consists of its 32-bit header alone, which
        // is why the position must stop at 32.
        EXPECT_EQ(d.frame.samples_per_channel, 256);
        EXPECT_TRUE(std::all_of(d.samples.begin(), d.samples.end(), [](int16_t s) { return s == 0; }));
        EXPECT_EQ(pos, 32u);
    }
}

/// Garbage of `count` bits from `pattern` (first bit most significant) between two frames.
struct GarbageCase {
    const char* name;
    uint32_t pattern;
    int count;
};

TEST(DecodeFrame, SkipsGarbageBetweenFramesOneBitAtATime) {
    // The frames here have kind 6 (header: twelve 1 bits, then 110). Garbage with a run of
    // fourteen or more 1 bits followed by a 0 would itself be a frame header, so none is used.
    const GarbageCase cases[] = {
        {"zero bits", 0, 7},
        {"alternating bits", 0xAAAAAA, 24},
        {"eleven ones", 0xFFE, 12},
        {"sync then kind 0", 0x7FF8, 15},
        {"sync then kind 3", 0x7FFB, 15},
        {"sync then kind 4", 0x7FFC, 15},
        {"sync then kind 5, frame follows at once", 0x7FFD, 15},
        // The frame's own sync starts inside what was first read as a kind, so the search has to
        // go on one bit after the false sync, not after its kind field.
        {"thirteen ones", 0x1FFF, 13},
    };
    // The reference holds the same two frames back to back. Comparing all samples also shows that
    // skipped bits do not disturb the filter history with which the second frame starts.
    BitWriter clean;
    append_frame(clean, {.seed = 1, .low_rates = false});
    append_frame(clean, {.seed = 2, .low_rates = false});
    const auto expected = decode_all(clean.bytes(), clean.bit_size());
    ASSERT_EQ(expected.size(), 2304u);

    for (const auto& c : cases) {
        BitWriter w;
        append_frame(w, {.seed = 1, .low_rates = false});
        w.put(0, 1);  // keeps the garbage apart from the first frame's last bits
        w.put(c.pattern, c.count);
        append_frame(w, {.seed = 2, .low_rates = false});
        EXPECT_EQ(decode_all(w.bytes(), w.bit_size()), expected) << c.name;
    }
}

// A default frame has 290 bits: 86 before the samples, then 12 granules of 17. `end` thus runs
// from 290, where nothing of the second frame is left, to 579, one bit short of its end.
TEST(DecodeFrame, StreamCutInsideAFrameFailsAndKeepsThePosition) {
    BitWriter w;
    append_frame(w, {.seed = 1});
    const uint32_t second = w.bit_size();
    append_frame(w, {.seed = 2});
    for (uint32_t end = second; end < w.bit_size(); ++end) {
        mpeg_audio decoder(w.bytes().data());
        uint32_t pos = 0;
        ASSERT_TRUE(decode(decoder, pos, end).ok) << "end " << end;
        ASSERT_EQ(pos, second);
        ASSERT_FALSE(decode(decoder, pos, end).ok) << "end " << end;
        ASSERT_EQ(pos, second) << "end " << end;
    }
}

TEST(DecodeFrame, FailsWithoutSyncBeforeTheEnd) {
    const std::vector<uint8_t> zeros(64, 0);
    mpeg_audio decoder(zeros.data());
    uint32_t pos = 3;
    EXPECT_FALSE(decode(decoder, pos, 64 * 8).ok);
    EXPECT_EQ(pos, 3u);
    // With position 513 and end 512, an unsigned `end - pos` would wrap to a huge count, so this
    // case needs its own check besides the plain search above.
    pos = 64 * 8 + 1;
    EXPECT_FALSE(decode(decoder, pos, 64 * 8).ok) << "a position past the end";
}

// The synthesis window spans 512 samples, or 16 blocks of 32, so the last sounding block still
// reaches into the 15 blocks after it: 15 x 32 = 480. The second frame codes no subband, so
// anything heard in it is this tail.
TEST(DecodeFrame, SynthesisRingsForAtMost480SamplesAfterASoundingFrame) {
    BitWriter w;
    append_frame(w, {.scale = 0});
    const uint32_t second = w.bit_size();
    append_frame(w, {.table = 5});
    mpeg_audio decoder(w.bytes().data());
    uint32_t pos = 0;
    ASSERT_TRUE(decode(decoder, pos, w.bit_size()).ok);
    const Decoded tail = decode(decoder, pos, w.bit_size());
    ASSERT_TRUE(tail.ok);
    EXPECT_TRUE(std::any_of(tail.samples.begin(), tail.samples.begin() + 480, [](int16_t s) { return s != 0; }));
    EXPECT_TRUE(std::all_of(tail.samples.begin() + 480, tail.samples.end(), [](int16_t s) { return s == 0; }));

    decoder.reset();
    pos = second;
    const Decoded after_reset = decode(decoder, pos, w.bit_size());
    EXPECT_TRUE(std::all_of(after_reset.samples.begin(), after_reset.samples.end(), [](int16_t s) { return s == 0; }));
}

TEST(DecodeFrame, ArbitraryDataStaysInBoundsAndKeepsItsContract) {
    // Random bits with frame headers planted often, so that every header field, table index and
    // codeword value turns up; the buffer end is set so a read past it is caught by the
    // sanitizers.
    std::mt19937 rng(11);
    std::vector<uint8_t> data(48 * 1024);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Headers land 20 to 219 bytes apart, about 400 in all. The two planted bytes give twelve 1
    // bits, kind 6 or 2 and one random bit; the header fields after them stay random.
    for (size_t at = 0; at + 2 < data.size(); at += 20 + rng() % 200) {
        data[at] = 0xFF;
        data[at + 1] = static_cast<uint8_t>(0xF0 | (rng() % 2 ? 0xC : 0x4) | (rng() & 1));
    }
    const auto end = static_cast<uint32_t>(data.size() * 8);
    mpeg_audio decoder(data.data());
    Buffer buffer{};
    uint32_t pos = 0;
    int frames = 0;
    for (;;) {
        const uint32_t before = pos;
        mpeg_audio::Frame frame;
        if (!decoder.decode_frame(pos, end, buffer, frame)) {
            EXPECT_EQ(pos, before);
            break;
        }
        ASSERT_GT(pos, before);
        ASSERT_LE(pos, end);
        ASSERT_LE(frame.samples_per_channel, mpeg_audio::kMaxSamplesPerChannel);
        ASSERT_EQ(frame.samples_per_channel % 32, 0);
        ++frames;
    }
    EXPECT_GT(frames, 100);
}

TEST(DecoderState, RestoredStateDecodesTheFollowingFramesBitForBit) {
    BitWriter w;
    for (uint32_t seed = 1; seed <= 4; ++seed) append_frame(w, {.seed = seed, .scale = 2});
    mpeg_audio decoder(w.bytes().data());
    uint32_t pos = 0;
    ASSERT_TRUE(decode(decoder, pos, w.bit_size()).ok);

    // Saving after a sounding frame puts real filter history into the state. The stream position
    // belongs to the caller, so it is kept separately in saved_pos.
    StateWriter saved;
    decoder.serialize(saved);
    ASSERT_EQ(saved.size(), mpeg_audio::kStateSize);
    const uint32_t saved_pos = pos;
    std::vector<int16_t> expected;
    for (int i = 0; i < 3; ++i) {
        const Decoded d = decode(decoder, pos, w.bit_size());
        expected.insert(expected.end(), d.samples.begin(), d.samples.end());
    }

    mpeg_audio restored(w.bytes().data());
    StateReader reader(saved.data().data(), saved.size());
    restored.serialize(reader);
    ASSERT_FALSE(reader.error());
    pos = saved_pos;
    std::vector<int16_t> replay;
    for (int i = 0; i < 3; ++i) {
        const Decoded d = decode(restored, pos, w.bit_size());
        replay.insert(replay.end(), d.samples.begin(), d.samples.end());
    }
    EXPECT_EQ(replay, expected);

    StateWriter again;
    restored.serialize(again);
    // This appends a second chunk to `saved`, so the comparison skips the first kStateSize bytes.
    // It has to come after the restore, because `reader` points into the same buffer and growth
    // may move it.
    decoder.serialize(saved);  // both have now decoded the same frames
    EXPECT_EQ(again.data(), std::vector<uint8_t>(saved.data().begin() + mpeg_audio::kStateSize, saved.data().end()));
}

TEST(DecoderState, ScaleFactorIndexOutsideTheTableIsFlaggedAndCleared) {
    // Histories (2 x 1024 doubles), their positions, eight header words, allocations and scfsi
    // come first; the scale-factor indices follow.
    constexpr size_t kScaleIndexOffset = 2 * 1024 * 8 + 2 * 4 + 8 * 4 + 2 * 32 + 2 * 32;
    std::vector<uint8_t> state(mpeg_audio::kStateSize, 0);
    // The indices take one byte each, 2 channels x 32 subbands x 3 parts = 192, so offset 191 is
    // the last. 63 is the highest value accepted; 64 and 0xFF must become 0 without touching the
    // 63 beside them.
    state[kScaleIndexOffset] = 63;
    state[kScaleIndexOffset + 1] = 64;
    state[kScaleIndexOffset + 191] = 0xFF;
    mpeg_audio decoder;
    StateReader reader(state.data(), state.size());
    decoder.serialize(reader);
    EXPECT_TRUE(reader.error());
    StateWriter w;
    decoder.serialize(w);
    EXPECT_EQ(w.data()[kScaleIndexOffset], 63);
    EXPECT_EQ(w.data()[kScaleIndexOffset + 1], 0);
    EXPECT_EQ(w.data()[kScaleIndexOffset + 191], 0);

    state[kScaleIndexOffset + 1] = state[kScaleIndexOffset + 191] = 0;
    StateReader clean(state.data(), state.size());
    decoder.serialize(clean);
    EXPECT_FALSE(clean.error());
}

// Eight 0xFF bytes form a NaN, which would spread from the filter history into later samples. A
// chunk that is too short must therefore not be loaded even in part.
TEST(DecoderState, ShortStateIsZeroFilledAndFlagged) {
    mpeg_audio decoder;
    const std::vector<uint8_t> partial(100, 0xFF);
    StateReader reader(partial.data(), partial.size());
    decoder.serialize(reader);
    EXPECT_TRUE(reader.error());
    EXPECT_EQ(reader.position(), 0u) << "a cut chunk is not consumed";
    StateWriter w;
    decoder.serialize(w);
    EXPECT_TRUE(std::all_of(w.data().begin(), w.data().end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace vx4k
