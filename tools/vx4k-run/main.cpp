// Headless runner: loads a title through its adapter, runs frames with an input script, and
// writes what came out (last frame as PNG, sound as WAV, the NVRAM image), printing per-frame
// hashes of picture and sound, the speed and the share of translated code. No window, no audio
// device: tests and benchmarks drive the real adapter through it.
//
//   vx4k-run --title orvale2 --rom PATH [--frames N] [--input FILE] [--interpreter]
//            [--png FILE] [--wav FILE] [--nvram FILE] [--load-nvram FILE] [--hashes]
//
// Input script: one "FRAME MASK" pair per line (decimal frame, hexadecimal input word); the word
// applies from that frame on. Lines starting with '#' are comments.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "persist/png.h"

using namespace vx4k;

namespace {

struct Options {
  std::string title = "orvale2";
  std::string rom;
  long frames = 600;
  std::string input_script;
  bool interpreter = false;
  std::string png, wav, nvram_out, nvram_in;
  bool hashes = false;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "vx4k-run: %s\nusage: vx4k-run --title ID --rom PATH [--frames N] [--input FILE] [--interpreter]\n"
               "                [--png FILE] [--wav FILE] [--nvram FILE] [--load-nvram FILE] [--hashes]\n",
               message);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--title") o.title = value();
    else if (arg == "--rom") o.rom = value();
    else if (arg == "--frames") o.frames = std::atol(value().c_str());
    else if (arg == "--input") o.input_script = value();
    else if (arg == "--interpreter") o.interpreter = true;
    else if (arg == "--png") o.png = value();
    else if (arg == "--wav") o.wav = value();
    else if (arg == "--nvram") o.nvram_out = value();
    else if (arg == "--load-nvram") o.nvram_in = value();
    else if (arg == "--hashes") o.hashes = true;
    else usage(("unknown option " + arg).c_str());
  }
  if (o.rom.empty()) usage("--rom is required");
  return o;
}

std::map<long, uint32_t> read_script(const std::string& path) {
  std::map<long, uint32_t> changes;
  if (path.empty()) return changes;
  std::ifstream in(path);
  if (!in) usage(("cannot read " + path).c_str());
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long frame = 0;
    unsigned mask = 0;
    if (std::sscanf(line.c_str(), "%ld %x", &frame, &mask) == 2) changes[frame] = mask;
  }
  return changes;
}

bool write_bytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& stereo, uint32_t rate) {
  std::vector<uint8_t> out;
  const uint32_t data_bytes = static_cast<uint32_t>(stereo.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_le(out, 36 + data_bytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 2, 2);  // stereo
  put_le(out, rate, 4);
  put_le(out, rate * 4, 4);
  put_le(out, 4, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data_bytes, 4);
  const auto* bytes = reinterpret_cast<const uint8_t*>(stereo.data());
  out.insert(out.end(), bytes, bytes + data_bytes);
  return out;
}

uint32_t crc_of(const void* data, size_t size) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), static_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  const Adapter* adapters = title_adapters();
  const Adapter* adapter = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (o.title == adapters[i].id) adapter = &adapters[i];
  }
  if (!adapter) usage(("unknown title " + o.title).c_str());
  force_interpreter = o.interpreter;

  char error[512] = "";
  if (!adapter->load_rom(o.rom.c_str(), error, sizeof error)) {
    std::fprintf(stderr, "vx4k-run: %s\n", error);
    return 1;
  }
  if (!o.nvram_in.empty()) {
    std::ifstream in(o.nvram_in, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (!adapter->load_nvram(image.data(), image.size())) std::fprintf(stderr, "vx4k-run: NVRAM image refused\n");
  }
  uint16_t dips[4] = {0, 0, 0, 0};
  adapter->set_dip_switches(dips);
  adapter->reset();
  adapter->set_inputs(0);

  std::map<long, uint32_t> script = read_script(o.input_script);
  std::vector<int16_t> audio(2 * static_cast<size_t>(adapter->max_audio_frames) + 16);
  std::vector<int16_t> all_audio;
  std::vector<uint32_t> picture(static_cast<size_t>(adapter->width) * adapter->height);
  uint32_t inputs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long frame = 0; frame < o.frames; ++frame) {
    auto change = script.find(frame);
    if (change != script.end()) inputs = change->second;
    adapter->set_inputs(inputs);
    int written = 0;
    adapter->run_frame(audio.data(), &written, error, 300);
    adapter->get_frame32(picture.data());
    all_audio.insert(all_audio.end(), audio.begin(), audio.begin() + 2 * written);
    if (o.hashes) {
      std::printf("frame %ld picture %08X audio %08X samples %d\n", frame + 1,
                  crc_of(picture.data(), picture.size() * 4), crc_of(audio.data(), size_t(written) * 4), written);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  char native[96] = "";
  adapter->info_gadgets[1].text(native, sizeof native, 0);
  std::printf("%ld frames in %.2f s: %.1f frames/s (%.2f x real time); %s\n", o.frames, seconds,
              o.frames / seconds, o.frames / seconds / adapter->fps, native);
  std::printf("picture %08X audio %08X\n", crc_of(picture.data(), picture.size() * 4),
              crc_of(all_audio.data(), all_audio.size() * 2));

  int status = 0;
  if (!o.png.empty()) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb = picture_to_rgb(picture.data(), adapter->width, adapter->height, 0, w, h);
    std::vector<uint8_t> png = encode_png(rgb.data(), w, h);
    if (png.empty() || !write_bytes(o.png, png.data(), png.size())) status = 1;
  }
  if (!o.wav.empty()) {
    std::vector<uint8_t> wav = wav_file(all_audio, static_cast<uint32_t>(adapter->sample_rate));
    if (!write_bytes(o.wav, wav.data(), wav.size())) status = 1;
  }
  if (!o.nvram_out.empty()) {
    std::vector<uint8_t> image(1 << 20);
    size_t size = adapter->save_nvram(image.data(), image.size());
    if (!write_bytes(o.nvram_out, image.data(), size)) status = 1;
  }
  adapter->shutdown();
  if (status) std::fprintf(stderr, "vx4k-run: could not write an output file\n");
  return status;
}
