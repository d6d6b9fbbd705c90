/*
 * Checks save-state containers, PNG output, rewind history and input movies by feeding them
 * hand-built bytes or a fake machine and comparing exact results. The container and rewind tests
 * share one global FakeMachine, which the adapter callbacks read and write, so each of them resets
 * it before use. Container tests write a good file, damage chosen bytes, repair the checksum and
 * compare the message the reader gives. PNG pictures travel through a file to an external decoder,
 * while the movie tests need only names and byte vectors.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "persist/movie.h"
#include "persist/png.h"
#include "persist/rewind_history.h"
#include "persist/state_container.h"
#include "synthetic_set.h"

namespace vx4k {

namespace {

// A tiny machine behind the adapter callbacks: its state is a byte vector.
struct FakeMachine {
  std::vector<uint8_t> state;
  uint32_t fingerprint = 0x12345678;
  bool refuse_check = false;
  int rewind_resets = 0;
  int restores = 0;
  std::vector<size_t> restored_sizes;
};
// Global because the adapter callbacks are lambdas without captures and can reach the machine in
// no other way. A test that changes it affects the next one unless that test assigns a fresh value
// first.
FakeMachine machine;

// The buffer comes from malloc, so whoever takes it must release it with free. An empty state
// still allocates one byte, because malloc(0) may return null and a null state counts as a failed
// save.
void* copy_to_heap(const std::vector<uint8_t>& bytes, size_t* size) {
  void* p = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  *size = bytes.size();
  return p;
}

// The id and size vary so that tests can build files of a foreign game or with small thumbnails.
// No rewind callbacks are set here; a test that wants them adds its own.
Adapter fake_adapter(const char* id, int width, int height) {
  Adapter a{};
  a.id = id;
  a.title = "Fake";
  a.core_version = "0.1.0";
  a.width = width;
  a.height = height;
  a.save_state = [](size_t* size) { return copy_to_heap(machine.state, size); };
  a.load_state = [](const void* data, size_t size, char*, size_t) {
    auto p = static_cast<const uint8_t*>(data);
    machine.state.assign(p, p + size);
    ++machine.restores;
    return 1;
  };
  // Accepts every state until a test sets refuse_check; the text written here must then reach the
  // reader's caller unchanged.
  a.check_state = [](const void*, size_t, char* error, size_t capacity) {
    if (!machine.refuse_check) return 1;
    std::snprintf(error, capacity, "refused by the title");
    return 0;
  };
  a.fingerprint = [] { return machine.fingerprint; };
  return a;
}

// The mask clears the top byte and the low three bits of each channel, leaving five bits per
// colour. The multiplier scatters neighbouring pixels, so a wrong row, column or stride shows up
// as a mismatch.
std::vector<uint32_t> test_picture(int width, int height) {
  std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i * 2654435761u) & 0x00F8F8F8;
  return picture;
}

// Expects the read to fail and returns the reason. A read that succeeds marks the test as failed
// but still returns, so the caller's comparison runs too.
std::string read_message(const std::vector<uint8_t>& file, const Adapter& adapter, const FrontendApp* app = nullptr) {
  char error[200] = "";
  ContainerPayload payload;
  EXPECT_FALSE(read_state_container(file.data(), file.size(), adapter, app, nullptr, payload, error, sizeof error));
  return error;
}

// Recomputes the checksum over everything but the last four bytes and stores it there, low byte
// first: 0x11223344 becomes 44 33 22 11. Without this, each edited file would stop at the checksum
// and never reach the check under test. The file must hold at least four bytes.
void fix_crc(std::vector<uint8_t>& file) {
  uint32_t crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(file.size() - 4)));
  for (int i = 0; i < 4; ++i) file[file.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
}

}  // namespace

TEST(StateContainer, RoundTripWithThumbnailFromTopLeftPixels) {
  Adapter adapter = fake_adapter("fake", 320, 240);
  machine = {};
  machine.state = {1, 2, 3, 4, 5};
  auto picture = test_picture(320, 240);
  std::vector<uint8_t> file;
  ASSERT_TRUE(write_state_container(adapter, picture.data(), 77, 1700000000123LL, file));
  // The fixed 104 bytes are 96 of header, 4 of payload length and 4 of checksum. Between them lie
  // 160 x 120 thumbnail pixels of two bytes and the five state bytes.
  ASSERT_EQ(file.size(), 104 + 2 * 160 * 120 + 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data() + 12)), "fake");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data() + 44)), "0.1.0");

  StateInfo info;
  ContainerPayload payload;
  char error[200] = "";
  ASSERT_TRUE(read_state_container(file.data(), file.size(), adapter, nullptr, &info, payload, error, sizeof error))
      << error;
  // The payload is given as an offset and a length into the file's own bytes, so the file vector
  // must outlive its use.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + payload.offset, file.begin() + payload.offset + payload.length),
            machine.state);
  EXPECT_EQ(info.saved_at, 1700000000123LL);
  EXPECT_EQ(info.frame_count, 77u);
  ASSERT_EQ(info.thumbnail_width, 160);
  ASSERT_EQ(info.thumbnail_height, 120);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) {
      // Each thumbnail pixel is the top left one of a 2 x 2 block, not an average: thumbnail pixel
      // (3, 1) is source pixel (6, 2), index 2 * 320 + 6 = 646.
      uint32_t p = picture[static_cast<size_t>(2 * y) * 320 + 2 * x];
      // Packs red, green and blue into 5, 6 and 5 bits. For example 0x00F80008 has red 31, green 0
      // and blue 1, which gives 0xF801. Red needs no mask because the picture's top byte is zero.
      uint16_t expected = static_cast<uint16_t>(((p >> 19) << 11) | (((p >> 10) & 0x3F) << 5) | ((p >> 3) & 0x1F));
      ASSERT_EQ(info.thumbnail[static_cast<size_t>(y) * 160 + x], expected);
    }
  }

  // A long id is cut to 31 characters and still terminated.
  adapter.id = "an-identifier-much-longer-than-thirty-one-characters";
  ASSERT_TRUE(write_state_container(adapter, picture.data(), 0, 0, file));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(file.data() + 12)), std::string(adapter.id).substr(0, 31));

  // A core that returns no state makes the write fail, and the output vector must keep its old
  // content.
  adapter.save_state = [](size_t*) -> void* { return nullptr; };
  std::vector<uint8_t> untouched{9};
  EXPECT_FALSE(write_state_container(adapter, picture.data(), 0, 0, untouched));
  EXPECT_EQ(untouched, std::vector<uint8_t>{9});
}

TEST(StateContainer, EveryCheckAndItsMessage) {
  Adapter adapter = fake_adapter("fake", 8, 6);
  machine = {};
  machine.state = {10, 20, 30};
  auto picture = test_picture(8, 6);
  std::vector<uint8_t> good;
  ASSERT_TRUE(write_state_container(adapter, picture.data(), 1, 2, good));

  // These two cases fix the order of the first checks: 87 bytes are too short whatever they hold,
  // while 88 bytes are enough for the magic to be looked at.
  EXPECT_EQ(read_message(std::vector<uint8_t>(good.begin(), good.begin() + 87), adapter), "file is truncated");
  std::vector<uint8_t> other_magic(88, 0);
  EXPECT_EQ(read_message(other_magic, adapter), "not a save state");

  // The magic is checked before the checksum, so a flip there names the file as foreign instead.
  for (size_t i = 0; i < good.size(); ++i) {
    // Flips one bit in every byte in turn, the stored checksum included. A flip in the version
    // field at byte 8 also reports the checksum, so that check comes before the version is judged.
    std::vector<uint8_t> flipped = good;
    flipped[i] ^= 0x40;
    ASSERT_EQ(read_message(flipped, adapter), i < 8 ? "not a save state" : "file is damaged (checksum mismatch)")
        << "byte " << i;
  }

  std::vector<uint8_t> v3 = good;
  v3[8] = 3;
  fix_crc(v3);
  EXPECT_EQ(read_message(v3, adapter), "unsupported container version 3");

  // At 100 bytes this passes the 88-byte minimum, and its checksum is right, but a version 2 file
  // needs 104 bytes even before any thumbnail or payload.
  std::vector<uint8_t> short_v2(100, 0);
  std::memcpy(short_v2.data(), "FESTATE1", 8);
  short_v2[8] = 2;
  fix_crc(short_v2);
  EXPECT_EQ(read_message(short_v2, adapter), "file is truncated");

  // With the app's adapter list the message can name the title that owns the file's id, here
  // "Fake". The id "stranger" further down is not in the list, so the message falls back to the id
  // itself.
  Adapter versions[2] = {fake_adapter("fake", 8, 6), fake_adapter("other", 8, 6)};
  versions[1].title = "Other Version";
  FrontendApp app{};
  app.adapters = versions;
  app.adapter_count = 2;
  EXPECT_EQ(read_message(good, versions[1], &app), "state belongs to another game or version (Fake)");
  Adapter stranger = fake_adapter("stranger", 8, 6);
  std::vector<uint8_t> foreign;
  ASSERT_TRUE(write_state_container(stranger, picture.data(), 1, 2, foreign));
  EXPECT_EQ(read_message(foreign, adapter, &app), "state belongs to another game or version (stranger)");

  machine.fingerprint = 0x87654321;
  EXPECT_EQ(read_message(good, adapter), "state was made with a different ROM revision");
  // Put back so that the cases below get past the ROM check and fail for their own reason.
  machine.fingerprint = 0x12345678;

  std::vector<uint8_t> no_thumbnail = good;
  // Byte 92 holds the low byte of the thumbnail width, which is 4 for this 8 x 6 picture.
  no_thumbnail[92] = 0;
  fix_crc(no_thumbnail);
  EXPECT_EQ(read_message(no_thumbnail, adapter), "file is damaged (thumbnail)");

  std::vector<uint8_t> long_payload = good;
  // The payload length follows the 96-byte header and the 4 x 3 thumbnail, at byte 120. It now
  // claims four bytes where three are stored.
  long_payload[96 + 2 * 4 * 3] += 1;
  fix_crc(long_payload);
  EXPECT_EQ(read_message(long_payload, adapter), "file is damaged (size mismatch)");

  // Nothing else is wrong with this file, so the title's own check gets its say. The flag stays
  // set after this test, which is one reason why others reset the machine.
  machine.refuse_check = true;
  EXPECT_EQ(read_message(good, adapter), "refused by the title");
}

TEST(StateContainer, ReadsVersionOneFiles) {
  Adapter adapter = fake_adapter("fake", 8, 6);
  machine = {};
  // Version 1 has a shorter header of 80 bytes, with the thumbnail size at 76 and 78. The
  // fingerprint at 60 must equal the machine's default or the file would be refused.
  std::vector<uint8_t> v1(80, 0);
  std::memcpy(v1.data(), "FESTATE1", 8);
  v1[8] = 1;
  std::memcpy(v1.data() + 12, "fake", 4);
  for (int i = 0; i < 4; ++i) v1[60 + i] = static_cast<uint8_t>(0x12345678u >> (8 * i));
  v1[72] = 9;  // frame count
  v1[76] = 1;  // 1 x 1 thumbnail
  v1[78] = 1;
  v1.insert(v1.end(), {0x34, 0x12});           // the thumbnail pixel
  v1.insert(v1.end(), {2, 0, 0, 0, 0xAA, 0xBB});  // L = 2 and the payload
  // Room for the checksum, which fix_crc writes over the last four bytes.
  v1.insert(v1.end(), 4, 0);
  fix_crc(v1);
  StateInfo info;
  ContainerPayload payload;
  char error[200] = "";
  ASSERT_TRUE(read_state_container(v1.data(), v1.size(), adapter, nullptr, &info, payload, error, sizeof error))
      << error;
  EXPECT_EQ(payload.length, 2u);
  EXPECT_EQ(v1[payload.offset], 0xAA);
  EXPECT_EQ(info.frame_count, 9u);
  EXPECT_EQ(info.thumbnail, std::vector<uint16_t>{0x1234});
}

TEST(Png, DecodesWithAnIndependentDecoderForEveryRotation) {
  const int w = 320, h = 240;
  auto picture = test_picture(w, h);
  auto dir = synthetic::fresh_temp_folder("png");
  for (int q = 0; q < 4; ++q) {
    int ow = 0, oh = 0;
    std::vector<uint8_t> rgb = picture_to_rgb(picture.data(), w, h, q, ow, oh);
    std::vector<uint8_t> png = encode_png(rgb.data(), ow, oh);
    ASSERT_FALSE(png.empty());
    std::string path = (dir / ("q" + std::to_string(q) + ".png")).string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // decoder opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());

    std::string command = "convert " + path + " -depth 8 rgb:- 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // One byte more than the picture needs, so that a decoder giving too much data makes the count
    // differ instead of being cut to fit.
    std::vector<uint8_t> decoded(static_cast<size_t>(ow) * oh * 3 + 1);
    size_t got = fread(decoded.data(), 1, decoded.size(), pipe);
    ASSERT_EQ(pclose(pipe), 0) << command;
    ASSERT_EQ(got, rgb.size()) << "rotation " << q;
    decoded.resize(got);
    EXPECT_EQ(decoded, rgb) << "rotation " << q;
    // Odd rotations swap width and height; swapping them back must give the source size.
    EXPECT_EQ(q & 1 ? std::make_pair(oh, ow) : std::make_pair(ow, oh), std::make_pair(w, h));
  }
  // Rotation 3: the first row is the source's last column, top to bottom.
  int ow = 0, oh = 0;
  std::vector<uint8_t> rgb = picture_to_rgb(picture.data(), w, h, 3, ow, oh);
  ASSERT_EQ(ow, 240);
  ASSERT_EQ(oh, 320);
  for (int x = 0; x < ow; ++x) {
    // Output column x of the first row comes from source row x, last column: x = 2 reads index 2 *
    // 320 + 319 = 959.
    uint32_t p = picture[static_cast<size_t>(x) * w + (w - 1)];
    ASSERT_EQ(rgb[3 * x], static_cast<uint8_t>(p >> 16));
    ASSERT_EQ(rgb[3 * x + 1], static_cast<uint8_t>(p >> 8));
    ASSERT_EQ(rgb[3 * x + 2], static_cast<uint8_t>(p));
  }
  std::filesystem::remove_all(dir);
}

TEST(RewindHistory, RingCapacityBudgetAndNeverTheOldest) {
  machine = {};
  Adapter adapter = fake_adapter("fake", 8, 6);
  adapter.reset_rewind = [] { ++machine.rewind_resets; };
  // Snapshots have a fixed 8192 bytes, so the entry counts and byte totals below can be worked out
  // exactly.
  adapter.capture_rewind = [](size_t* size) {
    machine.state.assign(8192, static_cast<uint8_t>(machine.restores));
    return copy_to_heap(machine.state, size);
  };
  adapter.restore_rewind = [](const void*, size_t size, int apply) {
    EXPECT_EQ(apply, 1);
    machine.restored_sizes.push_back(size);
    return 1;
  };

  RewindHistory history;
  history.reset(adapter, true, 64);
  EXPECT_EQ(machine.rewind_resets, 1);
  // Every fourth frame is captured, so this makes 4097 snapshots, one more than the ring holds.
  // They take 32 MiB, below the 64 MiB budget, so the entry limit is what drops the oldest.
  for (uint64_t frame = 1; frame <= 4 * 4097; ++frame) history.capture(adapter, frame);
  EXPECT_EQ(history.count(), 4096u);
  EXPECT_EQ(history.total_bytes(), 4096u * 8192);

  // A lowered budget trims at the next capture, down to what fits.
  history.set_budget_mb(16);
  history.capture(adapter, 4 * 4098);
  // 16 MiB divided by 8192 gives 2048 entries, which fill the budget exactly.
  EXPECT_EQ(history.count(), (16u << 20) / 8192);
  EXPECT_EQ(history.total_bytes(), 16u << 20);

  size_t before = history.count();
  int restored = 0;
  while (history.step_back(adapter)) ++restored;
  // Each step uses up one entry, but the last one left is kept: 2048 entries allow 2047 steps.
  EXPECT_EQ(static_cast<size_t>(restored), before - 1);
  EXPECT_EQ(history.count(), 1u);
  EXPECT_FALSE(history.step_back(adapter));
  EXPECT_EQ(history.count(), 1u);

  history.reset(adapter, false, 64);
  EXPECT_FALSE(history.active());
  // Frame 4 would be due for a capture, so the count of zero comes from the history being off.
  history.capture(adapter, 4);
  EXPECT_EQ(history.count(), 0u);
}

TEST(RewindHistory, FallsBackToCompressedWholeStates) {
  machine = {};
  Adapter adapter = fake_adapter("fake", 8, 6);
  RewindHistory history;
  // This adapter has no rewind callbacks, so the history must work through save_state and
  // load_state.
  history.reset(adapter, true, 64);
  std::vector<std::vector<uint8_t>> states;
  for (uint64_t frame = 1; frame <= 12; ++frame) {
    machine.state.assign(5000, static_cast<uint8_t>(frame));
    if (frame % 4 == 0) states.push_back(machine.state);
    history.capture(adapter, frame);
  }
  ASSERT_EQ(history.count(), 3u);
  EXPECT_LT(history.total_bytes(), 3u * 5000);
  ASSERT_TRUE(history.step_back(adapter));
  // The first step restores the newest capture, frame 12, and the second frame 8. Frame 4 is the
  // oldest and stays, so a third step fails.
  EXPECT_EQ(machine.state, states[2]);
  ASSERT_TRUE(history.step_back(adapter));
  EXPECT_EQ(machine.state, states[1]);
  EXPECT_FALSE(history.step_back(adapter));
}

TEST(Movie, NamesLatestChoiceAndChecks) {
  std::tm start{};
  // std::tm counts years from 1900 and months from zero, so month 11 is December.
  start.tm_year = 2026 - 1900;
  start.tm_mon = 11;
  start.tm_mday = 5;
  start.tm_hour = 7;
  start.tm_min = 8;
  start.tm_sec = 9;
  EXPECT_EQ(movie_file_name("kovix", start), "movie-kovix-20261205-070809.femv");

  // Later dates are planted in names that must not match: another game, an extra ".txt" ending,
  // and an id that merely begins with "kovix".
  std::vector<std::string> names = {"movie-kovix-20261205-070809.femv", "movie-kovix-20261206-000000.femv",
                                    "movie-lumidrop-20991231-235959.femv", "movie-kovix-20301231-000000.femv.txt",
                                    "movie-kovixx-20991231-000000.femv", "notes.txt"};
  EXPECT_EQ(latest_movie_name(names, "kovix"), "movie-kovix-20261206-000000.femv");
  EXPECT_EQ(latest_movie_name(names, "orvale2"), "");

  uint32_t l = 0;
  std::vector<uint8_t> header = movie_header(0);
  EXPECT_EQ(check_movie(header.data(), header.size(), l), MovieCheck::kOk);
  EXPECT_EQ(check_movie(header.data(), 11, l), MovieCheck::kNotValid);
  std::vector<uint8_t> truncated = movie_header(100);
  // The header announces 100 bytes of input and only 99 follow it.
  truncated.resize(12 + 99);
  EXPECT_EQ(check_movie(truncated.data(), truncated.size(), l), MovieCheck::kTruncated);
  truncated[0] = 'X';
  // The file is still one byte short, so this shows that the magic is judged before the length.
  EXPECT_EQ(check_movie(truncated.data(), truncated.size(), l), MovieCheck::kNotValid);

  // A recording cut inside its third word plays two words, then ends.
  std::vector<uint8_t> file = movie_header(0);
  file.insert(file.end(), {1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
  MoviePlayback playback;
  playback.start(file, 12);
  uint32_t word = 0;
  ASSERT_TRUE(playback.next_input_word(word));
  EXPECT_EQ(word, 1u);
  ASSERT_TRUE(playback.next_input_word(word));
  EXPECT_EQ(word, 2u);
  EXPECT_FALSE(playback.next_input_word(word));
  EXPECT_FALSE(playback.playing());
}

}  // namespace vx4k
