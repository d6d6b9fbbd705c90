#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/little_endian.h"
#include "board/board.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"
#include "tests/support/scanned_state.h"

namespace fs = std::filesystem;

namespace vx4k {
namespace {

constexpr int kOrvale2 = 0;
constexpr uint32_t kP1Right = 0x8, kP1ButtonA = 0x10, kP1ButtonB = 0x20, kCoin1 = 0x10000;

fs::path cartridge_set(int title) {
  return synthetic::cached_folder(title, cartridge::region_images(title), "cartridge");
}

uint32_t crc_of(const void* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
uint32_t picture_hash(const Board& board) { return crc_of(board.frame().data(), board.frame().size() * 4); }
uint32_t audio_hash(const Board& board) { return crc_of(board.frame_audio().data(), board.frame_audio().size() * 4); }

uint32_t status(Board& board, int index) { return cartridge::status_word(board.bus().main_ram().data(), index); }

std::unique_ptr<Board> powered_board(int title = kOrvale2, bool translated = false) {
  auto board = std::make_unique<Board>();
  board->translator_switched_on = translated;
  std::string error;
  EXPECT_TRUE(board->load_set(title, cartridge_set(title).string(), error)) << error;
  board->power_on(nullptr, 0, nullptr, 0);
  return board;
}

void run(Board& board, int frames, uint32_t inputs = 0) {
  for (int i = 0; i < frames; ++i) {
    board.bus().set_inputs(inputs);
    board.run_frame();
  }
}

struct FrameHashes {
  uint32_t picture, audio;
  bool operator==(const FrameHashes&) const = default;
};

FrameHashes step(Board& board, uint32_t inputs) {
  board.bus().set_inputs(inputs);
  board.run_frame();
  return {picture_hash(board), audio_hash(board)};
}

// A fixed pattern of inputs: ship 1 wanders, a save at frame 150, coins now and then.
uint32_t scripted_inputs(int frame) {
  uint32_t bits = (frame / 40) % 2 ? 0x8 : 0x1;
  if (frame >= 150 && frame < 153) bits |= kP1ButtonA;
  if (frame % 90 == 45) bits |= kCoin1;
  return bits;
}

TEST(Machine, CartridgeStatusSoundAndTiming) {
  auto board = powered_board();
  size_t samples = 0;
  float loudest = 0;
  for (int frame = 1; frame <= 120; ++frame) {
    board->run_frame();
    EXPECT_EQ(board->frame_count(), static_cast<uint64_t>(frame));
    samples += board->frame_audio().size();
    for (float s : board->frame_audio()) loudest = std::max(loudest, std::abs(s));
  }
  EXPECT_EQ(status(*board, CART_ST_MAGIC), CART_STATUS_MAGIC);
  EXPECT_EQ(status(*board, CART_ST_STAGE), CART_STAGE_RUNNING);
  EXPECT_EQ(status(*board, CART_ST_FAULT), 0u);
  EXPECT_EQ(status(*board, CART_ST_NAND_ID), 0xECF10015u);
  // 120 frames of 1/60.024 s: the 20 ms sound tick delivered every sample due by then.
  EXPECT_NEAR(static_cast<double>(samples), 120 * 16000 / 60.024, 320);
  EXPECT_GT(loudest, 0.01f);
  EXPECT_NEAR(status(*board, CART_ST_TIMER_TICKS), status(*board, CART_ST_VBLANKS) * 1000 / 60.024, 20);

  // Its picture and sound, frame by frame, are the golden case tests/golden/cartridge-orvale2-120.

  // The same run again gives the same sound.
  auto again = powered_board();
  uint32_t first = 0, second = 0;
  board = powered_board();
  for (int i = 0; i < 60; ++i) {
    board->run_frame();
    again->run_frame();
    first = crc32(first, reinterpret_cast<const Bytef*>(board->frame_audio().data()), board->frame_audio().size() * 4);
    second = crc32(second, reinterpret_cast<const Bytef*>(again->frame_audio().data()), again->frame_audio().size() * 4);
  }
  EXPECT_EQ(first, second);
}

// The speaker is wired to the sound chip's second output only. The cartridge plays button B's blip
// all on the first output and the coin's blip in the middle: only the coin is heard.
TEST(Machine, OnlyTheChipsSecondOutputReachesTheSpeaker) {
  struct Row {
    const char* what;
    uint32_t input;
    bool heard;
  };
  const Row rows[] = {{"button B, first output", kP1ButtonB, false}, {"coin, both outputs", kCoin1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto quiet = powered_board();
    auto pressed = powered_board();
    run(*quiet, 20);
    run(*pressed, 20);
    uint32_t heard_quiet = 0, heard_pressed = 0;
    for (int frame = 0; frame < 30; ++frame) {
      step(*quiet, 0);
      step(*pressed, frame < 2 ? row.input : 0);
      if (frame == 1) {
        EXPECT_NE(status(*pressed, CART_ST_INPUTS), status(*quiet, CART_ST_INPUTS)) << "the press was read";
      }
      heard_quiet = crc32(heard_quiet, reinterpret_cast<const Bytef*>(quiet->frame_audio().data()),
                          static_cast<uInt>(quiet->frame_audio().size() * 4));
      heard_pressed = crc32(heard_pressed, reinterpret_cast<const Bytef*>(pressed->frame_audio().data()),
                            static_cast<uInt>(pressed->frame_audio().size() * 4));
    }
    EXPECT_EQ(row.heard, heard_quiet != heard_pressed);
  }
}

TEST(Machine, InputsMoveTheShipAndButtonASavesToNvram) {
  auto board = powered_board();
  run(*board, 20);
  const uint32_t x = status(*board, CART_ST_P1_X);
  run(*board, 10, kP1Right);
  run(*board, 2);
  EXPECT_GT(status(*board, CART_ST_P1_X), x + 10);

  run(*board, 2, kP1ButtonA);
  run(*board, 10);
  EXPECT_EQ(status(*board, CART_ST_SAVE_COUNT), 1u);
  EXPECT_EQ(status(*board, CART_ST_LAST_SAVE_OK), 1u);
  auto eeprom = board->eeprom();
  EXPECT_EQ(eeprom[2 * CART_EEPROM_MAGIC_WORD] | eeprom[2 * CART_EEPROM_MAGIC_WORD + 1] << 8, 0xCA7E);
  std::vector<uint8_t> changes = board->nand_changes();
  ASSERT_EQ(changes.size(), 4u + 4 + NandFlash::kBlockBytes);
  EXPECT_EQ(changes[0], 1);
  EXPECT_EQ(changes[4] | changes[5] << 8, static_cast<int>(CART_SAVE_BLOCK));
  std::vector<uint8_t> page = cartridge::save_page(1);
  EXPECT_EQ(std::memcmp(changes.data() + 8, page.data(), page.size()), 0);

  // A power-on with what was saved finds both saves and goes on counting.
  board->power_on(eeprom.data(), eeprom.size(), changes.data(), changes.size());
  run(*board, 20);
  EXPECT_EQ(status(*board, CART_ST_EEPROM_FOUND), 1u);
  EXPECT_EQ(status(*board, CART_ST_NAND_FOUND), 1u);
  EXPECT_EQ(status(*board, CART_ST_SAVE_COUNT), 1u);
}

TEST(Machine, StateSavedMidwayReplaysIdentically) {
  auto board = powered_board();
  std::vector<uint8_t> at_100;
  std::vector<FrameHashes> first;
  for (int frame = 1; frame <= 300; ++frame) {
    FrameHashes h = step(*board, scripted_inputs(frame));
    if (frame == 100) at_100 = board->save_blob(Board::BlobMode::kFull);
    if (frame > 100) first.push_back(h);
  }
  ASSERT_TRUE(board->load_state(at_100.data(), at_100.size()));
  EXPECT_EQ(board->save_blob(Board::BlobMode::kFull), at_100);
  for (int frame = 101; frame <= 300; ++frame) {
    ASSERT_EQ(step(*board, scripted_inputs(frame)), first[static_cast<size_t>(frame - 101)]) << "frame " << frame;
  }

  // A fresh board of the same set takes the state too.
  auto other = powered_board();
  ASSERT_TRUE(other->load_state(at_100.data(), at_100.size()));
  EXPECT_EQ(step(*other, scripted_inputs(101)), first[0]);
}

// Full saves find the used video tiles and auxiliary pages from what was written instead of
// reading all of both memories. Over play, writes to auxiliary RAM (zeros too), power-ons and
// loads, each blob must still hold exactly what a scan of both memories finds.
TEST(Machine, FullStatesHoldExactlyWhatAScanOfVideoAndAuxiliaryRamFinds) {
  constexpr size_t kTail = 16 + 28 + 32;  // latches, audio, frame times
  auto board = powered_board();
  auto aux_write = [&](uint32_t page, uint32_t offset, uint32_t value) {
    board->bus().write32(BoardBus::kAuxBase + page * 0x10000 + offset, value);
  };
  std::vector<uint8_t> kept;
  auto check = [&](const char* after) {
    board->blitter().wait_idle();
    const std::vector<uint8_t> blob = board->save_blob(Board::BlobMode::kFull);
    const std::vector<uint8_t> aux = test::scanned_aux_section(board->bus().aux_ram());
    ASSERT_GE(blob.size(), aux.size() + kTail) << after;
    const auto aux_at = blob.end() - static_cast<std::ptrdiff_t>(kTail + aux.size());
    EXPECT_TRUE(std::equal(aux.begin(), aux.end(), aux_at)) << "auxiliary RAM after " << after;
    // A rewind blob is the full one without video and main RAM: where the two part is where
    // the video section starts.
    const size_t video_at = board->save_blob(Board::BlobMode::kRewind).size() - kTail - aux.size();
    const std::vector<uint8_t> video = test::scanned_video_section(board->blitter().video_ram());
    ASSERT_GE(blob.size(), video_at + video.size()) << after;
    EXPECT_TRUE(std::equal(video.begin(), video.end(), blob.begin() + static_cast<std::ptrdiff_t>(video_at)))
        << "video RAM after " << after;
    EXPECT_EQ(board->save_blob(Board::BlobMode::kFull), blob) << "saved again after " << after;
  };
  run(*board, 40, kP1Right);
  aux_write(0, 0x20, 0x12345678);
  aux_write(200, 0xFFFC, 1);
  aux_write(255, 0, 0xFFFFFFFF);
  check("play and auxiliary writes");
  kept = board->save_blob(Board::BlobMode::kFull);
  aux_write(200, 0xFFFC, 0);
  run(*board, 30);
  check("a page written back to zero");
  board->power_on(nullptr, 0, nullptr, 0);
  check("power-on");
  ASSERT_TRUE(board->load_state(kept.data(), kept.size()));
  check("a load");
  const std::vector<uint8_t> after_load = board->save_blob(Board::BlobMode::kFull);
  EXPECT_EQ(after_load, kept);
  aux_write(7, 8, 9);
  run(*board, 20, kP1ButtonB);
  check("play after the load");
  ASSERT_TRUE(board->load_state(kept.data(), kept.size()));
  check("a load over later play");
  EXPECT_EQ(board->save_blob(Board::BlobMode::kFull), kept);
}

// A load changes video RAM and main RAM only once the whole blob proved good: damage in either
// compressed stream, or after both, must leave them (and all else) as they were.
TEST(Machine, DamagedOrForeignBlobsFailAndChangeNothing) {
  constexpr size_t kTail = 16 + 28 + 32;  // latches, audio, frame times
  auto board = powered_board();
  run(*board, 30);
  const std::vector<uint8_t> good = board->save_blob(Board::BlobMode::kFull);
  const size_t aux_size = test::scanned_aux_section(board->bus().aux_ram()).size();
  const size_t video_data_at = board->save_blob(Board::BlobMode::kRewind).size() - kTail - aux_size + kTileCount / 8 + 16;
  const auto video_data_size = static_cast<size_t>(load_le64(good.data() + video_data_at - 8));
  const size_t ram_data_at = video_data_at + video_data_size + 4;
  const size_t ram_data_size = load_le32(good.data() + ram_data_at - 4);
  ASSERT_GT(video_data_size, 64u);
  ASSERT_EQ(ram_data_at + ram_data_size + aux_size + kTail, good.size());
  run(*board, 5);
  const std::vector<uint8_t> before = board->save_blob(Board::BlobMode::kFull);

  auto garbled = [&](size_t at) {
    std::vector<uint8_t> blob = good;
    for (size_t i = at; i < at + 16; ++i) blob[i] ^= 0x5A;
    return blob;
  };
  const std::vector<uint8_t> cut(good.begin(), good.end() - 1);
  std::vector<uint8_t> extended = good;
  extended.push_back(0);
  std::vector<uint8_t> other_tag = good;
  other_tag[8] ^= 1;
  const std::vector<uint8_t> video_damaged = garbled(video_data_at + video_data_size / 2);
  const std::vector<uint8_t> ram_damaged = garbled(ram_data_at + ram_data_size / 2);
  const std::vector<uint8_t>* const damaged[] = {&cut, &extended, &other_tag, &video_damaged, &ram_damaged};
  for (const std::vector<uint8_t>* blob : damaged) {
    EXPECT_FALSE(board->load_state(blob->data(), blob->size()));
    EXPECT_EQ(board->save_blob(Board::BlobMode::kFull), before);
  }
  EXPECT_FALSE(board->check_header(other_tag.data(), other_tag.size()));
  EXPECT_FALSE(board->check_header(good.data(), 19));

  // Another title, and the same title from a set with another fingerprint.
  auto kovix = powered_board(1);
  EXPECT_FALSE(kovix->check_header(good.data(), good.size()));
  std::vector<uint8_t> other_fingerprint = good;
  other_fingerprint[16] ^= 0x80;
  EXPECT_FALSE(board->check_header(other_fingerprint.data(), other_fingerprint.size()));
  EXPECT_TRUE(board->check_header(good.data(), good.size()));
}

TEST(Machine, RewindWalksBackThroughTheCapturedMoments) {
  auto board = powered_board();
  run(*board, 12);
  std::vector<std::vector<uint8_t>> snapshots;
  std::vector<uint32_t> pictures;
  std::vector<std::vector<uint8_t>> blobs;
  for (int frame = 1; frame <= 200; ++frame) {
    step(*board, scripted_inputs(frame));
    if (frame % 4 != 0) continue;
    snapshots.push_back(board->capture_rewind());
    ASSERT_FALSE(snapshots.back().empty());
    pictures.push_back(picture_hash(*board));
    if (frame % 40 == 0) blobs.push_back(board->save_blob(Board::BlobMode::kRewind));
  }
  // A second capture without a frame in between carries no memory changes: it is small.
  std::vector<uint8_t> again = board->capture_rewind();
  EXPECT_LT(again.size(), snapshots.back().size() / 2);
  ASSERT_TRUE(board->restore_rewind(again.data(), again.size(), true));

  for (size_t i = snapshots.size(); i-- > 0;) {
    ASSERT_TRUE(board->restore_rewind(snapshots[i].data(), snapshots[i].size(), true)) << i;
    ASSERT_EQ(picture_hash(*board), pictures[i]) << "snapshot " << i;
    if ((i + 1) % 10 == 0) {
      EXPECT_EQ(board->save_blob(Board::BlobMode::kRewind), blobs[(i + 1) / 10 - 1]);
    }
  }
  board->reset_rewind();
  EXPECT_FALSE(board->restore_rewind(snapshots[0].data(), snapshots[0].size(), true));
}

// The cartridge waits for each vblank in its loop at the title's idle pc, polling the idle word:
// the board's hook puts the processor to sleep there, on the interpreter and in translated code
// alike. Each sleep is 10 microseconds (1,024 cycles) the host does not run through: the
// cartridge sleeps through most of every frame, and the interpreter steps through at most the
// cycles left awake instead of polling through all of them.
TEST(Machine, IdleLoopSleepsWhileTheCartridgeWaitsForVblank) {
  constexpr int kFrames = 120;
  constexpr uint64_t kCyclesPerSpin = 1024;
  const uint64_t cycles = static_cast<uint64_t>(kFrames * 102'400'000.0 / 60.024);
  uint64_t spins[2] = {};
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "interpreter");
    auto board = powered_board(kOrvale2, translated);
    ASSERT_EQ(board->native_hook_installed(), translated) << board->translator_failure;
    EXPECT_EQ(board->bus().idle_spins(), 0u);
    run(*board, kFrames);
    spins[translated] = board->bus().idle_spins();
    const uint64_t slept = spins[translated] * kCyclesPerSpin;
    EXPECT_LE(slept, cycles);
    EXPECT_GT(slept, cycles / 2);
    if (!translated) {
      EXPECT_LE(board->cpu().interp_steps(), cycles - slept);
    }
  }
  // Both ran the same machine, so they slept alike.
  EXPECT_EQ(spins[0], spins[1]);
}

// A sleep cuts the rest of the running slice off. Those cycles are never run, so they count as
// neither native nor interpreted: what both count is the time awake, the cycles the scheduler
// gave the processor less those of the sleeps, and the native share the status line shows is a
// share of that. A sleep lasts 1,024 cycles from the start of the polling read, whose own cycle
// is run, and the slices it is spread over round down: 1,022 to 1,024 asleep per sleep.
TEST(Machine, NativeShareCountsOnlyTheCyclesRun) {
  constexpr uint64_t kCyclesPerSpin = 1024;
  uint64_t awake[2] = {};
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "interpreter");
    auto board = powered_board(kOrvale2, translated);
    run(*board, 120);
    const Sh3Cpu& cpu = board->cpu();
    awake[translated] = cpu.native_cycles() + cpu.interp_cycles();
    const uint64_t spins = board->bus().idle_spins();
    const uint64_t asleep = board->scheduler().cpu().total_cycles - awake[translated];
    EXPECT_GE(asleep, spins * (kCyclesPerSpin - 2));
    EXPECT_LE(asleep, spins * kCyclesPerSpin);
    EXPECT_EQ(translated, cpu.native_cycles() > 0);
  }
  EXPECT_EQ(awake[0], awake[1]);
}

