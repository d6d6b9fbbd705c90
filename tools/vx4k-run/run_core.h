#pragma once
// The headless frame loop that vx4k-run and the golden tests share, so that a hash printed by
// the runner and a hash checked by a test are computed by the same code from the same calls.
//
//   const Adapter* adapter = find_adapter("kovix");
//   StartOptions options;
//   options.rom = path;
//   StartResult started = start_title(*adapter, options);
//   FrameLoop loop(*adapter, script);
//   for (long frame = 1; frame <= 120; ++frame) std::puts(frame_line(frame, loop.step()).c_str());
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/adapter.h"
#include "base/crc32.h"

namespace vx4k::headless {

// Frame (counted from 0) -> input word that applies from that frame on.
using InputScript = std::map<long, uint32_t>;

// Reads an input script: one "FRAME MASK" pair per line (decimal frame, hexadecimal input word);
// lines starting with '#' and lines that are not such a pair are skipped. False when the file
// cannot be read.
bool read_input_script(const std::string& path, InputScript& script);

// The adapter whose id is `id`, or null.
const Adapter* find_adapter(const std::string& id);

struct StartOptions {
  std::string rom;
  bool interpreter = false;
  std::optional<std::vector<uint8_t>> nvram;  // an NVRAM image to load
  uint16_t dip_word = 0;                      // the first DIP bank
};

struct StartResult {
  bool loaded = false;
  std::string error;           // why the set did not load
  bool nvram_refused = false;  // the title did not take the NVRAM image and runs without it
};

// Loads the set, the NVRAM image and the DIP switches and resets: the state a host starts a game
// in, with no input pressed. The interpreter choice holds for this load.
StartResult start_title(const Adapter& adapter, const StartOptions& options);

struct FrameHashes {
  uint32_t picture = 0;  // CRC-32 of the frame's 0x00RRGGBB pixels
  uint32_t audio = 0;    // CRC-32 of the stereo 16-bit samples the frame delivered
  int samples = 0;       // stereo frames delivered
  bool operator==(const FrameHashes&) const = default;
};

// "frame N picture XXXXXXXX audio XXXXXXXX samples N": the line vx4k-run --hashes prints and
// the golden tests store, `frame` counted from 1.
std::string frame_line(long frame, const FrameHashes& hashes);
// Reads a line written by frame_line; false when it is not one.
bool parse_frame_line(const std::string& line, long& frame, FrameHashes& hashes);

// Runs the frames of a started title one by one, applying the input script, and keeps the last
// picture and all the sound.
class FrameLoop {
 public:
  FrameLoop(const Adapter& adapter, InputScript script);

  FrameHashes step();
  long frames_run() const { return frames_run_; }
  const std::vector<uint32_t>& picture() const { return picture_; }
  const std::vector<int16_t>& all_audio() const { return all_audio_; }
  // The last picture as 8-bit RGB rows, unrotated, as the PNG files hold it.
  std::vector<uint8_t> picture_rgb() const;

 private:
  const Adapter& adapter_;
  InputScript script_;
  uint32_t inputs_ = 0;
  long frames_run_ = 0;
  std::vector<int16_t> audio_;
  std::vector<int16_t> all_audio_;
  std::vector<uint32_t> picture_;
};

}  // namespace vx4k::headless
