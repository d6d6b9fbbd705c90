#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "board/board.h"
#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/log.h"
#include "frontend/platform/files.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/cartridge/layout.h"

namespace vx4k {

namespace fs = std::filesystem;

namespace {

const Adapter& orvale2() { return title_adapters()[0]; }

const fs::path& cartridge_folder() {
  static const fs::path folder = synthetic::cached_folder(0, vx4k::cartridge::region_images(0), "cartridge");
  return folder;
}

// The cartridge packed as `title`'s set.
std::string cartridge_set(int title) {
  return synthetic::cached_folder(title, vx4k::cartridge::region_images(title), "cartridge").string();
}

// What the game reads at the blitter's DIP register, through the bus as the processor reads it.
uint32_t dip_register() { return adapter_board()->bus().read32(0x18000050); }

class AdapterTest : public testing::Test {
 protected:
  void SetUp() override {
    force_interpreter = true;
    char error[512] = "";
    ASSERT_EQ(orvale2().load_rom(cartridge_folder().c_str(), error, sizeof error), 1) << error;
  }
  void TearDown() override { orvale2().shutdown(); }

  int run_frame() {
    int written = -1;
    char error[300] = "";
    EXPECT_EQ(orvale2().run_frame(audio.data(), &written, error, sizeof error), 0);
    return written;
  }
  std::vector<int16_t> audio = std::vector<int16_t>(2 * 4096 + 16);
};

TEST_F(AdapterTest, AudioIsHeldBackUntilPrimedThenDeliveredEvenly) {
  int frame = 0, first = 0;
  while ((first = run_frame()) == 0) ++frame;
  // Four 20 ms ticks buffer 1,280 samples: the first delivery keeps 500 of them back.
  EXPECT_EQ(first, 780);
  EXPECT_EQ(frame, 4);
  for (int i = 0; i < 120; ++i) {
    int n = run_frame();
    EXPECT_GE(n, 250);
    EXPECT_LE(n, 285);
  }
  for (size_t i = 0; i + 1 < audio.size(); i += 2) ASSERT_EQ(audio[i], audio[i + 1]);
}

TEST_F(AdapterTest, NvramImagesAndTheirEdgeCases) {
  std::vector<uint8_t> buffer(1 << 20);
  const size_t clean = orvale2().save_nvram(buffer.data(), buffer.size());
  ASSERT_EQ(clean, 520u);
  EXPECT_EQ(std::memcmp(buffer.data(), "O2KN", 4), 0);
  EXPECT_EQ(orvale2().nvram_changed(), 0);

  // Press P1 button A once the program runs: it saves to EEPROM and NAND.
  for (int i = 0; i < 20; ++i) run_frame();
  orvale2().set_inputs(0x10);
  run_frame();
  run_frame();
  orvale2().set_inputs(0);
  for (int i = 0; i < 10; ++i) run_frame();
  EXPECT_EQ(orvale2().nvram_changed(), 1);

  // Too large for the buffer: only the EEPROM part is kept, with an empty change list.
  std::vector<uint8_t> small(600);
  testing::internal::CaptureStderr();
  EXPECT_EQ(orvale2().save_nvram(small.data(), small.size()), 520u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "NAND flash changes too large for the NVRAM file (135692 bytes); only the EEPROM is kept"),
            std::string::npos);
  EXPECT_EQ(small[516] | small[517] | small[518] | small[519], 0);

  const size_t full = orvale2().save_nvram(buffer.data(), buffer.size());
  ASSERT_EQ(full, 520u + 135172u);
  EXPECT_EQ(orvale2().nvram_changed(), 0);
  std::vector<uint8_t> image(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(full));