// Feeds the blitter's configuration port `bits` bits of `bytes` (repeated), one per rising clock edge.
void feed_config(ep1c12_device& blitter, const std::vector<uint8_t>& bytes, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) {
    const uint8_t data = (bytes[i / 8 % bytes.size()] >> (i % 8)) & 1 ? 0x20 : 0;
    blitter.config_write(uint8_t(0x08 | data));
    blitter.config_write(uint8_t(0x18 | data));
  }
}

// A reset or restart on the same board starts the blitter as new: the next game sees no picture,
// display origin, dirty map, clip or half-received configuration of the one before.
TEST(Machine, PowerOnStartsTheBlitterAfresh) {
  auto board = powered_board();
  run(*board, 30);
  ep1c12_device& blitter = board->blitter();
  blitter.wait_idle();
  const uint32_t* vram = blitter.video_ram();
  ASSERT_TRUE(std::any_of(vram, vram + kVramPixels, [](uint32_t p) { return p != 0; }));
  blitter.reg_write(0x14, 4000, 0xFFFFFFFF);
  blitter.reg_write(0x18, 2000, 0xFFFFFFFF);
  blitter.reg_write(0x40, 700, 0xFFFFFFFF);
  blitter.reg_write(0x44, 900, 0xFFFFFFFF);
  blitter.reg_write(0x08, 0x123456, 0xFFFFFFFF);
  blitter.reg_write(0x04, 1, 0xFFFFFFFF);  // a list run under the moved clip
  // The old program is cut off half way through its configuration stream.
  feed_config(blitter, {0xFF}, kConfigBits / 2);

  board->power_on(nullptr, 0, nullptr, 0);
  blitter.wait_idle();
  vram = blitter.video_ram();
  EXPECT_TRUE(std::all_of(vram, vram + kVramPixels, [](uint32_t p) { return p == 0; }));
  const uint8_t* dirty = blitter.dirty_tile_map();
  EXPECT_TRUE(std::all_of(dirty, dirty + kTileCount, [](uint8_t d) { return d == 0; }));
  EXPECT_EQ(blitter.current_clip(), kFullClip);
  EXPECT_EQ(blitter.fpga_config_revision(), -1);
  // The display origin is back at the corner of video RAM.
  blitter.video_ram()[5 * kVramWidth + 7] = 0x00F8F8F8;
  std::vector<uint32_t> frame(320 * 240);
  capture_frame(blitter, frame.data());
  EXPECT_EQ(frame[5 * 320 + 7], 0x00F8F8F8u);

  // The new program's whole stream, and nothing of the old one, picks the revision.
  std::vector<uint8_t> stream(kConfigBytes, 0);
  stream[0] = uint8_t(-7);
  feed_config(blitter, stream, kConfigBits);
  EXPECT_EQ(blitter.fpga_config_revision(), 2);
}

