/*
 * Turns a request into Layer II bytes in three steps: render the signal to samples, write them as
 * a WAV file in the work directory, and run an external encoder on it through the shell. The
 * encoder's output file is then read back into memory. Intermediate file names are fixed, so calls
 * that overlap in time need separate work directories, and the directory must already exist.
 */
#include "tools/mpeg_compact/encode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

namespace vx4k::tools {

namespace {

double signal_value(Signal signal, int channel, double t, double rate, double seconds, std::mt19937& rng) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  // Dividing the 32-bit draw by 2^32 gives [0, 1), which is then stretched to [-1, 1). Each call
  // advances the shared generator, so the two channels of a frame get different values.
  const auto noise = [&rng] { return 2.0 * (rng() / 4294967296.0) - 1.0; };
  const bool left = channel == 0;
  switch (signal) {
    case Signal::tone: return left ? 0.5 * std::sin(kTwoPi * 440 * t) : 0.4 * std::sin(kTwoPi * 660 * t + 1);
    case Signal::sweep: {
      const double glide = (rate / 2 - 100) / (4 * seconds);
      return left ? 0.8 * std::sin(kTwoPi * (50 * t + glide * t * t))
                  : 0.7 * std::sin(kTwoPi * ((rate / 2 - 50) * t - glide * t * t));
    }
    case Signal::noise: return 0.5 * noise();
    case Signal::square: return 0.99 * (std::sin(kTwoPi * (left ? 300 : 410) * t) < 0 ? -1.0 : 1.0);
    case Signal::tone_and_noise: return 0.4 * std::sin(kTwoPi * (left ? 330 : 495) * t) + 0.2 * noise();
  }
  return 0.0;
}

// Lowest byte first, as WAV requires: 0x1234 in two bytes becomes 34 12.
void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, int rate, int channels) {
  std::vector<uint8_t> file;
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 2);
  for (char c : std::string("RIFF")) file.push_back(static_cast<uint8_t>(c));
  // The RIFF size leaves out its own 8-byte chunk header. The 36 covers "WAVE" (4), the format
  // chunk (8 + 16) and the data chunk's header (8), so one second of 16000 Hz mono has 32000 data
  // bytes and a size of 32036.
  put_le(file, 36 + data_bytes, 4);
  for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
  put_le(file, 16, 4);
  put_le(file, 1, 2);  // PCM
  put_le(file, channels, 2);
  put_le(file, rate, 4);
  put_le(file, rate * channels * 2, 4);
  put_le(file, channels * 2, 2);
  put_le(file, 16, 2);
  for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
  put_le(file, data_bytes, 4);
  for (int16_t s : samples) put_le(file, static_cast<uint16_t>(s), 2);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

}  // namespace

std::vector<int16_t> render(Signal signal, int rate, int channels, double seconds) {
  // The fixed seed makes every run render the same noise, so results can be compared between runs.
  std::mt19937 rng(1);
  // Rounds down, so a trailing fraction of a frame is dropped.
  const auto frames = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> samples;
  samples.reserve(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (int ch = 0; ch < channels; ++ch) {
      // Clamping comes before scaling so that the cast to 16 bits cannot wrap. An input of 0.5
      // scales to 16383.5 and rounds to 16384.
      const double v = std::clamp(signal_value(signal, ch, t, rate, seconds, rng), -1.0, 1.0);
      samples.push_back(static_cast<int16_t>(std::lround(v * 32767.0)));
    }
  }
  return samples;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run_command(const std::string& command, const std::filesystem::path& log, std::string& error) {
  // The order of the redirections matters: standard output goes to the log first, then standard
  // error joins it there.
  const std::string full = command + " >" + log.string() + " 2>&1";
  if (std::system(full.c_str()) == 0) return true;
  const auto text = read_file(log);
  error = "command failed (the tools come from scripts/bootstrap): " + command + "\n" +
          std::string(text.begin(), text.end());
  return false;
}

bool encode_layer2(const EncodeRequest& request, const std::filesystem::path& work_dir, std::vector<uint8_t>& mp2,
                   std::string& error) {
  const auto wav = work_dir / "in.wav";
  const auto out = work_dir / "out.mp2";
  const auto log = work_dir / "log.txt";
  if (!write_wav(wav, render(request.signal, request.rate, request.channels, request.seconds), request.rate,
                 request.channels)) {
    error = "cannot write " + wav.string();
    return false;
  }
  const std::string bitrate = std::to_string(request.bitrate_kbps);
  // Only twolame receives the mode letter and the extra options. For ffmpeg, -y lets it replace an
  // out.mp2 left by an earlier call, and -nostdin keeps it from waiting for input.
  const std::string encode = request.encoder == Encoder::twolame
                                 ? "twolame --quiet -b " + bitrate + " -m " + std::string(1, request.mode) + " " +
                                       request.twolame_options + " " + wav.string() + " " + out.string()
                                 : "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + wav.string() +
                                       " -c:a mp2 -b:a " + bitrate + "k " + out.string();
  if (!run_command(encode, log, error)) return false;
  // Reached only after the encoder succeeded, so a failure leaves the caller's mp2 as it was.
  mp2 = read_file(out);
  return true;
}

}  // namespace vx4k::tools