  // A reset keeps the NVRAM; so does loading the image into a freshly loaded set.
  orvale2().reset();
  for (int i = 0; i < 20; ++i) run_frame();
  vx4k::Board* board = adapter_board();
  EXPECT_EQ(vx4k::cartridge::status_word(board->bus().main_ram().data(), CART_ST_NAND_FOUND), 1u);
  char error[512];
  ASSERT_EQ(orvale2().load_rom(cartridge_folder().c_str(), error, sizeof error), 1);
  ASSERT_EQ(orvale2().load_nvram(image.data(), image.size()), 1);
  for (int i = 0; i < 20; ++i) run_frame();
  board = adapter_board();
  EXPECT_EQ(vx4k::cartridge::status_word(board->bus().main_ram().data(), CART_ST_EEPROM_FOUND), 1u);
  EXPECT_EQ(vx4k::cartridge::status_word(board->bus().main_ram().data(), CART_ST_NAND_FOUND), 1u);

  // Exactly 516 bytes: the EEPROM alone, the change list read as absent.
  std::vector<uint8_t> eeprom_only(image.begin(), image.begin() + 516);
  ASSERT_EQ(orvale2().load_nvram(eeprom_only.data(), eeprom_only.size()), 1);
  for (int i = 0; i < 20; ++i) run_frame();
  board = adapter_board();
  EXPECT_EQ(vx4k::cartridge::status_word(board->bus().main_ram().data(), CART_ST_EEPROM_FOUND), 1u);
  EXPECT_EQ(vx4k::cartridge::status_word(board->bus().main_ram().data(), CART_ST_NAND_FOUND), 0u);

