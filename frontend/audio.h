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

// Keeps the device queue at the latency target. SDL's device thread takes a whole device buffer at
// a time and plays silence for whatever the queue lacks, while the game hands over one frame of
// sound at a time, so the target is the margin that absorbs late frames and the device buffer's
// pull. The device is held until the target is queued (at open, after every clear and after a
// dry queue), and a slow trim of the sound's length keeps the queue there when the device's clock
// runs a little faster or slower than the game's.
class QueueKeeper {
 public:
  void reset(uint32_t target_bytes);
  // Before a frame's sound is queued: `queued_bytes` is what the playing device still holds. An
  // empty queue means it ran dry since the last frame, however many device buffers the silence
  // lasted: one underrun (true). The device is then held until the target is queued again.
  bool ran_dry(bool device_playing, uint32_t queued_bytes);
  // After a frame's sound is queued; true when the device may play.
  bool filled(uint32_t queued_bytes);
  // Output frames per source frame for the next sound, from the recent queue level: above 1 while
  // the queue is short of the target, below 1 while it is over.
  double trim() const;
  bool filling() const { return filling_; }

 private:
  uint32_t target_bytes_ = 0;
  double level_bytes_ = 0;
  bool filling_ = true;
};

// Length of a trimmed piece of sound: `frames` times the trim plus the fraction carried over from
// the pieces before, whose new fraction is left in `carry`.
int trimmed_frames(int frames, double trim, double& carry);
// Linear interpolation of `frames` stereo frames onto `out_frames` (both at least 2; first and last
// kept); equal counts copy the sound unchanged.
void stretch_frames(const int16_t* in, int frames, int16_t* out, int out_frames);

struct AudioRequest {
  std::string device;  // empty: the system default
  int latency_ms = 64;
  double sample_rate = 16000.0;
};

// Closed explicitly by the host's shutdown, which orders it before SDL goes down.
class AudioOutput {
 public:
  // (Re)opens the device; without one the program runs silently. Held paused when asked, and in any
  // case until the first sound reaches the latency target.
  void open(const AudioRequest& request, bool start_paused);
  void close();
  // `frames_since_start` keeps the first frames of a game out of the underrun count. An underrun is
  // one stretch of silence the device had to play because the queue ran dry.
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
  // Bytes the queue is filled to before the device plays.
  uint32_t target_bytes() const;
  // The device plays unless the host paused it or the keeper holds it to refill the queue.
  void update_device_pause();
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioStream* stream_ = nullptr;
  SDL_AudioSpec obtained_{};
  int latency_ms_ = 64;
  int underruns_ = 0;
  int drops_ = 0;
  bool host_paused_ = false;
  bool device_playing_ = false;
  QueueKeeper keeper_;
  double trim_carry_ = 0;
  std::vector<int16_t> scratch_ = std::vector<int16_t>(2 * kMaxQueuedFrames);
  std::vector<int16_t> trimmed_ = std::vector<int16_t>(2 * (kMaxQueuedFrames + kMaxQueuedFrames / 32 + 2));
  std::vector<uint8_t> transfer_ = std::vector<uint8_t>(kTransferBytes);
};

// (Re)opens the host's sound output from the settings; paused while the menu is open.
void reopen_audio(HostState& h);

}  // namespace vx4k
