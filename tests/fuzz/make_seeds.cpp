// Writes the seed inputs of every fuzz target with the writers the program and its tests use:
// containers, movies, blobs, snapshots and NVRAM images of the test machines, decoder frames of
// the tests' frame builder and of the cartridge's phrases, settings as the host writes them.
//   fuzz_seeds <folder>   (the checked-in seeds are tests/fuzz/seeds; large ones are gzipped)
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "board_host.h"
#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "frontend/settings.h"
#include "fuzz_check.h"
#include "persist/movie.h"
#include "persist/persistence.h"
#include "romset_folder_format.h"
#include "synthetic_set.h"
#include "tests/cartridge/cartridge.h"
#include "tests/sound/frame_builder.h"
#include "test_machine_host.h"

using namespace vx4k;
namespace fs = std::filesystem;

namespace {

// Set once in main before a writer runs, because seed() builds its paths from it.
fs::path root;

// Files the bytes under the target's own folder. Inputs of 16384 bytes or more are gzipped and get
// .gz added to their name; the replay program reads both kinds.
void seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path folder = root / target;
  fs::create_directories(folder);
  if (bytes.size() < 16 * 1024) {
    fuzz::write_bytes(folder / name, bytes.data(), bytes.size());
    return;
  }
  gzFile file = gzopen((folder / (name + ".gz")).c_str(), "wb9");
  // gzwrite returns the number of uncompressed bytes taken, so a match with the input size means
  // that nothing was cut short.
  FUZZ_CHECK(file &&
             gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size()));
  gzclose(file);
}

std::vector<uint8_t> text_bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The movie reuses the container just captured: a header with the container's size, the container,
// then the input words.
void host_seeds() {
  HostState& h = fuzz::test_machine_host();
  std::vector<uint8_t> container;
  FUZZ_CHECK(container_of_running_game(h, container));
  seed("state_container", "slot", container);
  std::vector<uint8_t> movie = movie_header(static_cast<uint32_t>(container.size()));
  movie.insert(movie.end(), container.begin(), container.end());
  // Four bytes a word, lowest first, as the movie target reads them back: 0x3FFF becomes FF 3F 00
  // 00.
  for (uint32_t word : {0u, 1u, 0x10u, 0x3FFFu}) movie.insert(movie.end(), {uint8_t(word), uint8_t(word >> 8), 0, 0});
  seed("movie", "four_frames", movie);
  seed("movie", "empty_container", movie_header(0));
}

// The order matters, since the seeds share one running board: the full blob and the baseline come
// first, then two frames move the machine on, and the later snapshot, NVRAM image and change list
// show it after them.
void board_seeds() {
  Board& board = fuzz::cartridge_board();
  seed("board_state", "cartridge", board.save_blob(Board::BlobMode::kFull));
  board.reset_rewind();
  seed("rewind", "baseline_only", board.capture_rewind());
  static int16_t audio[2 * 4096];
  char error[64] = "";
  for (uint32_t input : {0x4u, 0x10u}) {
    int frames = 0;
    adapter_set_inputs(input);
    adapter_run_frame(audio, &frames, error, sizeof error);
  }
  seed("rewind", "two_frames_later", board.capture_rewind());
  std::vector<uint8_t> nvram(size_t{1} << 20);
  nvram.resize(adapter_save_nvram(nvram.data(), nvram.size()));
  seed("nvram", "one_block", nvram);
  seed("nvram", "eeprom_only", std::vector<uint8_t>(nvram.begin(), nvram.begin() + 520));
  std::vector<uint8_t> changes = board.nand_changes();
  seed("nand_changes", "one_block", changes);
  // The count's low byte claims two entries, but only 104 zero bytes follow the first: a block
  // number of 0 and 100 bytes of content, less than a block.
  changes[0] = 2;
  changes.resize(changes.size() + 4 + 100);
  seed("nand_changes", "second_cut_short", changes);
}

