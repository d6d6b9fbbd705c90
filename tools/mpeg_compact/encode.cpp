#include "tools/mpeg_compact/encode.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vx4k::tools {

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

}  // namespace

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run_command(const std::string& command, const std::filesystem::path& log, std::string& error) {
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
    const std::string rate = std::to_string(request.rate);
    const std::string seconds = std::to_string(request.seconds);
    std::string expr = request.signal;
    if (request.channels == 1) expr = expr.substr(0, expr.find('|'));
    expr = replace_all(replace_all(expr, "R", rate), "D", seconds);

    if (!run_command("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'aevalsrc=" + expr + ":s=" + rate +
                         ":d=" + seconds + "' -c:a pcm_s16le " + wav.string(),
                     log, error)) {
        return false;
    }
    const std::string bitrate = std::to_string(request.bitrate_kbps);
    const std::string encode =
        request.encoder == Encoder::twolame
            ? "twolame --quiet -b " + bitrate + " -m " + std::string(1, request.mode) + " " +
                  request.twolame_options + " " + wav.string() + " " + out.string()
            : "ffmpeg -nostdin -hide_banner -loglevel error -y -i " + wav.string() + " -c:a mp2 -b:a " + bitrate +
                  "k " + out.string();
    if (!run_command(encode, log, error)) return false;
    mp2 = read_file(out);
    return true;
}

}  // namespace vx4k::tools
