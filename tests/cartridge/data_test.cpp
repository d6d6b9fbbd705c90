// The cartridge's packed data parses and plays on the devices that will read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "board/titles.h"
#include "sound/mpeg_audio.h"
#include "sound/ymz770.h"
#include "tests/cartridge/cartridge.h"

namespace vx4k {

namespace {

namespace cart = vx4k::cartridge;

uint32_t big16(const std::vector<uint8_t>& bytes, size_t at) { return uint32_t{bytes[at]} << 8 | bytes[at + 1]; }

TEST(CartridgeData, NandHeaderNamesSpritePagesThatHoldOpaqueAndTransparentPixels) {
  const std::vector<uint8_t> nand = cart::nand_image();
  ASSERT_EQ(nand.size() % CART_NAND_PAGE_SIZE, 0u);
  EXPECT_EQ(std::string(nand.begin(), nand.begin() + 8), CART_NAND_MAGIC);
  ASSERT_EQ(big16(nand, 10), static_cast<uint32_t>(CART_SPRITE_COUNT));
  uint32_t next_page = 1;
  for (int s = 0; s < CART_SPRITE_COUNT; ++s) {
    const size_t entry = CART_HEADER_SPRITES_AT + CART_HEADER_SPRITE_BYTES * s;
    const uint32_t page = big16(nand, entry), w = big16(nand, entry + 2), h = big16(nand, entry + 4);
    EXPECT_EQ(page, next_page) << "sprite " << s;
    EXPECT_EQ(big16(nand, entry + 6), CART_SHEET_X + 128u * s);
    next_page += (2 * w * h + CART_NAND_PAGE_DATA - 1) / CART_NAND_PAGE_DATA;
    ASSERT_LE(next_page * CART_NAND_PAGE_SIZE, nand.size());
    // Spare areas stay erased: the program reads only page data.
    EXPECT_EQ(nand[page * CART_NAND_PAGE_SIZE + CART_NAND_PAGE_DATA], 0xFF);
  }
  // Ship 1: transparent in its corner, opaque red at its centre line.
  const uint32_t ship1 = big16(nand, CART_HEADER_SPRITES_AT + CART_HEADER_SPRITE_BYTES) * CART_NAND_PAGE_SIZE;
  EXPECT_EQ(big16(nand, ship1), 0u);
  EXPECT_EQ(big16(nand, ship1 + 2 * (16 * 32 + 20)) & 0x8000u, 0x8000u);
  // The path stays on screen with room for a 32-pixel sprite.
  for (uint32_t k = 0; k < CART_PATH_LENGTH; ++k) {
    EXPECT_LE(nand[CART_HEADER_PATH_AT + 2 * k], 320 - 32);
    EXPECT_LE(nand[CART_HEADER_PATH_AT + 2 * k + 1], 240 - 32);
  }
}

// The sound ROM as the chip sees it: the packed data, then erased flash.
std::vector<uint8_t> sound_region() {
  std::vector<uint8_t> rom(kSoundRegionSize, 0xFF);
  const std::vector<uint8_t> image = cart::sound_image();
  std::copy(image.begin(), image.end(), rom.begin());
  return rom;
}

uint32_t table_address(const std::vector<uint8_t>& rom, uint32_t at) {
  return uint32_t{rom[at + 1]} << 16 | uint32_t{rom[at + 2]} << 8 | rom[at + 3];
}

TEST(CartridgeData, EveryPhraseDecodesToItsLengthAndEndsOnAShortFrame) {
  const std::vector<uint8_t> rom = sound_region();
  constexpr std::array<int, CART_PHRASE_COUNT> kMilliseconds = {600, 120, 200, 200};
  for (int n = 0; n < CART_PHRASE_COUNT; ++n) {
    vx4k::mpeg_audio decoder(rom.data());
    uint32_t pos = 8 * table_address(rom, 4 * n);
    std::array<int16_t, vx4k::mpeg_audio::kMaxOutputSamples> out{};
    vx4k::mpeg_audio::Frame frame;
    int total = 0, peak = 0;
    do {
      ASSERT_TRUE(decoder.decode_frame(pos, static_cast<uint32_t>(rom.size() * 8), out, frame)) << "phrase " << n;
      EXPECT_EQ(frame.channels, 1);
      EXPECT_EQ(frame.sample_rate, 16000);
      total += frame.samples_per_channel;
      for (int i = 0; i < frame.samples_per_channel; ++i) peak = std::max(peak, std::abs(int{out[i]}));
    } while (frame.samples_per_channel == vx4k::mpeg_audio::kMaxSamplesPerChannel);
    EXPECT_EQ(frame.samples_per_channel, 1120) << "phrase " << n;
    // The encoder adds its delay and rounds up to whole frames.
    EXPECT_GE(total, 16 * kMilliseconds[n]) << "phrase " << n;
    EXPECT_LE(total, 16 * kMilliseconds[n] + 3 * 1152) << "phrase " << n;
    EXPECT_GT(peak, 4000) << "phrase " << n;
  }
}

TEST(CartridgeData, BassSequenceKeepsChannel3PlayingOnTheChip) {
  const std::vector<uint8_t> rom = sound_region();
  vx4k::Ymz770 chip;
  chip.set_rom(rom.data(), rom.size());
  chip.reset();
  auto reg = [&](uint8_t r, uint8_t v) {
    chip.write(0, r);
    chip.write(1, v);
  };
  // What the program writes at boot for the sequence.
  reg(0x00, 0);
  reg(0x01, 0x80);
  reg(0x02, 0x10);
  reg(0x80, CART_SEQUENCE_BASS);
  reg(0x82, CART_SEQUENCE_TEMPO >> 8);
  reg(0x83, CART_SEQUENCE_TEMPO & 0xFF);
  reg(0x86, 1 << 3);
  reg(0x81, 3);
  constexpr int kNote = CART_SEQUENCE_TEMPO * 32 + 31;
  std::vector<float> out0(16000 * 3), out1(out0.size());
  chip.generate(static_cast<int>(out0.size()), out0.data(), out1.data());
  // Every note window of the three seconds carries sound (the sequence loops).
  for (size_t start = 0; start + kNote <= out1.size(); start += kNote) {
    float peak = 0;
    for (size_t i = start; i < start + kNote; ++i) peak = std::max(peak, std::fabs(out1[i]));
    EXPECT_GT(peak, 0.05f) << "note window at sample " << start;
  }
  EXPECT_TRUE(chip.sequencer(0).playing);
  const int phrase = chip.channel(3).phrase;
  EXPECT_TRUE(phrase == CART_PHRASE_BASS_A || phrase == CART_PHRASE_BASS_B) << phrase;
}

}  // namespace

}  // namespace vx4k
