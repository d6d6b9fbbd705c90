// mpeg_compact: converts a standard MPEG audio Layer II file into the sound chip's compact-header
// stream, for trying phrases by hand.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/mpeg_compact/compact_stream.h"

int main(int argc, char** argv) {
  // Wrong usage exits with 2, failures while reading, converting or writing with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <input.mp2> <output.bin>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mpeg_compact: cannot open %s\n", argv[1]);
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> mpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vx4k::tools::CompactStream stream;
  std::string error;
  if (!vx4k::tools::to_compact(mpeg, stream, error)) {
    std::fprintf(stderr, "mpeg_compact: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Opened only after the conversion succeeded, because opening truncates: a bad input leaves an
  // existing output file untouched.
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.bytes.data()), static_cast<std::streamsize>(stream.bytes.size()));
  if (!out) {
    std::fprintf(stderr, "mpeg_compact: cannot write %s\n", argv[2]);
    return 1;
  }
  // Rate and channel count are those of the last frame converted.
  std::printf("%zu frames, %d Hz, %d channel(s)\n", stream.frame_offsets.size(), stream.sample_rate, stream.channels);
  return 0;
}