  std::vector<uint8_t> wrong_magic = image;
  wrong_magic[0] = 'X';
  EXPECT_EQ(orvale2().load_nvram(wrong_magic.data(), wrong_magic.size()), 0);
  EXPECT_EQ(orvale2().load_nvram(image.data(), 515), 0);
}

TEST_F(AdapterTest, StatesThroughTheAdapter) {
  for (int i = 0; i < 30; ++i) run_frame();
  size_t size = 0;
  void* state = orvale2().save_state(&size);
  ASSERT_NE(state, nullptr);
  char error[200] = "";
  EXPECT_EQ(orvale2().check_state(state, size, error, sizeof error), 1);
  EXPECT_EQ(orvale2().load_state(state, size, error, sizeof error), 1);
  EXPECT_EQ(orvale2().load_state(state, size - 1, error, sizeof error), 0);
  EXPECT_STREQ(error, "The state file is damaged or does not match this version.");
  EXPECT_NE(orvale2().fingerprint(), 0u);

  orvale2().shutdown();
  EXPECT_EQ(orvale2().fingerprint(), 0u);
  EXPECT_EQ(orvale2().check_state(state, size, error, sizeof error), 0);
  EXPECT_STREQ(error, "This state belongs to another version, ROM revision or build of the runtime.");
  char line[96];
  EXPECT_EQ(orvale2().info_gadgets[0].text(line, sizeof line, 0), 0);
  std::free(state);
  SetUp();
  EXPECT_EQ(orvale2().info_gadgets[0].text(line, sizeof line, 0), 1);
  EXPECT_STREQ(line, "Orvale II");
  EXPECT_EQ(orvale2().info_gadgets[1].text(line, sizeof line, 0), 1);
  EXPECT_STREQ(line, "SH-3: interpreter");
}

TEST_F(AdapterTest, OpposingDirectionsCancelAndTheDipByteReachesTheBoard) {
  orvale2().set_inputs(0x3 | 0x100);
  EXPECT_EQ(adapter_board()->bus().input_bits, 0x100u);
  orvale2().set_inputs(0x2);
  EXPECT_EQ(adapter_board()->bus().input_bits, 0x2u);

  const Adapter& kovix = title_adapters()[1];
  const uint16_t dips[4] = {0x7, 0, 0, 0};
  kovix.set_dip_switches(dips);
  EXPECT_EQ(adapter_board()->bus().dip_byte, 0u);  // Orvale II reads no DIP switches
}

// The host's first DIP word reaches the register the game reads, for both titles with DIP
// switches: bits 0 and 1 only, kept from before the load, and changed by the host right before a
// reset. Orvale II has no DIP switches and always reads 0 there.
TEST(AdapterDips, ReachTheRegisterTheGameReads) {
  force_interpreter = true;
  const uint16_t none[4] = {};
  for (int title : {1, 2, 0}) {
    SCOPED_TRACE(title_adapters()[title].id);
    const Adapter& adapter = title_adapters()[title];
    const bool has_dips = title != 0;
    const uint16_t before_load[4] = {0x2};
    adapter.set_dip_switches(before_load);
    char error[512] = "";
    ASSERT_EQ(adapter.load_rom(cartridge_set(title).c_str(), error, sizeof error), 1) << error;
    EXPECT_EQ(dip_register(), has_dips ? 2u : 0u);
    const struct {
      uint16_t word;
      uint32_t read;
    } cases[] = {{0x0, 0}, {0x1, 1}, {0x3, 3}, {0xFFFE, 2}, {0x7, 3}};
    for (const auto& c : cases) {
      const uint16_t words[4] = {c.word, 0xFFFF, 0xFFFF, 0xFFFF};
      adapter.set_dip_switches(words);
      adapter.reset();
      for (int i = 0; i < 2; ++i) {
        int written = 0;
        std::vector<int16_t> audio(2 * 4096 + 16);
        ASSERT_EQ(adapter.run_frame(audio.data(), &written, error, sizeof error), 0);
      }
      EXPECT_EQ(dip_register(), has_dips ? c.read : 0u) << std::hex << c.word;
    }
    adapter.set_dip_switches(none);
    adapter.shutdown();
  }
}

// A set that does not load says why in the host's buffer, cut to fit, and leaves the board loaded
// before as it was. Without one, every callback does nothing, and the next frame stops the game.
TEST(AdapterLoad, AFailedLoadKeepsTheBoardLoadedBefore) {
  force_interpreter = true;
  const fs::path empty = synthetic::fresh_temp_folder("adapter_empty_set");
  char error[512] = "";
  ASSERT_EQ(orvale2().load_rom(cartridge_folder().c_str(), error, sizeof error), 1) << error;
  const Board* loaded = adapter_board();
  const uint32_t fingerprint = orvale2().fingerprint();
  ASSERT_EQ(orvale2().load_rom(empty.c_str(), error, sizeof error), 0);
  EXPECT_EQ(adapter_board(), loaded);
  EXPECT_EQ(orvale2().fingerprint(), fingerprint);
  std::vector<int16_t> frame_audio(2 * 4096 + 16);
  EXPECT_EQ(orvale2().run_frame(frame_audio.data(), nullptr, error, sizeof error), 0);

  orvale2().shutdown();
  ASSERT_EQ(orvale2().load_rom(empty.c_str(), error, sizeof error), 0);
  char expected[512] = "";
  EXPECT_EQ(orvale2().validate_rom(empty.c_str(), expected, sizeof expected), 0);
  EXPECT_STRNE(error, "");
  EXPECT_STREQ(error, expected);
  char cut[8];
  EXPECT_EQ(orvale2().load_rom(empty.c_str(), cut, sizeof cut), 0);
  EXPECT_EQ(std::string(cut), std::string(expected).substr(0, sizeof cut - 1));

  EXPECT_EQ(adapter_board(), nullptr);
  EXPECT_EQ(orvale2().fingerprint(), 0u);
  size_t size = 0;
  EXPECT_EQ(orvale2().save_state(&size), nullptr);
  EXPECT_EQ(orvale2().capture_rewind(&size), nullptr);
  std::vector<uint8_t> buffer(1 << 20);
  EXPECT_EQ(orvale2().save_nvram(buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(orvale2().nvram_changed(), 0);
  orvale2().set_inputs(0x10);
  orvale2().reset();
  char line[96];
  EXPECT_EQ(orvale2().info_gadgets[0].text(line, sizeof line, 0), 0);
  std::vector<int16_t> audio(2 * 4096 + 16);
  int written = -1;
  EXPECT_EQ(orvale2().run_frame(audio.data(), &written, error, sizeof error), 1);
  EXPECT_EQ(written, 0);
  EXPECT_STREQ(error, "no game is loaded");
  fs::remove_all(empty);
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picked set is read whole before anything changes: a damaged one leaves the running board
// alone, and a whole one is held for the load, which takes it without reading the files again.
TEST(AdapterLoad, AStagedSetIsCheckedWholeAndReadOnce) {
  force_interpreter = true;
  char error[512] = "";
  ASSERT_EQ(orvale2().load_rom(cartridge_folder().c_str(), error, sizeof error), 1) << error;
  const Board* running = adapter_board();
  const uint32_t fingerprint = orvale2().fingerprint();

  // u23's data turned over in a stored archive whose directory is whole.
  synthetic::RegionImages images;
  images.sound.resize(kSoundRegionSize);
  uint32_t seed = 99;
  for (uint8_t& byte : images.sound) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  const auto files = synthetic::make_set_files(0, images);
  const fs::path dir = synthetic::fresh_temp_folder("adapter_damaged");
  const fs::path zip = dir / "orvale2.zip";
  synthetic::write_zip(zip, files, false);
  std::vector<uint8_t> archive = read_bytes(zip);
  const uint8_t* marker = files[2].bytes.data() + 16;
  auto at = std::search(archive.begin(), archive.end(), marker, marker + 32);
  ASSERT_NE(at, archive.end());
  at[1000] ^= 0xFF;
  ASSERT_TRUE(write_file_safely(zip.string(), archive.data(), archive.size()));

  EXPECT_EQ(orvale2().validate_rom(zip.c_str(), error, sizeof error), 1) << "the quick check sees a whole directory";
  EXPECT_EQ(orvale2().stage_rom(zip.c_str(), error, sizeof error), 0);
  EXPECT_STREQ(error, "orvale2.zip: u23 is damaged (its contents do not match the archive's CRC-32)");
  EXPECT_EQ(orvale2().load_rom(zip.c_str(), error, sizeof error), 0);
  EXPECT_EQ(adapter_board(), running);
  EXPECT_EQ(orvale2().fingerprint(), fingerprint);
  fs::remove_all(dir);

  // The staged set's files are gone before the load: it can only have taken the set in memory.
  const fs::path linked = synthetic::fresh_temp_folder("adapter_staged");
  for (const auto& entry : fs::directory_iterator(cartridge_folder())) {
    fs::create_symlink(entry.path(), linked / entry.path().filename());
  }
  ASSERT_EQ(orvale2().stage_rom(linked.c_str(), error, sizeof error), 1) << error;
  EXPECT_EQ(adapter_board(), running) << "staging leaves the running board alone";
  fs::remove_all(linked);
  ASSERT_EQ(orvale2().load_rom(linked.c_str(), error, sizeof error), 1) << error;
  EXPECT_EQ(orvale2().fingerprint(), fingerprint);
  std::vector<int16_t> audio(2 * 4096 + 16);
  EXPECT_EQ(orvale2().run_frame(audio.data(), nullptr, error, sizeof error), 0);

  // A released set is gone: the next load reads the path, which no longer holds it.
  fs::create_directories(linked);
  for (const auto& entry : fs::directory_iterator(cartridge_folder())) {
    fs::create_symlink(entry.path(), linked / entry.path().filename());
  }
  ASSERT_EQ(orvale2().stage_rom(linked.c_str(), error, sizeof error), 1) << error;
  orvale2().release_staged_rom();
  fs::remove_all(linked);
  EXPECT_EQ(orvale2().load_rom(linked.c_str(), error, sizeof error), 0);
  EXPECT_NE(adapter_board(), nullptr);
}

// With translation on, the load says so in the log, the processor runs translated code, the
// gadget shows its share, and the cartridge runs as on the interpreter.
TEST(AdapterLoad, TranslationOnRunsTheGameNatively) {
  force_interpreter = false;
  const fs::path folder = synthetic::fresh_temp_folder("adapter_translated");
  const std::string log_path = (folder / "frontend.log").string();
  ASSERT_TRUE(log_open(log_path));
  char error[512] = "";
  ASSERT_EQ(orvale2().load_rom(cartridge_folder().c_str(), error, sizeof error), 1) << error;
  log_close();
  force_interpreter = true;
  const std::string log = read_whole_file(log_path).value_or("");
  EXPECT_NE(log.find("] SH-3 recompiler ready: code is translated as the game reaches it\n"), std::string::npos) << log;
  Board* board = adapter_board();
  ASSERT_TRUE(board->native_hook_installed()) << board->translator_failure;

  std::vector<int16_t> audio(2 * 4096 + 16);
  for (int i = 0; i < 60; ++i) {
    int written = 0;
    ASSERT_EQ(orvale2().run_frame(audio.data(), &written, error, sizeof error), 0);
  }
  EXPECT_GT(board->cpu().native_entries(), 0u);
  EXPECT_GT(board->translator()->counters().entries_installed, 0u);
  char line[96] = "";
  ASSERT_EQ(orvale2().info_gadgets[1].text(line, sizeof line, 0), 1);
  EXPECT_EQ(std::string(line).rfind("SH-3 native ", 0), 0u) << line;
  const uint64_t* ram = board->bus().main_ram().data();
  EXPECT_EQ(vx4k::cartridge::status_word(ram, CART_ST_STAGE), CART_STAGE_RUNNING);
  EXPECT_EQ(vx4k::cartridge::status_word(ram, CART_ST_FAULT), 0u);
  orvale2().shutdown();
  fs::remove_all(folder);
}

}  // namespace

}  // namespace vx4k

namespace vx4k {

// Sets whose files have the right names and sizes but CRCs no title knows: other dumps of the chips.
TEST(AdapterUnverifiedSet, RunsWithItsWarningAndAnUnknownProgramTurnsTheIdleHookOff) {
  const fs::path dir = synthetic::fresh_temp_folder("unverified_adapter");
  const std::string log_path = (dir / "log.txt").string();
  ASSERT_TRUE(log_open(log_path));
  force_interpreter = true;
  struct Case {
    int file;  // 0 the program file, 2 u23
    const char* name;
    bool idle_hook_on;
  } cases[] = {{2, "u23", true}, {0, "orvale2_u4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto files = synthetic::make_set_files(0, vx4k::cartridge::region_images(0));
    auto& bytes = files[c.file].bytes;
    bytes[bytes.size() - 100] ^= 0x5A;  // padding past the cartridge's code and data
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    const fs::path set = dir / c.name;
    synthetic::write_folder(set, files);
    char warning[96];
    std::snprintf(warning, sizeof warning, "Orvale II: unverified dump: %s (CRC %08X); it may not run correctly",
                  c.name, crc);

    char text[512] = "";
    ASSERT_EQ(orvale2().validate_rom(set.c_str(), text, sizeof text), 1) << text;
    EXPECT_STREQ(text, warning);
    ASSERT_EQ(orvale2().load_rom(set.c_str(), text, sizeof text), 1) << text;
    EXPECT_STREQ(text, warning);
    ASSERT_NE(adapter_board(), nullptr);
    EXPECT_EQ(adapter_board()->idle_hook_on(), c.idle_hook_on);
    if (c.file == 0) {
      EXPECT_EQ(orvale2().fingerprint(), crc) << "saves and NVRAM of this dump live apart";
    }
    std::vector<int16_t> audio(2 * 4096 + 16);
    for (int frame = 0; frame < 30; ++frame) {
      int written = 0;
      char error[300] = "";
      ASSERT_EQ(orvale2().run_frame(audio.data(), &written, error, sizeof error), 0) << error;
    }
    orvale2().shutdown();
  }
  log_close();
  const std::string log = *read_whole_file(log_path);
  EXPECT_NE(log.find("Orvale II: unverified dump: u23 (CRC "), std::string::npos);
  EXPECT_NE(log.find("idle-loop hook off: the program file is not the known dump"), std::string::npos);
  EXPECT_EQ(log.find("idle-loop hook off"), log.rfind("idle-loop hook off")) << "only for the program file";
  fs::remove_all(dir);
}

}  // namespace vx4k
