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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "persist/png.h"
#include "tools/vx4k-run/run_core.h"

using namespace vx4k;

namespace {

// An empty path means the option was not given, and the matching input or output step is then
// skipped.
struct Options {
  std::string title = "orvale2";
  std::string rom;
  long frames = 600;
  std::string input_script;
  bool interpreter = false;
  std::string png, wav, nvram_out, nvram_in;
  bool hashes = false;
};

// Exits with 2, which keeps command-line mistakes apart from the 1 used for load and write
// failures. Since it never returns, callers need no code after it.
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
    // Takes the next argument and moves i past it, so the loop does not read the value as an
    // option. An option given twice keeps its last value.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--title")
      o.title = value();
    else if (arg == "--rom")
      o.rom = value();
    else if (arg == "--frames")
      o.frames = std::atol(value().c_str());
    else if (arg == "--input")
      o.input_script = value();
    else if (arg == "--interpreter")
      o.interpreter = true;
    else if (arg == "--png")
      o.png = value();
    else if (arg == "--wav")
      o.wav = value();
    else if (arg == "--nvram")
      o.nvram_out = value();
    else if (arg == "--load-nvram")
      o.nvram_in = value();
    else if (arg == "--hashes")
      o.hashes = true;
    else
      usage(("unknown option " + arg).c_str());
  }
  if (o.rom.empty()) usage("--rom is required");
  return o;
}

bool write_bytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds the whole file in memory for interleaved stereo. A stereo frame takes 4 bytes, so 48000
// Hz gives a byte rate of 192000.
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
  // The samples are copied in memory order, which matches the WAV layout on a little-endian host.
  const auto* bytes = reinterpret_cast<const uint8_t*>(stereo.data());
  out.insert(out.end(), bytes, bytes + data_bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vx4k::headless;
  Options o = parse(argc, argv);
  const Adapter* adapter = find_adapter(o.title);
  if (!adapter) usage(("unknown title " + o.title).c_str());
  InputScript script;
  if (!o.input_script.empty() && !read_input_script(o.input_script, script)) {
    usage(("cannot read " + o.input_script).c_str());
  }

  StartOptions start_options;
  start_options.rom = o.rom;
  start_options.interpreter = o.interpreter;
  // The image is set only when the option was given; without it start_title makes no load_nvram
  // call at all.
  if (!o.nvram_in.empty()) {
    std::ifstream in(o.nvram_in, std::ios::binary);
    start_options.nvram.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  StartResult started = start_title(*adapter, start_options);
  if (!started.loaded) {
    std::fprintf(stderr, "vx4k-run: %s\n", started.error.c_str());
    return 1;
  }
  // A refused image is only reported, and the run continues without it.
  if (started.nvram_refused) std::fprintf(stderr, "vx4k-run: NVRAM image refused\n");

  // Built after start_title, since step() drives a title that is already loaded and reset.
  FrameLoop loop(*adapter, std::move(script));
  // Loading is left out of the measured time. The hashing inside step() is included, with or
  // without --hashes, and so is printing the lines.
  const auto start = std::chrono::steady_clock::now();
  // Counts from 1 for the printed lines, while the input script counts from 0: the line for frame
  // 1 shows the result of script entry 0.
  for (long frame = 1; frame <= o.frames; ++frame) {
    const FrameHashes hashes = loop.step();
    if (o.hashes) std::printf("%s\n", frame_line(frame, hashes).c_str());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  char native[96] = "";
  adapter->info_gadgets[1].text(native, sizeof native, 0);
  // The last ratio compares the speed with the title's own frame rate: 600 frames in 2 s are 300
  // frames/s, which is 5.00 times real time for a title at 60 frames/s.
  std::printf("%ld frames in %.2f s: %.1f frames/s (%.2f x real time); %s\n", o.frames, seconds, o.frames / seconds,
              o.frames / seconds / adapter->fps, native);
  const std::vector<uint32_t>& picture = loop.picture();
  const std::vector<int16_t>& all_audio = loop.all_audio();
  // The picture checksum covers the last frame only, the audio checksum the sound of the whole
  // run. The factors 4 and 2 turn pixels and samples into bytes.
  std::printf("picture %08X audio %08X\n", crc32_of(picture.data(), picture.size() * 4),
              crc32_of(all_audio.data(), all_audio.size() * 2));

  // A failed output only sets the status, so the remaining files are still attempted and the
  // adapter is still shut down.
  int status = 0;
  if (!o.png.empty()) {
    std::vector<uint8_t> png = encode_png(loop.picture_rgb().data(), adapter->width, adapter->height);
    // An empty result from the encoder counts as a failure and writes no file.
    if (png.empty() || !write_bytes(o.png, png.data(), png.size())) status = 1;
  }
  if (!o.wav.empty()) {
    std::vector<uint8_t> wav = wav_file(all_audio, static_cast<uint32_t>(adapter->sample_rate));
    if (!write_bytes(o.wav, wav.data(), wav.size())) status = 1;
  }
  if (!o.nvram_out.empty()) {
    // Gives the adapter 1 MiB of room; only the size it returns goes to the file. This happens
    // before shutdown(), while the title is still loaded.
    std::vector<uint8_t> image(1 << 20);
    size_t size = adapter->save_nvram(image.data(), image.size());
    if (!write_bytes(o.nvram_out, image.data(), size)) status = 1;
  }
  adapter->shutdown();
  if (status) std::fprintf(stderr, "vx4k-run: could not write an output file\n");
  return status;
}
