#pragma once
// Makes standard Layer II streams from synthetic signals with the installed encoders (twolame
// or ffmpeg), for tests and benchmarks that must not ship audio files. The signals are rendered
// here into a 16-bit WAV file, which saves starting one more program per stream.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vx4k::tools {

enum class Encoder { twolame, ffmpeg };

enum class Signal {
  /// 440 Hz left, 660 Hz right.
  tone,
  /// Linear chirps across the whole band, left upwards, right downwards.
  sweep,
  /// Independent white noise per channel.
  noise,
  /// Nearly full-scale square waves, which overshoot after coding.
  square,
  /// A tone with noise on top.
  tone_and_noise,
};

struct EncodeRequest {
  Encoder encoder = Encoder::twolame;
  int rate = 16000;
  int channels = 1;
  /// twolame's mode letter (m, s, j); ffmpeg picks mono or stereo from the channel count.
  char mode = 'm';
  int bitrate_kbps = 64;
  double seconds = 1.0;
  /// A mono request gets the signal's left channel.
  Signal signal = Signal::tone;
  /// Further twolame options, e.g. "-p" for CRC-protected frames or "-d" for padding.
  std::string twolame_options;
};

/// Encodes the request into `mp2`, using `work_dir` for intermediate files. On failure `error`
/// holds the failing command and its output.
bool encode_layer2(const EncodeRequest& request, const std::filesystem::path& work_dir, std::vector<uint8_t>& mp2,
                   std::string& error);

/// Renders the signal as interleaved 16-bit samples.
std::vector<int16_t> render(Signal signal, int rate, int channels, double seconds);

/// Runs a shell command with its output captured; on failure `error` holds both.
bool run_command(const std::string& command, const std::filesystem::path& log, std::string& error);

std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace vx4k::tools