void decoder_seeds() {
  test::BitWriter frames;
  test::append_frame(frames, test::TestFrame{});
  test::append_frame(frames, test::TestFrame{.packets = 3, .fraction = 1, .seed = 7, .low_rates = false});
  test::append_frame(frames, test::TestFrame{.packets = 0, .fraction = 0, .table = 5});
  seed("mpeg_audio", "built_frames", frames.bytes());
  const std::vector<uint8_t> sound = cartridge::sound_image();
  // Bytes 1 to 3 hold a big-endian offset into the image: 01 20 00 would give 0x012000. From there
  // up to 4096 bytes are taken, fewer if the image ends first.
  const uint32_t first = sound[1] << 16 | sound[2] << 8 | sound[3];
  const size_t end = std::min<size_t>(sound.size(), first + 4096);
  seed("mpeg_audio", "cartridge_phrase", std::vector<uint8_t>(sound.begin() + first, sound.begin() + end));
}

void text_seeds() {
  // The first round gives the settings writer an app description and the second a null pointer,
  // each with the adapter of its own version.
  for (int version : {0, 1}) {
    static const FrontendApp app{"orvale2", "Orvale II", "", title_adapters(), 3, "Version", "Choose"};
    SettingsContext context{&title_adapters()[version], version == 0 ? &app : nullptr, false};
    IniFile ini;
    store_ini(default_settings(context), VersionRecords{}, ini, context);
    seed("settings", version == 0 ? "versions" : "single", text_bytes(ini.text()));
  }
  // Mixes what a hand edit can bring: both comment marks, uneven spacing, hexadecimal values, a
  // negative number and an unknown section.
  seed("settings", "hand_edited",
       text_bytes("; edited\n  [display] \nwindow_scale = 12\ngamma=0x20\n# note\n[input]\nkv_p1_up = 29,-1\n"
                  "[gadgets]\nfps = 1,3\n[gameplay.kovix]\ndsw1 = 0x00FF\n[unknown]\nkey = value\n"));
  seed("profile", "every_member",
       text_bytes("{\n  \"id\": \"orvale2\", \"title\": \"Orvale II\", \"subtitle\": \"A\\u0041\\n\",\n"
                  "  \"manufacturer\": \"M\", \"year\": 2005, \"rom_hint\": \"orvale2.zip\", \"players\": 2,\n"
                  "  \"display\": {\"aspect\": \"4:3\", \"rotation\": 270, \"integer_scale\": null, \"x\": [1, {}]},\n"
                  "  \"features\": {\"save_states\": true, \"rewind\": false, \"widescreen\": null},\n"
                  "  \"theme\": {\"accent\": \"amber\"}, \"extra\": [true, false, null, -1.5e3, \"s\"]\n}\n"));
}

void romset_seeds() {
  std::vector<synthetic::SetFile> small;
  for (const char* name : {"orvale2_u4", "u2", "u23", "u24"}) small.push_back({name, std::vector<uint8_t>(64, 0x5A)});
  const fs::path archive = fuzz::scratch_folder() / "small.zip";
  for (bool deflate : {false, true}) {
    // Both rounds write the same path. The first stores the files under their own names; the
    // second deflates them and gives the entries a folder prefix, a backslash, capitals and an
    // unrelated name.
    synthetic::write_zip(
        archive, small, deflate,
        deflate ? std::vector<std::string>{"a/orvale2_u4", "b\\u2", "U23", "x.bin"} : std::vector<std::string>{});
    std::FILE* file = std::fopen(archive.c_str(), "rb");
    std::vector<uint8_t> bytes(fs::file_size(archive));
    FUZZ_CHECK(file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
    seed("romset_zip", deflate ? "deflated_in_folders" : "stored", bytes);
  }
  std::vector<uint8_t> folder;
  // The name has 10 characters and the size class is 1, so the head byte is 10 | 1 << 4 = 0x1A.
  fuzz::encode_folder_entry(folder, "orvale2_u4", 1, {0x00, 0x09, 0x00, 0x0B});
  fuzz::encode_folder_entry(folder, "u2", 3, {0xFF});
  fuzz::encode_folder_entry(folder, "u23", 2, {0x12, 0x34});
  fuzz::encode_folder_entry(folder, "u24", 2, {0x56});
  seed("romset_folder", "orvale2_sizes", folder);
  std::vector<uint8_t> names;
  fuzz::encode_folder_entry(names, "U2", 0, {1, 2, 3});
  fuzz::encode_folder_entry(names, "lumidrop_u4", 0, {4});
  seed("romset_folder", "small_files", names);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  root = argv[1];
  host_seeds();
  decoder_seeds();
  text_seeds();
  romset_seeds();
  board_seeds();
  // Released only after the last writer, since board_seeds() still runs the machine.
  release_board();
  return 0;
}
