// The compressed-audio decoder on arbitrary bitstreams: every frame it accepts lies inside the
// stream and says what it wrote, a refused frame leaves the position alone, and a decoder saved
// and restored between frames decodes the rest exactly as the one that went on.
#include <array>
#include <cstring>
#include <vector>

#include "base/state_io.h"
#include "fuzz_check.h"
#include "sound/mpeg_audio.h"

using namespace vx4k;

namespace {

constexpr int kMaxFrames = 48;

// The two reserved sampling indices name no rate; the chip plays at its own rate whatever a frame says.
bool known_rate(int rate) {
  for (int r : {44100, 48000, 32000, 22050, 24000, 16000, 0}) {
    if (rate == r) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // The decoder reads the stream in place, as it reads the sound ROM.
  const std::vector<uint8_t> rom(data, data + size);
  const uint32_t end = static_cast<uint32_t>(size * 8);
  mpeg_audio decoder(rom.data());
  mpeg_audio restored(rom.data());
  bool restored_running = false;
  uint32_t pos = 0, restored_pos = 0;
  std::array<int16_t, mpeg_audio::kMaxOutputSamples> out{}, restored_out{};
  for (int i = 0; i < kMaxFrames; ++i) {
    mpeg_audio::Frame frame, restored_frame;
    const uint32_t before = pos;
    const bool decoded = decoder.decode_frame(pos, end, out, frame);
    if (restored_running) {
      FUZZ_CHECK(restored.decode_frame(restored_pos, end, restored_out, restored_frame) == decoded);
      FUZZ_CHECK(restored_pos == pos);
    }
    if (!decoded) {
      FUZZ_CHECK(pos == before);
      break;
    }
    FUZZ_CHECK(pos > before && pos <= end);
    FUZZ_CHECK(frame.channels == 1 || frame.channels == 2);
    FUZZ_CHECK(frame.samples_per_channel >= 0 && frame.samples_per_channel <= mpeg_audio::kMaxSamplesPerChannel);
    FUZZ_CHECK(frame.samples_per_channel % 32 == 0);
    FUZZ_CHECK(known_rate(frame.sample_rate));
    if (restored_running) {
      FUZZ_CHECK(restored_frame.samples_per_channel == frame.samples_per_channel);
      const size_t count = static_cast<size_t>(frame.samples_per_channel) * frame.channels;
      FUZZ_CHECK(std::memcmp(out.data(), restored_out.data(), count * sizeof(int16_t)) == 0);
    }
    if (i == 0) {
      // The state as the board saves it, read into a second decoder that goes on from here.
      StateWriter writer;
      decoder.serialize(writer);
      FUZZ_CHECK(writer.size() == mpeg_audio::kStateSize);
      StateReader reader(writer.data().data(), writer.size());
      restored.serialize(reader);
      FUZZ_CHECK(!reader.error());
      restored_running = true;
      restored_pos = pos;
    }
  }
  return 0;
}
