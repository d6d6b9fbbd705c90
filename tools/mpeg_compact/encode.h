#pragma once
// Makes standard Layer II streams from synthetic signals with the installed encoders (ffmpeg
// renders the signal, twolame or ffmpeg encodes it), for tests and benchmarks that must not ship
// audio files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vx4k::tools {

enum class Encoder { twolame, ffmpeg };

struct EncodeRequest {
    Encoder encoder = Encoder::twolame;
    int rate = 16000;
    int channels = 1;
    /// twolame's mode letter (m, s, j); ffmpeg picks mono or stereo from the channel count.
    char mode = 'm';
    int bitrate_kbps = 64;
    double seconds = 1.0;
    /// An ffmpeg aevalsrc expression per channel separated by '|'; R stands for the sample rate
    /// and D for the duration. A mono request uses the first expression.
    std::string signal;
    /// Further twolame options, e.g. "-p" for CRC-protected frames or "-d" for padding.
    std::string twolame_options;
};

/// Encodes the request into `mp2`, using `work_dir` for intermediate files. On failure `error`
/// holds the failing command and its output.
bool encode_layer2(const EncodeRequest& request, const std::filesystem::path& work_dir, std::vector<uint8_t>& mp2,
                   std::string& error);

/// Runs a shell command with its output captured; on failure `error` holds both.
bool run_command(const std::string& command, const std::filesystem::path& log, std::string& error);

std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace vx4k::tools
