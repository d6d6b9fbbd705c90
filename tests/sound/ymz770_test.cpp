/*
 * Checks a sound chip emulation in layers: the mixer and master arithmetic against fixed tables,
 * then the device through its write ports, then saving and loading its state. The fixture builds a
 * ROM of phrases, start_chip hands it to the chip, reg and play write registers, and run collects
 * float samples from generate. Expected samples come from decoding the same frames with a separate
 * mpeg_audio and passing them through mix_channel and master_output, so the device tests lean on
 * the two table tests. Phrases and sequences are added before start_chip, because that call passes
 * on the ROM's address and size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "sound/ymz770.h"
#include "tests/sound/frame_builder.h"

namespace vx4k {
namespace {

using test::append_frame;
using test::BitWriter;
using test::RomBuilder;
using test::TestFrame;

// ---- mixer arithmetic ----

struct MixCase {
    int32_t x;
    uint32_t gain_enable;
    uint8_t volume;
    uint8_t pan;
    int32_t acc0;
    int32_t acc1;
};

// The rows can be checked by hand. In the last one 300 * 100 / 128 is 234, of which pan 40 sends
// 40/128, or 73, to output 1 and 88/128, or 160, to output 0, each rounded down. With pan 248 the
// share of output 0 is 128 - 248 = -120 parts, hence the negative sum.
TEST(MixChannel, UsesTheChipsIntegerArithmetic) {
    const MixCase cases[] = {
        {1000, 0x1000000, 128, 64, 500, 500},   // centre: half on each side
        {1000, 0x1000000, 128, 0, 1000, 0},     // all on output 0
        {1000, 0x1000000, 128, 128, 0, 1000},   // all on output 1
        {1000, 0, 128, 64, 0, 0},               // volume never written
        {-1000, 0x1000000, 128, 64, -500, -500},
        {-1, 0x1000000, 1, 64, -1, -1},         // arithmetic shifts round toward minus infinity
        {32767, 0x1000000, 255, 248, -61199, 126476},  // pan beyond 128 turns output 0 negative
        {300, 0x1000000, 100, 40, 160, 73},
    };
    for (const auto& c : cases) {
        // The sums start at zero for each row because mix_channel adds to them, which is how
        // several channels end up in one output.
        int32_t acc0 = 0;
        int32_t acc1 = 0;
        mix_channel(c.x, c.gain_enable, c.volume, c.pan, acc0, acc1);
        EXPECT_EQ(acc0, c.acc0) << "x " << c.x << " pan " << int{c.pan};
        EXPECT_EQ(acc1, c.acc1) << "x " << c.x << " pan " << int{c.pan};
    }
}

struct MasterCase {
    int32_t acc;
    uint8_t volume;
    uint8_t shift;
    uint8_t clip;
    int32_t out;
};

// Volume 128 is unity and each shift step doubles, so 500 at volume 64 and shift 1 is 500 again.
// Clip modes 1, 2 and 3 limit to the 16-bit range, 28672 and 24576, while modes 0 and 4 let 40000
// through. The last row shows the rounding: -3 / 128 goes down to -1, not to 0.
TEST(MasterOutput, AppliesVolumeShiftAndClipMode) {
    const MasterCase cases[] = {
        {500, 128, 0, 1, 500},       {40000, 128, 0, 1, 32767},  {-40000, 128, 0, 1, -32768},
        {40000, 128, 0, 2, 28672},   {-40000, 128, 0, 2, -28672}, {40000, 128, 0, 3, 24576},
        {-40000, 128, 0, 3, -24576}, {40000, 128, 0, 0, 40000},  {40000, 128, 0, 4, 40000},
        {500, 128, 7, 0, 64000},     {500, 64, 1, 1, 500},        {-3, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(master_output(c.acc, c.volume, c.shift, c.clip), c.out)
            << "acc " << c.acc << " clip " << int{c.clip} << " shift " << int{c.shift};
    }
}

// ---- the device ----

constexpr int kFullFrame = 1152;
// Two full frames and a short one of 320 samples make 2624, the point where a single play ends or
// a loop restarts.
constexpr int kPhraseLength = 2 * kFullFrame + 320;

// The seeds of the three frames are consecutive, so the phrases made from 1 and 10 have no seed in
// common and a test can tell them apart.
BitWriter phrase_frames(uint32_t seed) {
    BitWriter w;
    append_frame(w, {.seed = seed, .scale = 4});
    append_frame(w, {.seed = seed + 1, .scale = 4});
    append_frame(w, {.packets = 3, .fraction = 1, .seed = seed + 2, .scale = 4});
    w.pad_to_byte();
    return w;
}

/// What one decoder makes of `passes` plays of `frames`, without a reset in between.
std::vector<int16_t> decode_passes(const BitWriter& frames, int passes) {
    // The decoder lives across the passes while the position goes back to 0 for each, so the
    // filter history of one pass runs into the next, as it must in a looping channel.
    mpeg_audio decoder(frames.bytes().data());
    std::vector<int16_t> out;
    std::array<int16_t, mpeg_audio::kMaxOutputSamples> buffer{};
    for (int p = 0; p < passes; ++p) {
        uint32_t pos = 0;
        mpeg_audio::Frame frame;
        // A pass ends when decode_frame finds no further frame. Only the first samples_per_channel
        // entries are taken, as the rest of the buffer is not part of a short frame.
        while (decoder.decode_frame(pos, frames.bit_size(), buffer, frame)) {
            out.insert(out.end(), buffer.begin(), buffer.begin() + frame.samples_per_channel);
        }
    }
    return out;
}

struct Output {
    std::vector<float> out0;
    std::vector<float> out1;
};

class Ymz770Test : public ::testing::Test {
protected:
    // Stops short of giving the ROM to the chip, so that a test can still add its sequences before
    // it calls start_chip.
    void SetUp() override {
        phrase_ = phrase_frames(1);
        rom_.add_phrase(0, phrase_);
        rom_.add_phrase(1, phrase_frames(10));
        rom_.set_phrase_address(2, 0xFFFFFF);  // beyond the end of the ROM
    }

    /// Finishes the ROM and powers the chip up with centre pan and unit master volume.
    void start_chip() {
        // Anything added to the ROM after this could move or lengthen the storage behind the
        // pointer; bytes that exist already may still be changed in place.
        chip_->set_rom(rom_.rom().data(), rom_.rom().size());
        chip_->set_catch_up([this] { ++catch_ups_; });
        chip_->reset();
        reg(0x01, 128);
        reg(0x02, 0x10);  // shift 0, clip mode 1
    }

    // Port 0 latches the register number and port 1 writes to the latched register. The latch
    // stays, so another data write reaches the same register.
    void reg(uint8_t r, uint8_t v) {
        chip_->write(0, r);
        chip_->write(1, v);
    }

    /// Sets channel c's volume and pan register, then writes its control value.
    void play(int c, uint8_t volume, uint8_t pan_value, uint8_t control) {
        // The phrase number in register 0x40 + 4 * c is left alone. A test that wants another
        // phrase writes it first, because the position is taken from it when the control value
        // starts the channel.
        reg(static_cast<uint8_t>(0x41 + 4 * c), volume);
        reg(static_cast<uint8_t>(0x42 + 4 * c), pan_value);
        reg(static_cast<uint8_t>(0x43 + 4 * c), control);
    }

    Output run(int count) {
        Output o{std::vector<float>(count), std::vector<float>(count)};
        chip_->generate(count, o.out0.data(), o.out1.data());
        return o;
    }

    /// The float a lone channel with this volume and pan gives for decoded sample x.
    static float expected(int16_t x, uint8_t volume, uint8_t pan, int out) {
        // Assumes the master settings of start_chip and no other channel sounding. As the
        // arithmetic is the library's own, a match proves the order and timing of the samples, and
        // the table tests above prove the numbers.
        int32_t acc0 = 0;
        int32_t acc1 = 0;
        mix_channel(x, 0x1000000, volume, pan, acc0, acc1);
        return static_cast<float>(master_output(out == 0 ? acc0 : acc1, 128, 0, 1)) / 32768.0f;
    }

    BitWriter phrase_;
    RomBuilder rom_;
    // Declared after rom_ and so destroyed before it, which keeps the ROM alive for as long as the
    // chip can point into it.
    std::unique_ptr<Ymz770> chip_ = std::make_unique<Ymz770>();
    int catch_ups_ = 0;
};

TEST_F(Ymz770Test, PanRegisterScalesByEightAndWraps) {
    start_chip();
    // The product is kept in 8 bits: 31 * 8 = 248 still fits, 32 * 8 = 256 wraps to 0 and 33 * 8 =
    // 264 leaves 8.
    const std::pair<uint8_t, uint8_t> cases[] = {{8, 64}, {0, 0}, {16, 128}, {32, 0}, {31, 248}, {33, 8}};
    for (const auto& [value, pan] : cases) {
        reg(0x42, value);
        EXPECT_EQ(chip_->channel(0).pan, pan) << "register value " << int{value};
    }
}

TEST_F(Ymz770Test, PlaysAPhraseThroughTheMixerAndStopsAfterItsShortFrame) {
    start_chip();
    const auto reference = decode_passes(phrase_, 1);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kPhraseLength));
    for (const auto& [pan_value, pan] : {std::pair<uint8_t, uint8_t>{8, 64}, {0, 0}, {16, 128}}) {
        // The master registers are not written again after this reset, yet expected() counts on
        // volume 128 and clip mode 1, so the comparison also needs these to be in force after a
        // reset.
        chip_->reset();
        reg(0x40, 0);
        play(0, 100, pan_value, 2);
        // The 50 extra samples reach past the end of the phrase, where output 1 must be silent and
        // the channel no longer playing.
        const Output o = run(kPhraseLength + 50);
        for (int i = 0; i < kPhraseLength; ++i) {
            ASSERT_EQ(o.out0[i], expected(reference[i], 100, pan, 0)) << "sample " << i << " pan " << int{pan};
            ASSERT_EQ(o.out1[i], expected(reference[i], 100, pan, 1)) << "sample " << i << " pan " << int{pan};
        }
        for (int i = kPhraseLength; i < kPhraseLength + 50; ++i) ASSERT_EQ(o.out1[i], 0.0f);
        EXPECT_FALSE(chip_->channel(0).playing);
    }
}

TEST_F(Ymz770Test, LoopingPhraseRestartsWithoutGapAndWithoutReset) {
    start_chip();
    // One decoder makes all three passes, so a chip that cleared its history at the loop point
    // would depart from this reference after the first 2624 samples.
    const auto reference = decode_passes(phrase_, 3);
    play(0, 128, 16, 3);  // start, loop forever
    const Output o = run(3 * kPhraseLength);
    for (int i = 0; i < 3 * kPhraseLength; ++i) ASSERT_EQ(o.out1[i], expected(reference[i], 128, 128, 1)) << i;
    EXPECT_TRUE(chip_->channel(0).playing);
}

TEST_F(Ymz770Test, LoopCountGivesThatManyRepeats) {
    start_chip();
    play(0, 128, 8, 2);
    // Control writes only set 0 or 0xFF; a repeat count can only arrive through a saved state.
    StateWriter w;
    chip_->serialize(w);
    auto bytes = w.take();
    const size_t loop_offset = 7 + 9;  // device chunk, then channel 0's loop byte
    // One repeat means two plays, 2 * 2624 = 5248 samples.
    bytes[loop_offset] = 1;
    StateReader r(bytes.data(), bytes.size());
    chip_->serialize(r);
    ASSERT_FALSE(r.error());
    // Stops one sample before the end of the second play, with the repeat already used up. The two
    // samples after that take the channel one past the end, by which time it must have stopped.
    run(2 * kPhraseLength - 1);
    EXPECT_TRUE(chip_->channel(0).playing);
    EXPECT_EQ(chip_->channel(0).loop, 0);
    run(2);
    EXPECT_FALSE(chip_->channel(0).playing);
}

TEST_F(Ymz770Test, StoppedChannelPlaysOutItsFrameThenResetsItsDecoder) {
    start_chip();
    const auto reference = decode_passes(phrase_, 1);
    play(0, 128, 16, 2);
    run(100);
    reg(0x43, 0);
    EXPECT_FALSE(chip_->channel(0).playing);
    // The stop came 100 samples into a frame of 1152, so 1052 buffered samples are still due and
    // the last 100 of this run are silent.
    const Output rest = run(kFullFrame);
    for (int i = 0; i < kFullFrame - 100; ++i) ASSERT_EQ(rest.out1[i], expected(reference[100 + i], 128, 128, 1)) << i;
    for (int i = kFullFrame - 100; i < kFullFrame; ++i) ASSERT_EQ(rest.out1[i], 0.0f) << i;

    // A fresh start sounds exactly like the first one: the history was cleared.
    reg(0x43, 2);
    const Output again = run(200);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(again.out1[i], expected(reference[i], 128, 128, 1)) << i;
}

TEST_F(Ymz770Test, StartKeepsBufferedSamplesAndStartUnlessPlayingIgnoresAPlayingChannel) {
    start_chip();
    play(0, 128, 8, 2);
    run(10);
    const uint32_t remaining = chip_->channel(0).remaining;
    const uint32_t pos = chip_->channel(0).bit_position;
    // Selecting phrase 1 first makes an unwanted restart visible: control 6 would then move the
    // bit position, as control 2 does below.
    reg(0x40, 1);
    reg(0x43, 6);  // playing: nothing but the loop bit
    EXPECT_EQ(chip_->channel(0).bit_position, pos);
    reg(0x43, 2);  // restart on phrase 1; the rest of the frame still plays first
    EXPECT_EQ(chip_->channel(0).remaining, remaining);
    EXPECT_NE(chip_->channel(0).bit_position, pos);
    reg(0x43, 4);  // the "nothing" action
    EXPECT_TRUE(chip_->channel(0).playing);
}

TEST_F(Ymz770Test, ChannelWithoutVolumeIsSilentButDecodes) {
    start_chip();
    reg(0x43, 2);
    const Output o = run(2000);
    for (float s : o.out0) ASSERT_EQ(s, 0.0f);
    EXPECT_TRUE(chip_->channel(0).playing);
    // 2000 samples take two frames, 2304 samples, so 304 are left in the buffer. A silent channel
    // must use up its phrase at the same pace as an audible one.
    EXPECT_EQ(chip_->channel(0).remaining, 2u * kFullFrame - 2000);
}

TEST_F(Ymz770Test, UndecodablePhraseEndsEvenWhenLooping) {
    start_chip();
    // Phrase 2 points past the end of the ROM, so not even its first frame decodes. The loop bit
    // must not count here, or the channel would go back to the same address again and again.
    reg(0x40, 2);
    play(0, 128, 8, 3);
    const Output o = run(10);
    EXPECT_FALSE(chip_->channel(0).playing);
    for (float s : o.out1) EXPECT_EQ(s, 0.0f);
}

TEST_F(Ymz770Test, MuteGivesExactZerosWhileEverythingRuns) {
    const uint32_t sequence = rom_.add_sequence(0, {{0x0E, 0}, {0x0F, 0}});
    start_chip();
    const auto reference = decode_passes(phrase_, 1);
    play(0, 128, 16, 2);
    reg(0x82, 0);
    reg(0x83, 20);
    reg(0x81, 2);
    reg(0x00, 1);
    const Output muted = run(500);
    for (size_t i = 0; i < 500; ++i) {
        // The bits are compared because -0.0f also equals 0.0f, and a mute must give plain
        // positive zeros.
        ASSERT_EQ(std::bit_cast<uint32_t>(muted.out0[i]), 0u);
        ASSERT_EQ(std::bit_cast<uint32_t>(muted.out1[i]), 0u);
    }
    EXPECT_EQ(chip_->sequencer(0).position, sequence + 2);
    // The first of the 500 samples reads the wait command and loads 20 * 32 + 31 = 671. The other
    // 499 count it down to 172.
    EXPECT_EQ(chip_->sequencer(0).delay, 20u * 32 + 31 - 499) << "the sequencer kept ticking";
    reg(0x00, 2);  // bit 1 alone does not mute
    const Output o = run(100);
    // The phrase goes on at sample 500, not at 0, which shows that the decoder ran on under the
    // mute.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(o.out1[i], expected(reference[500 + i], 128, 128, 1)) << i;
}

TEST_F(Ymz770Test, CatchUpRunsBeforeEachDataWriteOnly) {
    start_chip();
    std::vector<uint8_t> volume_seen;
    // Takes the place of the counting hook from start_chip. It records the volume at the moment of
    // the call, which tells whether the hook runs before or after the write.
    chip_->set_catch_up([&] { volume_seen.push_back(chip_->channel(0).volume); });
    chip_->write(0, 0x41);
    EXPECT_TRUE(volume_seen.empty());
    chip_->write(1, 77);
    // Port 3 counts as a data port too and still uses the latched 0x41. The hook sees 77 here, the
    // value of the write before.
    chip_->write(3, 78);
    ASSERT_EQ(volume_seen.size(), 2u);
    EXPECT_EQ(volume_seen[0], 0) << "called before the write takes effect";
    EXPECT_EQ(volume_seen[1], 77);
}

TEST_F(Ymz770Test, IgnoredRegistersChangeNothing) {
    start_chip();
    // With a channel started, a stray write that stopped or restarted it would show in the saved
    // image.
    reg(0x43, 2);
    StateWriter baseline;
    chip_->serialize(baseline);
    // Byte 0 of the image is the address latch, which the writes themselves change.
    const auto same_but_latch = [&baseline](const StateWriter& w) {
        // Giving both ends to std::equal makes images of different length count as different.
        return std::equal(w.data().begin() + 1, w.data().end(), baseline.data().begin() + 1, baseline.data().end());
    };
    StateWriter after;
    for (int r = 0; r < 256; ++r) {
        const int seq_field = r & 15;
        // In each block of 16 from 0x80 upwards only fields 0 to 3 and 6 are left out of the test,
        // since those do have an effect.
        const bool ignored = (r >= 0x03 && r < 0x40) || (r >= 0x60 && r < 0x80) ||
                             (r >= 0x80 && (seq_field == 4 || seq_field == 5 || seq_field >= 7));
        if (!ignored) continue;
        reg(static_cast<uint8_t>(r), 0xFF);
        after.clear();
        chip_->serialize(after);
        ASSERT_TRUE(same_but_latch(after)) << "register 0x" << std::hex << r;
    }
}

struct DelayCase {
    uint8_t tempo;
    int wait;
};

TEST_F(Ymz770Test, WaitCommandDelaysByTempoTimes32Plus31) {
    // Tick 0 sets the volume, tick 1 waits, the next command comes after the wait.
    rom_.add_sequence(0, {{0x41, 1}, {0x0E, 0x55}, {0x41, 2}, {0x0F, 0}});
    start_chip();
    for (const DelayCase c : {DelayCase{0, 31}, DelayCase{2, 95}}) {
        // The second case begins while the first pass still has its end command ahead, so the
        // start must rewind a sequence that is playing. The volume going from 2 back to 1 shows
        // that it does.
        reg(0x80, 0);
        reg(0x82, 0);
        reg(0x83, c.tempo);
        reg(0x81, 2);
        // With tempo 0 this is 33 samples: one for the volume, one for the wait command and 31 of
        // waiting. The 34th runs the next command.
        run(2 + c.wait);
        EXPECT_EQ(chip_->channel(0).volume, 1) << "tempo " << int{c.tempo};
        run(1);
        EXPECT_EQ(chip_->channel(0).volume, 2) << "tempo " << int{c.tempo};
        EXPECT_EQ(chip_->sequencer(0).delay, 0u);
    }
}

TEST_F(Ymz770Test, LoopingSequenceStopsItsChannelsEveryPass) {
    // Channel 1 is started by the sequence; channel 2 plays on its own but is in the stop mask.
    rom_.add_sequence(3, {{0x47, 2}, {0x0F, 0}});
    start_chip();
    // Register 0x4B is the control of channel 2, as 0x43 + 4 * 2, and 0x47 in the sequence is that
    // of channel 1. The mask 0x06 has the bits of both.
    reg(0x4B, 2);
    reg(0x80, 3);
    reg(0x86, 0x06);
    reg(0x81, 3);  // start, loop
    // A pass takes two samples, one for each command. The end command stops the masked channels
    // and the loop begins again on the next sample, so channel 1 goes on and off in each pass,
    // while channel 2 stays off after the first.
    for (int pass = 0; pass < 3; ++pass) {
        run(1);
        EXPECT_TRUE(chip_->channel(1).playing) << "pass " << pass;
        run(1);
        EXPECT_FALSE(chip_->channel(1).playing) << "pass " << pass;
        EXPECT_FALSE(chip_->channel(2).playing) << "pass " << pass;
        EXPECT_TRUE(chip_->sequencer(0).playing);
    }
    reg(0x81, 0);  // stop the sequence: clears the channels in the mask again
    reg(0x4B, 2);
    reg(0x81, 0);  // no longer playing: the mask is left alone
    EXPECT_TRUE(chip_->channel(2).playing);
}

TEST_F(Ymz770Test, SequenceReadsWrapAroundTheRom) {
    // The sequence starts on the last byte: its register is the last ROM byte, its value the
    // first, and the next command is read from offset 1.
    start_chip();
    // The bytes are changed in place after set_rom, so this relies on the chip reading the ROM
    // where it lies. No phrase is played here, so overwriting the start of the ROM does not
    // matter.
    auto& rom = rom_.rom();
    rom.back() = 0x41;
    rom[0] = 99;
    rom[1] = 0x0F;
    rom_.set_sequence_address(0, static_cast<uint32_t>(rom.size() - 1));
    reg(0x81, 2);
    run(1);
    EXPECT_EQ(chip_->channel(0).volume, 99);
    run(1);
    EXPECT_FALSE(chip_->sequencer(0).playing);
}

TEST_F(Ymz770Test, MasterVolumeShiftAndClipApplyToTheSum) {
    start_chip();
    const auto reference = decode_passes(phrase_, 1);
    reg(0x01, 200);
    reg(0x02, 0x23);  // shift 3, clip mode 2
    // Eight equal channels at volume 255, master volume 200 and shift 3 multiply a sample by about
    // 199, so a decoded value near 144 is enough to reach the limit of 28672, which is 0.875 as a
    // float.
    for (int c = 0; c < 8; ++c) {
        reg(0x40 + 4 * c, 0);
        play(c, 255, 16, 2);
    }
    const Output o = run(1000);
    for (int i = 0; i < 1000; ++i) {
        int32_t acc0 = 0;
        int32_t acc1 = 0;
        for (int c = 0; c < 8; ++c) mix_channel(reference[i], 0x1000000, 255, 128, acc0, acc1);
        ASSERT_EQ(o.out1[i], static_cast<float>(master_output(acc1, 200, 3, 2)) / 32768.0f) << i;
        ASSERT_LE(o.out1[i], 0.875f);
        ASSERT_GE(o.out1[i], -0.875f);
    }
    // Without this the two bounds above could hold just because the signal was quiet.
    EXPECT_NE(std::find(o.out1.begin(), o.out1.end(), 0.875f), o.out1.end()) << "the clip was reached";
}

TEST(Ymz770Robustness, ArbitraryRomAndRegisterWritesStayInBounds) {
    // Sequences of random commands (none touching the device registers, which would mostly mute
    // the chip), phrases of random bits with frame headers planted often, and table entries
    // that point anywhere in the ROM and sometimes past its end: all reads must wrap or fail
    // cleanly while the chip keeps playing.
    constexpr uint32_t kSequences = 0x800;
    constexpr uint32_t kPhrases = 0xA00;
    // The fixed seed gives the same ROM and the same writes on each run, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    std::vector<uint8_t> rom(0x3000);
    for (uint32_t at = kSequences; at < kPhrases; at += 2) {
        // The register byte lies between 0x0E and 0xFF, which keeps the master registers out of
        // the sequences but leaves in the wait and end commands.
        rom[at] = static_cast<uint8_t>(0x0E + rng() % (256 - 0x0E));
        rom[at + 1] = static_cast<uint8_t>(rng());
    }
    for (uint32_t at = kPhrases; at < rom.size(); ++at) rom[at] = static_cast<uint8_t>(rng());
    for (uint32_t at = kPhrases; at + 1 < rom.size(); at += 16 + rng() % 200) {
        rom[at] = 0xFF;
        rom[at + 1] = static_cast<uint8_t>(0xF0 | (rng() % 2 ? 0xC : 0x4));
    }
    // A table entry takes four bytes, with the address in the last three, high byte first. The
    // phrase table starts at 0 and the sequence table at 0x400.
    const auto point = [&rom](uint32_t entry, uint32_t address) {
        rom[entry + 1] = static_cast<uint8_t>(address >> 16);
        rom[entry + 2] = static_cast<uint8_t>(address >> 8);
        rom[entry + 3] = static_cast<uint8_t>(address);
    };
    for (uint32_t n = 0; n < 256; ++n) {
        // About one phrase in ten gets any 24-bit address, and most of those lie far beyond the
        // 0x3000 bytes of the ROM. The rest point into the random phrase data.
        point(4 * n, rng() % 10 == 0 ? rng() & 0xFFFFFF : kPhrases + rng() % (rom.size() - kPhrases));
        // The offset is even, so a sequence starts on a register byte and not on the value after
        // it.
        point(0x400 + 4 * n, kSequences + 2 * (rng() % ((kPhrases - kSequences) / 2)));
    }

    auto chip = std::make_unique<Ymz770>();
    chip->set_rom(rom.data(), rom.size());
    chip->reset();
    chip->write(0, 0x01);
    chip->write(1, 128);
    std::vector<float> out0(128);
    std::vector<float> out1(128);
    int sounding = 0;
    for (int round = 0; round < 400; ++round) {
        // Mostly channel registers, where the starts and stops are.
        const uint32_t r = rng();
        // Three rounds in four write one of the 32 channel registers from 0x40, the others a
        // register from 0x80 up.
        chip->write(0, static_cast<uint8_t>(r % 4 ? 0x40 + r / 4 % 32 : 0x80 + r / 4 % 128));
        chip->write(1, static_cast<uint8_t>(rng()));
        chip->generate(128, out0.data(), out1.data());
        for (int i = 0; i < 128; ++i) {
            ASSERT_TRUE(std::isfinite(out0[i]) && std::isfinite(out1[i]));
            sounding += out0[i] != 0.0f || out1[i] != 0.0f;
        }
    }
    // 400 rounds of 128 samples give 51200. Requiring a good share of them to sound keeps the test
    // from passing on a chip that never started.
    EXPECT_GT(sounding, 5000) << "the writes made the chip play";
}

// ---- saved state ----

TEST_F(Ymz770Test, RestoredStateReproducesTheFollowingSamplesBitForBit) {
    rom_.add_sequence(0, {{0x4B, 3}, {0x0E, 0}, {0x49, 90}, {0x0E, 1}, {0x0F, 0}});
    start_chip();
    play(0, 120, 5, 3);
    reg(0x48, 1);
    reg(0x4A, 11);
    reg(0x82, 0);
    reg(0x83, 1);
    reg(0x86, 4);
    reg(0x81, 3);
    // Stops in the middle of everything. A pass of the sequence takes 131 samples at tempo 1, so
    // 3000 is 22 passes and 118 samples, inside the second wait, and channel 0 is 376 samples into
    // its second play.
    run(3000);

    StateWriter saved;
    chip_->serialize(saved);
    ASSERT_EQ(saved.size(), Ymz770::kStateSize);
    const Output expected_out = run(6000);

    auto other = std::make_unique<Ymz770>();
    other->set_rom(rom_.rom().data(), rom_.rom().size());
    other->reset();
    StateReader reader(saved.data().data(), saved.size());
    other->serialize(reader);
    ASSERT_FALSE(reader.error());
    // The reader must be used up exactly, or saving and loading would disagree about the layout.
    EXPECT_EQ(reader.remaining(), 0u);
    StateWriter resaved;
    other->serialize(resaved);
    // Saved again before any sample is made, since generate would change the state. Equal bytes
    // show that loading altered nothing.
    EXPECT_EQ(resaved.data(), saved.data());

    Output replay{std::vector<float>(6000), std::vector<float>(6000)};
    other->generate(6000, replay.out0.data(), replay.out1.data());
    for (int i = 0; i < 6000; ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(replay.out0[i]), std::bit_cast<uint32_t>(expected_out.out0[i])) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(replay.out1[i]), std::bit_cast<uint32_t>(expected_out.out1[i])) << i;
    }
}

TEST_F(Ymz770Test, CutStateZeroesTheCutChunkAndLaterOnesAndFlagsIt) {
    start_chip();
    play(0, 128, 8, 3);
    run(100);
    StateWriter saved;
    chip_->serialize(saved);
    // Cut inside channel 0's buffer chunk: the device chunk and channel 0's fields still load.
    std::vector<uint8_t> cut(saved.data().begin(), saved.data().begin() + 7 + 24 + 100);
    StateReader reader(cut.data(), cut.size());
    auto other = std::make_unique<Ymz770>();
    other->set_rom(rom_.rom().data(), rom_.rom().size());
    other->serialize(reader);
    EXPECT_TRUE(reader.error());
    EXPECT_EQ(other->channel(0).volume, 128);
    EXPECT_TRUE(other->channel(0).playing);
    // The saved channel still had 1052 samples of its first frame to play, so zero here means that
    // nothing of the incomplete chunk was kept.
    EXPECT_EQ(other->channel(0).remaining, 0u);
    EXPECT_EQ(other->channel(0).bit_position, 0u);
}

struct DamageCase {
    const char* name;
    size_t offset;  // within channel 0's records
    uint8_t value;
};

TEST_F(Ymz770Test, DamagedStateIsFlaggedAndMadeHarmless) {
    // These offsets count from the start of the whole image: 7 bytes for the device, 24 for the
    // fields of channel 0, 8208 for its buffer, then its decoder.
    constexpr size_t kFields = 7;
    constexpr size_t kBuffer = kFields + 24;
    constexpr size_t kDecoder = kBuffer + 8208;
    const DamageCase cases[] = {
        {"read index past the buffer", kBuffer + 8192 + 4 + 1, 0x10},
        {"remaining past the buffer", kBuffer + 8192 + 1, 0x20},
        {"gain other than off or on", kFields + 4, 0x7F},
        {"history position off its grid", kDecoder + 16384, 3},
        {"history value not a number", kDecoder + 7, 0x7F},
    };
    start_chip();
    play(0, 255, 16, 3);
    run(10);
    StateWriter saved;
    chip_->serialize(saved);
    for (const auto& c : cases) {
        // A fresh copy for each case, so that only one thing is damaged at a time.
        auto bytes = saved.data();
        bytes[c.offset] = c.value;
        // The value is stored low byte first, so 0x7F and 0xF8 are its top two bytes: all exponent
        // bits set and a fraction that is not zero. The 0x7F alone could leave a large but finite
        // number.
        if (c.offset == kDecoder + 7) bytes[c.offset - 1] = 0xF8;  // with this byte: NaN
        StateReader reader(bytes.data(), bytes.size());
        chip_->serialize(reader);
        EXPECT_TRUE(reader.error()) << c.name;
        // 2000 samples go beyond one frame of 1152, so the chip has to decode again from the
        // repaired state, not just empty its buffer.
        Output o = run(2000);  // must stay within bounds and free of undefined arithmetic
        for (float s : o.out1) ASSERT_TRUE(std::isfinite(s)) << c.name;
    }
}

}  // namespace
}  // namespace vx4k