// Powers the board on again with its own NVRAM, as loading the NVRAM file after the set and a
// restart do; the translator keeps its modules across it.
void restart(Board& board) {
  const auto eeprom = board.eeprom();
  const std::vector<uint8_t> changes = board.nand_changes();
  board.power_on(eeprom.data(), eeprom.size(), changes.data(), changes.size());
}

// The clock comes from the host at power-on: start both from one moment.
void same_moment(Board& interpreted, Board& translated) {
  const std::vector<uint8_t> start = interpreted.save_blob(Board::BlobMode::kFull);
  ASSERT_TRUE(translated.load_state(start.data(), start.size()));
}

TEST(Machine, TranslatedBoardRunsInLockstepWithTheInterpreter) {
  auto interpreted = powered_board(kOrvale2, false);
  auto translated = powered_board(kOrvale2, true);
  for (Board* board : {interpreted.get(), translated.get()}) restart(*board);
  ASSERT_TRUE(translated->native_hook_installed()) << translated->translator_failure;
  same_moment(*interpreted, *translated);
  std::vector<uint8_t> midway;
  std::vector<std::vector<uint8_t>> snapshots[2];
  for (int frame = 1; frame <= 600; ++frame) {
    const uint32_t inputs = scripted_inputs(frame);
    ASSERT_EQ(step(*interpreted, inputs), step(*translated, inputs)) << "frame " << frame;
    if (frame % 50 == 0) {
      auto a = interpreted->save_blob(Board::BlobMode::kFull), b = translated->save_blob(Board::BlobMode::kFull);
      size_t first = 0;
      while (first < std::min(a.size(), b.size()) && a[first] == b[first]) ++first;
      ASSERT_EQ(a.size(), b.size());
      ASSERT_EQ(first, a.size()) << "frame " << frame << " differs at " << first;
    }
    if (frame == 250) {
      for (Board* board : {interpreted.get(), translated.get()}) restart(*board);
      ASSERT_TRUE(translated->native_hook_installed()) << translated->translator_failure;
      same_moment(*interpreted, *translated);
    }
    if (frame == 300) midway = translated->save_blob(Board::BlobMode::kFull);
    if (frame == 400) {
      ASSERT_TRUE(interpreted->load_state(midway.data(), midway.size()));
      ASSERT_TRUE(translated->load_state(midway.data(), midway.size()));
    }
    // Rewind: snapshots every 4th frame from 450, then three steps back at 500 on both boards.
    if (frame >= 450 && frame <= 500 && frame % 4 == 0) {
      snapshots[0].push_back(interpreted->capture_rewind());
      snapshots[1].push_back(translated->capture_rewind());
    }
    if (frame == 500) {
      for (int back = 0; back < 3; ++back) {
        ASSERT_TRUE(interpreted->restore_rewind(snapshots[0].back().data(), snapshots[0].back().size(), true));
        ASSERT_TRUE(translated->restore_rewind(snapshots[1].back().data(), snapshots[1].back().size(), true));
        snapshots[0].pop_back();
        snapshots[1].pop_back();
      }
    }
  }
  EXPECT_GT(translated->cpu().native_cycles(), translated->cpu().interp_cycles());
  EXPECT_TRUE(translated->translator_failure.empty());
}

}  // namespace
}  // namespace vx4k
