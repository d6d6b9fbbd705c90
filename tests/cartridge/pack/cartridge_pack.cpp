// Build-time helper of the test cartridge:
//   cartridge_pack title <index> <out.ld>      linker symbols: where the program runs in RAM, and the idle
//                                              loop at the title's idle pc
//   cartridge_pack wav <folder>                the phrases' source tones as 16 kHz mono WAV files
//   cartridge_pack sound <out.bin> <mp2...>    the sound ROM: tables, the sequence and the phrases
// The phrases are encoded by twolame between the last two steps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/titles.h"
#include "tests/cartridge/layout.h"
#include "tools/mpeg_compact/compact_stream.h"

using namespace vx4k;

namespace {

constexpr int kSampleRate = 16000;

struct Tone {
  int frequency_hz;  // first half
  int second_hz;     // second half (equal for a plain tone)
  int milliseconds;
  int amplitude;
};

// Indexed by phrase number.
constexpr Tone kTones[CART_PHRASE_COUNT] = {
    {523, 784, 600, 12000},  // chime
    {1046, 1046, 120, 10000},  // blip
    {220, 220, 200, 14000},    // bass A
    {330, 330, 200, 14000},    // bass B
};

// A triangle wave from an integer phase accumulator with a linear fade-out, so that the
// samples are the same on every host.
std::vector<int16_t> tone_samples(const Tone& tone) {
  const int count = kSampleRate * tone.milliseconds / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  uint32_t phase = 0;
  for (int i = 0; i < count; ++i) {
    const int hz = i < count / 2 ? tone.frequency_hz : tone.second_hz;
    phase += static_cast<uint32_t>(static_cast<uint64_t>(hz) * 0x100000000ull / kSampleRate);
    const int64_t ramp = phase >> 16;                                      // 0..65535
    const int64_t triangle = ramp < 32768 ? ramp * 2 - 32768 : 98303 - ramp * 2;  // -32768..32767
    const int64_t fade = count - i;
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(triangle * tone.amplitude / 32768 * fade / count);
  }
  return samples;
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples) {
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> out;
  const char* riff = "RIFF";
  out.insert(out.end(), riff, riff + 4);
  put_le(out, 36 + data_bytes, 4);
  const char* fmt = "WAVEfmt ";
  out.insert(out.end(), fmt, fmt + 8);
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kSampleRate, 4);
  put_le(out, kSampleRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  const char* data = "data";
  out.insert(out.end(), data, data + 4);
  put_le(out, data_bytes, 4);
  for (int16_t s : samples) put_le(out, static_cast<uint16_t>(s), 2);
  return out;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The chip ends a phrase after a frame with fewer than 36 blocks; without one it would search
// on through the rest of the ROM for another frame. The last frame gives up its last block.
void shorten_last_frame(vx4k::tools::CompactStream& stream) {
  const size_t at = stream.frame_offsets.back() / 8;
  uint32_t header = 0;
  for (int i = 0; i < 4; ++i) header = header << 8 | stream.bytes[at + static_cast<size_t>(i)];
  constexpr uint32_t kPacketsAndFraction = 0xF300;
  header = (header & ~kPacketsAndFraction) | 11u << 12 | 2u << 8;  // 3 x 11 + 2 = 35 blocks
  for (int i = 0; i < 4; ++i) stream.bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(header >> (24 - 8 * i));
}

void put_table_entry(std::vector<uint8_t>& rom, uint32_t at, uint32_t address) {
  rom[at] = 0;
  rom[at + 1] = static_cast<uint8_t>(address >> 16);
  rom[at + 2] = static_cast<uint8_t>(address >> 8);
  rom[at + 3] = static_cast<uint8_t>(address);
}

// Channel 3 alternates the two bass phrases every CART_SEQUENCE_TEMPO x 32 + 31 samples.
const std::vector<uint8_t> kBassSequence = {
    0x4C, CART_PHRASE_BASS_A, 0x4D, 0x70, 0x4E, 8, 0x4F, 2, 0x0E, 0,
    0x4C, CART_PHRASE_BASS_B, 0x4F, 2,    0x0E, 0, 0x0F, 0,
};

int write_title_symbols(int index, const char* out_path) {
  const TitleDef& title = title_def(index);
  std::ofstream out(out_path, std::ios::trunc);
  char text[160];
  std::snprintf(text, sizeof text, "PROGRAM_RAM = 0x%08X;\nIDLE_PC = 0x%08X;\nidle_word = 0x%08X;\n",
                0x80000000u | CART_PROGRAM_ADDR, 0x80000000u | title.idle_pc, 0x8C000000u + title.idle_ram_offset);
  out << text;
  return out ? 0 : 1;
}

int write_wavs(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int n = 0; n < CART_PHRASE_COUNT; ++n) {
    const auto path = folder / ("phrase" + std::to_string(n) + ".wav");
    if (!write_file(path, wav_file(tone_samples(kTones[n])))) {
      std::fprintf(stderr, "cartridge_pack: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int write_sound(const char* out_path, int phrase_count, char** phrase_paths) {
  std::vector<uint8_t> rom(CART_SOUND_PHRASES_AT, 0);
  put_table_entry(rom, 0x400 + 4 * CART_SEQUENCE_BASS, CART_SOUND_SEQUENCES_AT);
  std::copy(kBassSequence.begin(), kBassSequence.end(), rom.begin() + CART_SOUND_SEQUENCES_AT);
  for (int n = 0; n < phrase_count; ++n) {
    std::vector<uint8_t> mpeg;
    vx4k::tools::CompactStream stream;
    std::string error;
    if (!read_file(phrase_paths[n], mpeg) || !vx4k::tools::to_compact(mpeg, stream, error)) {
      std::fprintf(stderr, "cartridge_pack: %s: %s\n", phrase_paths[n], error.empty() ? "cannot read" : error.c_str());
      return 1;
    }
    shorten_last_frame(stream);
    rom.resize((rom.size() + 15) & ~size_t{15}, 0);
    put_table_entry(rom, 4 * static_cast<uint32_t>(n), static_cast<uint32_t>(rom.size()));
    rom.insert(rom.end(), stream.bytes.begin(), stream.bytes.end());
  }
  if (!write_file(out_path, rom)) {
    std::fprintf(stderr, "cartridge_pack: cannot write %s\n", out_path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "title" && argc == 4) {
    const int index = std::atoi(argv[2]);
    if (index >= 0 && index < kTitleCount) return write_title_symbols(index, argv[3]);
  }
  if (command == "wav" && argc == 3) return write_wavs(argv[2]);
  if (command == "sound" && argc == 3 + CART_PHRASE_COUNT) return write_sound(argv[2], CART_PHRASE_COUNT, argv + 3);
  std::fprintf(stderr,
               "usage: cartridge_pack title <index> <out.ld> | wav <folder> | sound <out.bin> <%d phrase .mp2 files>\n",
               CART_PHRASE_COUNT);
  return 2;
}
