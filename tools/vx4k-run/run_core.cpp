/*
 * Prepares a title through its adapter's function table and then steps it frame by frame, hashing
 * the picture and sound of each step. start_title has to succeed before a FrameLoop is stepped.
 * The loop owns the buffers the adapter fills and gathers all sound as it goes, and the text
 * helpers turn a step's hashes into a line and back.
 */
#include "tools/vx4k-run/run_core.h"

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "entry/adapter_ops.h"
#include "entry/adapters.h"
#include "persist/png.h"

namespace vx4k::headless {

bool read_input_script(const std::string& path, InputScript& script) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long frame = 0;
    unsigned mask = 0;
    // Both fields must parse: "120 1f" stores 0x1F for frame 120. A repeated frame keeps its last
    // mask.
    if (std::sscanf(line.c_str(), "%ld %x", &frame, &mask) == 2) script[frame] = mask;
  }
  return true;
}

const Adapter* find_adapter(const std::string& id) {
  const Adapter* adapters = title_adapters();
  for (int i = 0; i < 3; ++i) {
    if (id == adapters[i].id) return &adapters[i];
  }
  return nullptr;
}

StartResult start_title(const Adapter& adapter, const StartOptions& options) {
  StartResult result;
  // Set before load_rom so that the choice is in place when the set loads.
  force_interpreter = options.interpreter;
  char error[512] = "";
  if (!adapter.load_rom(options.rom.c_str(), error, sizeof error)) {
    result.error = error;
    return result;
  }
  result.loaded = true;
  if (options.nvram) result.nvram_refused = !adapter.load_nvram(options.nvram->data(), options.nvram->size());
  uint16_t dips[4] = {options.dip_word, 0, 0, 0};
  // The switches are set before the reset, so the title starts up with them in place.
  adapter.set_dip_switches(dips);
  adapter.reset();
  adapter.set_inputs(0);
  return result;
}

std::string frame_line(long frame, const FrameHashes& hashes) {
  // The longest line takes 78 characters with a 64-bit frame number, so 96 is enough.
  char line[96];
  std::snprintf(line, sizeof line, "frame %ld picture %08" PRIX32 " audio %08" PRIX32 " samples %d", frame,
                hashes.picture, hashes.audio, hashes.samples);
  return line;
}

bool parse_frame_line(const std::string& line, long& frame, FrameHashes& hashes) {
  unsigned picture = 0, audio = 0;
  int samples = 0, end = 0;
  // %n stores how many characters were consumed and does not count towards the 4. Comparing it
  // with the line's length refuses trailing text. A failed parse may already have changed frame,
  // but not hashes.
  if (std::sscanf(line.c_str(), "frame %ld picture %x audio %x samples %d%n", &frame, &picture, &audio, &samples,
                  &end) != 4 ||
      static_cast<size_t>(end) != line.size()) {
    return false;
  }
  hashes = {picture, audio, samples};
  return true;
}

FrameLoop::FrameLoop(const Adapter& adapter, InputScript script)
    : adapter_(adapter),
      script_(std::move(script)),
      audio_(2 * static_cast<size_t>(adapter.max_audio_frames) + 16),
      picture_(static_cast<size_t>(adapter.width) * adapter.height) {}

FrameHashes FrameLoop::step() {
  // Only an exact frame number changes the inputs; otherwise the last mask stays in force. With
  // entries 0 → 1 and 10 → 0, frames 0 to 9 get 1 and later ones 0.
  auto change = script_.find(frames_run_);
  if (change != script_.end()) inputs_ = change->second;
  adapter_.set_inputs(inputs_);
  int written = 0;
  char error[256] = "";
  adapter_.run_frame(audio_.data(), &written, error, sizeof error);
  adapter_.get_frame32(picture_.data());
  // written counts stereo frames: twice as many samples, four times as many bytes.
  all_audio_.insert(all_audio_.end(), audio_.begin(), audio_.begin() + 2 * written);
  ++frames_run_;
  return {crc32_of(picture_.data(), picture_.size() * 4), crc32_of(audio_.data(), static_cast<size_t>(written) * 4),
          written};
}

std::vector<uint8_t> FrameLoop::picture_rgb() const {
  int width = 0, height = 0;
  return picture_to_rgb(picture_.data(), adapter_.width, adapter_.height, 0, width, height);
}

}  // namespace vx4k::headless
