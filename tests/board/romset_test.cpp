/*
 * Tests how sets of chip images are recognised and loaded from folders and zip archives, using
 * synthetic files. The check matches files by name and contents and explains a refusal in an exact
 * message; the load applies the same rules, then delivers the program, NAND and sound regions with
 * a fingerprint. Tests that need a special set build it in a fresh temporary folder, often with
 * one chosen defect, and remove it at the end. Several results are preset to marker values, so
 * that a test can tell a value left alone from one that was cleared.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "board/romset.h"
#include "synthetic_set.h"

namespace vx4k {

namespace fs = std::filesystem;
using synthetic::fixture_folder;
using synthetic::fixture_zip;
using synthetic::fresh_temp_folder;

namespace {

// Positions in the title table. load_set reports the same number in title_index, so these must
// follow the order of that table.
constexpr int kOrvale2 = 0, kKovix = 1, kLumidrop = 2;

// A folder whose files link to the fixture's files under the given names (empty name: left out).
fs::path linked_folder(int title, const std::vector<std::pair<std::string, std::string>>& renames) {
  // The caller removes this folder when done.
  fs::path dir = fresh_temp_folder("linked");
  for (const auto& [from, to] : renames) {
    if (!to.empty()) fs::create_symlink(fixture_folder(title) / from, dir / to);
  }
  return dir;
}

// Runs a check that has to fail and returns its message. Passing null instead of a pointer for the
// other title is what leaves out the hint about which set it looks like.
std::string check_message(int title, const fs::path& path, bool ask_other = true) {
  std::string message = "untouched";
  const TitleDef* other = nullptr;
  EXPECT_FALSE(check_set(title, path.string(), message, ask_other ? &other : nullptr));
  return message;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(RomSetCheck, FixturesPassForEveryTitleFromFolderAndZip) {
  for (int title = 0; title < kTitleCount; ++title) {
    for (const fs::path& path : {fixture_folder(title), fixture_zip(title)}) {
      std::string message = "untouched";
      // Preset to a real title, so the null expected below proves that a passing check clears it,
      // while the message has to stay as it was.
      const TitleDef* other = &title_def(0);
      EXPECT_TRUE(check_set(title, path.string(), message, &other)) << path << ": " << message;
      EXPECT_EQ(message, "untouched");
      EXPECT_EQ(other, nullptr);
    }
  }
}

TEST(RomSetCheck, MatchesByContentUnderOtherNamesAndIgnoresCase) {
  // The program and u24 have names the title does not know and are found by their contents; u2 and
  // u23 differ from the expected names in case alone.
  fs::path renamed = linked_folder(kKovix, {{"kovix_u4", "program.bin"}, {"u2", "U2"}, {"u23", "U23"}, {"u24", "x"}});
  std::string message;
  EXPECT_TRUE(check_set(kKovix, renamed.string(), message)) << message;

  // A zip entry stored inside a folder of the archive under another name counts by content.
  fs::path dir = fresh_temp_folder("zipnames");
  auto files = synthetic::make_set_files(kOrvale2, {});
  // The names replace those of the files in order. They cover a folder path with a forward slash,
  // one with a backslash, and upper case.
  synthetic::write_zip(dir / "set.zip", files, false, {"roms/other/PROGRAM.BIN", "U2", "sub\\u23", "u24"});
  EXPECT_TRUE(check_set(kOrvale2, (dir / "set.zip").string(), message)) << message;
  fs::remove_all(dir);
  fs::remove_all(renamed);
}

TEST(RomSetCheck, Messages) {
  fs::path empty = fresh_temp_folder("empty");
  // Placed next to the empty folder, not in it, because that folder must stay empty for its own
  // case.
  fs::path text_file = empty.parent_path() / (empty.filename().string() + ".txt");
  std::ofstream(text_file) << "not a zip";

  // Right name, wrong contents, even though the right contents sit next to it under another name.
  fs::path shadowed = linked_folder(kOrvale2, {{"orvale2_u4", "orvale2_u4"}, {"u2", "u2"}, {"u24", "u23"},
                                               {"u23", "good_u23.bin"}, {"u24", "u24"}});
  fs::path lumidrop_partial = linked_folder(kLumidrop, {{"lumidrop_u2", "lumidrop_u2"}});
  // Kovix's program under Lumidrop's name: the name is present, so it is reported as wrong and not
  // as missing. u23 and u24 are left out and make up the missing part of the message.
  fs::create_symlink(fixture_folder(kKovix) / "kovix_u4", lumidrop_partial / "lumidrop_u4");
  fs::path short_file = fresh_temp_folder("short");
  {
    auto files = synthetic::make_set_files(kKovix, {});
    // One byte short. A file with the right name and the right size but an unknown CRC is let
    // through as unverified, so the size is what gets this one refused.
    files[2].bytes.pop_back();
    synthetic::write_folder(short_file, files);
  }

  // Titles share some file names, which decides how a foreign set is described. Orvale II's folder
  // checked as Kovix has u2, u23 and u24 with the wrong contents, but nothing called kovix_u4, so
  // that one is missing.
  struct Case {
    int title;
    fs::path path;
    std::string expected;
  } cases[] = {
      {kOrvale2, empty, "Orvale II (MAME set 'orvale2'): missing orvale2_u4, u2, u23, u24"},
      {kOrvale2, shadowed, "Orvale II (MAME set 'orvale2'): wrong size or CRC: u23"},
      {kLumidrop, lumidrop_partial,
       "Lumidrop (MAME set 'lumidrop'): missing u23, u24; wrong size or CRC: lumidrop_u4"},
      {kKovix, short_file, "Kovix (MAME set 'kovix'): wrong size or CRC: u23"},
      {kKovix, fixture_folder(kOrvale2),
       "Kovix (MAME set 'kovix'): missing kovix_u4; wrong size or CRC: u2, u23, u24 - this looks like the set for "
       "Orvale II"},
      {kLumidrop, fixture_zip(kKovix),
       "Lumidrop (MAME set 'lumidrop'): missing lumidrop_u4, lumidrop_u2; wrong size or CRC: u23, u24 - this looks "
       "like the set for Kovix"},
      {kOrvale2, "", "cannot open (none)"},
      {kOrvale2, empty / "absent.zip", "cannot open " + (empty / "absent.zip").string()},
      {kOrvale2, text_file, "cannot open " + text_file.string()},
  };
  for (const Case& c : cases) EXPECT_EQ(check_message(c.title, c.path), c.expected) << c.path;

  // Without the other-title request the probe is not made.
  EXPECT_EQ(check_message(kKovix, fixture_folder(kOrvale2), false),
            "Kovix (MAME set 'kovix'): missing kovix_u4; wrong size or CRC: u2, u23, u24");

  // remove_all deletes the symbolic links themselves and does not follow them, so the fixture
  // files they point to survive.
  for (const fs::path& p : {empty, shadowed, lumidrop_partial, short_file}) fs::remove_all(p);
  fs::remove(text_file);
}

// The program file has 0x200000 bytes but the loaded region has 524288 words of 8 bytes, 0x400000
// in total, so the image must appear twice in a row.
TEST(RomSetLoad, RegionsFingerprintAndProgramMirror) {
  synthetic::RegionImages images;
  images.program.resize(0x200000);
  images.nand.resize(kNandRegionSize);
  images.sound.resize(kSoundRegionSize);
  // The shifted terms make distant stretches of each image differ, so data loaded at the wrong
  // offset does not match by repetition.
  for (size_t i = 0; i < images.program.size(); ++i) images.program[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
  for (size_t i = 0; i < images.nand.size(); ++i) images.nand[i] = static_cast<uint8_t>(i ^ (i >> 9));
  for (size_t i = 0; i < images.sound.size(); ++i) images.sound[i] = static_cast<uint8_t>(i * 13 + (i >> 16));
  auto files = synthetic::make_set_files(kLumidrop, images);
  fs::path dir = fresh_temp_folder("load");
  synthetic::write_folder(dir / "folder", files);
  synthetic::write_zip(dir / "set.zip", files, true);

  for (const fs::path& path : {dir / "folder", dir / "set.zip"}) {
    RomSet set;
    std::string message;
    ASSERT_TRUE(load_set(kLumidrop, path.string(), set, message)) << message;
    EXPECT_EQ(set.title_index, kLumidrop);
    // The same value is expected from the folder and from the deflated archive, so the fingerprint
    // must not depend on how the files are packed.
    EXPECT_EQ(set.fingerprint, 0x5D812C9Eu);
    ASSERT_EQ(set.program_words.size(), 524288u);
    ASSERT_EQ(set.nand_image.size(), kNandRegionSize);
    ASSERT_EQ(set.sound_rom.size(), kSoundRegionSize);

    // The builder patched the last 4 bytes of each file; everything else is the images as given.
    std::vector<uint8_t> expected_program = images.program;
    std::memcpy(&expected_program[0x200000 - 4], &files[0].bytes[0x200000 - 4], 4);
    // The program file stores the two bytes of each 16-bit unit the other way round from the
    // image. The patched bytes were copied from the file, so they are swapped back here.
    std::swap(expected_program[0x200000 - 4], expected_program[0x200000 - 3]);
    std::swap(expected_program[0x200000 - 2], expected_program[0x200000 - 1]);
    for (uint32_t k = 0; k < 524288; ++k) {
      uint64_t word = 0;
      // The first byte becomes the most significant: bytes 00 07 0E 15 1C 23 2A 31 make word 0
      // equal to 0x00070E151C232A31. The remainder gives the repeat, as word 262144 starts at byte
      // 0x200000 and so reads from 0 again.
      for (int b = 0; b < 8; ++b) word = (word << 8) | expected_program[(8 * k + b) % 0x200000];
      ASSERT_EQ(set.program_words[k], word) << "word " << k;
    }
    EXPECT_EQ(std::memcmp(set.nand_image.data(), images.nand.data(), kNandRegionSize - 4), 0);
    // The sound region consists of two files of 0x400000 bytes, so patched bytes lie at the end of
    // each half and both places are left out.
    EXPECT_EQ(std::memcmp(set.sound_rom.data(), images.sound.data(), 0x400000 - 4), 0);
    EXPECT_EQ(std::memcmp(set.sound_rom.data() + 0x400000, images.sound.data() + 0x400000, 0x400000 - 4), 0);
  }
  fs::remove_all(dir);
}

// Where an entry's data starts in the archive, from its local header; 0 when the name is absent.
size_t entry_data_offset(const std::vector<uint8_t>& archive, const std::string& name) {
  auto u16 = [&](size_t at) { return static_cast<size_t>(archive[at] | archive[at + 1] << 8); };
  auto u32 = [&](size_t at) { return static_cast<size_t>(u16(at) | u16(at + 2) << 16); };
  // Walks the local headers from the start of the archive and stops at the first other signature,
  // which is where the central directory begins. Since a header takes 30 bytes, 0 can never be a
  // real data offset.
  for (size_t at = 0; at + 30 <= archive.size() && u32(at) == 0x04034B50;) {
    // The fixed header is followed by the name and then the extra field, whose lengths are at
    // offsets 26 and 28.
    const size_t name_length = u16(at + 26), data = at + 30 + name_length + u16(at + 28);
    if (std::string(archive.begin() + at + 30, archive.begin() + at + 30 + name_length) == name) return data;
    // The compressed size at offset 18 leads to the next header. This relies on the sizes being in
    // the local header and on entries that follow each other without a gap.
    at = data + u32(at + 18);
  }
  return 0;
}

TEST(RomSetLoad, DamagedEntryFailsNamingTheArchiveTheFileAndTheFault) {
  // Only the entry's data is damaged: the directory still carries the right CRC, so the quick
  // check passes and the complete read must catch it, and say which file of which archive.
  struct Case {
    const char* label;
    bool deflate;
    size_t from;  // the first damaged byte of u23's data in the archive
    const char* message;
  };
  const Case cases[] = {
      {"stored, a byte of the data", false, 1000,
       "kovix.zip: u23 is damaged (its contents do not match the archive's CRC-32)"},
      {"deflated, the first block's header", true, 0, "kovix.zip: u23 is damaged (the archive entry cannot be read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto files = synthetic::make_set_files(kKovix, {});
    fs::path dir = fresh_temp_folder("damaged");
    const fs::path zip = dir / "kovix.zip";
    synthetic::write_zip(zip, files, c.deflate);
    std::vector<uint8_t> archive = read_file(zip);
    const size_t data = entry_data_offset(archive, "u23");
    ASSERT_NE(data, 0u);
    // All ones: in a deflate stream the first block then claims the reserved block type.
    for (size_t i = 0; i < 8; ++i) archive[data + c.from + i] ^= 0xFF;
    std::ofstream(zip, std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    std::string message;
    EXPECT_TRUE(check_set(kKovix, zip.string(), message)) << message;
    RomSet set;
    // Preset so that the zero expected below shows that a failed load clears the set and leaves
    // nothing half filled.
    set.fingerprint = 1234;
    EXPECT_FALSE(load_set(kKovix, zip.string(), set, message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(set.fingerprint, 0u);
    EXPECT_TRUE(set.program_words.empty());
    EXPECT_TRUE(set.nand_image.empty());
    EXPECT_TRUE(set.sound_rom.empty());

    EXPECT_FALSE(load_set(kOrvale2, zip.string(), set, message));
    // rfind with position 0 tests whether the message starts with this text; the rest of it is not
    // compared.
    EXPECT_EQ(message.rfind("Orvale II (MAME set 'orvale2'): missing orvale2_u4", 0), 0u) << message;
    fs::remove_all(dir);
  }
}

}  // namespace vx4k

namespace vx4k {

TEST(RomSetCheck, AnotherDumpOfAChipPassesUnverifiedWithItsWarning) {
  constexpr int kKovix = 1, kLumidrop = 2;
  fs::path dir = fresh_temp_folder("unverified");
  auto files = synthetic::make_set_files(kKovix, {});
  files[2].bytes[1000] ^= 0x5A;  // u23: right name and size, a CRC no row knows
  // Worked out separately with zlib, so the value reported by the check is compared with an
  // independent one.
  const uint32_t crc = static_cast<uint32_t>(::crc32(0, files[2].bytes.data(), static_cast<uInt>(files[2].bytes.size())));
  synthetic::write_folder(dir / "kovix", files);

  std::string message;
  std::vector<UnverifiedFile> unverified;
  ASSERT_TRUE(check_set(kKovix, (dir / "kovix").string(), message, nullptr, &unverified)) << message;
  ASSERT_EQ(unverified.size(), 1u);
  EXPECT_EQ(unverified[0].name, "u23");
  EXPECT_EQ(unverified[0].crc32, crc);
  EXPECT_FALSE(unverified[0].is_program);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Kovix: unverified dump: u23 (CRC %08X); it may not run correctly", crc);
  EXPECT_EQ(unverified_warning(kKovix, unverified), expected);
  RomSet set;
  // Loading does not refuse the set either; it passes the same finding on in set.unverified.
  ASSERT_TRUE(load_set(kKovix, (dir / "kovix").string(), set, message)) << message;
  ASSERT_EQ(set.unverified.size(), 1u);
  EXPECT_EQ(set.unverified[0].crc32, crc);

  // Another title's u23 in the set is a known file in the wrong place: refused as before.
  auto lumidrop = synthetic::make_set_files(kLumidrop, {});
  lumidrop[2] = synthetic::make_set_files(kKovix, {})[2];
  synthetic::write_folder(dir / "lumidrop", lumidrop);
  // The vector still holds the Kovix entry from above, so finding it empty afterwards shows that a
  // refused check clears it.
  EXPECT_FALSE(check_set(kLumidrop, (dir / "lumidrop").string(), message, nullptr, &unverified));
  EXPECT_EQ(message, "Lumidrop (MAME set 'lumidrop'): wrong size or CRC: u23");
  EXPECT_TRUE(unverified.empty());
  fs::remove_all(dir);
}

}  // namespace vx4k
