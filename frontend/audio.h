#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vx4k {

struct HostState;

// Sound output: the adapter's 16-bit stereo frames, scaled by the volume, resampled to the device
// rate by an SDL audio stream and queued on the device, with the queue kept near the latency target.

constexpr int kMaxQueuedFrames = 4096;
constexpr int kTransferBytes = 16384;

// Device buffer size in sample frames for a latency target.
int audio_buffer_frames(int latency_ms);
// 0 when muted, else volume * 256 / 100: 256 is unity gain.
int audio_gain(int volume, bool mute);
void scale_samples(const int16_t* in, int16_t* out, size_t samples, int gain);
// Bytes queued beyond which a further piece is dropped; 0 means never drop.
uint32_t drop_threshold_bytes(int byte_rate, int latency_ms);

struct AudioRequest {
  std::string device;  // empty: the system default
  int latency_ms = 64;
  double sample_rate = 16000.0;
};

// Closed explicitly by the host's shutdown, which orders it before SDL goes down.
class AudioOutput {
 public:
  // (Re)opens the device; without one the program runs silently. Starts paused when asked.
  void open(const AudioRequest& request, bool start_paused);
  void close();
  // `frames_since_start` keeps the first frames of a game out of the underrun count.
  void queue(const int16_t* samples, int frames, int volume, bool mute, unsigned long long frames_since_start);
  void clear();
  void pause(bool paused);

  bool is_open() const { return device_ != 0; }
  int obtained_rate() const { return obtained_.freq; }
  // Sound waiting in the device queue, in milliseconds.
  double queued_ms() const;
  int underruns() const { return underruns_; }
  int drops() const { return drops_; }

 private:
  int byte_rate() const;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioStream* stream_ = nullptr;
  SDL_AudioSpec obtained_{};
  int latency_ms_ = 64;
  int underruns_ = 0;
  int drops_ = 0;
  std::vector<int16_t> scratch_ = std::vector<int16_t>(2 * kMaxQueuedFrames);
  std::vector<uint8_t> transfer_ = std::vector<uint8_t>(kTransferBytes);
};

// (Re)opens the host's sound output from the settings; paused while the menu is open.
void reopen_audio(HostState& h);

}  // namespace vx4k
