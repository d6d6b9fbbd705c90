#include "frontend/audio.h"

#include <algorithm>
#include <cmath>

#include "frontend/host_state.h"
#include "frontend/log.h"

namespace vx4k {

int audio_buffer_frames(int latency_ms) {
  if (latency_ms < 24) return 256;
  int d = 256;
  for (;;) {
    int b = 2 * d;
    if (d * 2000 / 48000 >= latency_ms / 4 || b > 4095) return b;
    d = b;
  }
}

int audio_gain(int volume, bool mute) { return mute ? 0 : volume * 256 / 100; }

void scale_samples(const int16_t* in, int16_t* out, size_t samples, int gain) {
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>((gain * in[i]) >> 8);
}

uint32_t drop_threshold_bytes(int byte_rate, int latency_ms) {
  if (byte_rate < 1000) return 0;
  return static_cast<uint32_t>(byte_rate / 1000) * static_cast<uint32_t>(latency_ms + 20) * 2;
}

namespace {

// The queue level is read once a frame and swings by a device buffer and a frame's sound; the trim
// follows its average over about twenty frames.
constexpr double kLevelWeight = 0.05;
// A queue short by the whole target asks for 10 % more sound, and the trim never goes beyond 2.5 %:
// enough for a device clock far off true (SDL's disk driver waits 21 ms for a 21.33 ms buffer),
// with the queue then still within a quarter of the target.
constexpr double kTrimGain = 0.1;
constexpr double kMaxTrim = 0.025;

}  // namespace

void QueueKeeper::reset(uint32_t target_bytes) {
  target_bytes_ = target_bytes;
  level_bytes_ = target_bytes;
  filling_ = true;
}

bool QueueKeeper::ran_dry(bool device_playing, uint32_t queued_bytes) {
  if (!device_playing || filling_ || queued_bytes != 0) return false;
  filling_ = true;
  return true;
}

bool QueueKeeper::filled(uint32_t queued_bytes) {
  // The level while filling says nothing about the device's pace, so the trim ignores it.
  if (filling_) {
    filling_ = queued_bytes < target_bytes_;
  } else {
    level_bytes_ += kLevelWeight * (queued_bytes - level_bytes_);
  }
  return !filling_;
}

double QueueKeeper::trim() const {
  if (target_bytes_ == 0) return 1.0;
  double shortfall = (target_bytes_ - level_bytes_) / target_bytes_;
  return 1.0 + std::clamp(kTrimGain * shortfall, -kMaxTrim, kMaxTrim);
}

int trimmed_frames(int frames, double trim, double& carry) {
  double exact = frames * trim + carry;
  int whole = static_cast<int>(std::floor(exact));
  carry = exact - whole;
  return whole;
}

void stretch_frames(const int16_t* in, int frames, int16_t* out, int out_frames) {
  const double step = static_cast<double>(frames - 1) / (out_frames - 1);
  for (int j = 0; j < out_frames; ++j) {
    double position = j * step;
    int i = std::min(static_cast<int>(position), frames - 2);
    double fraction = position - i;
    for (int c = 0; c < 2; ++c) {
      double a = in[2 * i + c], b = in[2 * i + 2 + c];
      out[2 * j + c] = static_cast<int16_t>(std::lround(a + (b - a) * fraction));
    }
  }
}

void AudioOutput::open(const AudioRequest& request, bool start_paused) {
  close();
  latency_ms_ = request.latency_ms;
  SDL_AudioSpec desired{};
  desired.freq = 48000;
  desired.format = AUDIO_S16SYS;
  desired.channels = 2;
  desired.samples = static_cast<Uint16>(audio_buffer_frames(request.latency_ms));
  int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  if (!request.device.empty()) {
    device_ = SDL_OpenAudioDevice(request.device.c_str(), 0, &desired, &obtained_, allowed);
    if (!device_) {
      log_line("audio device '%s' unavailable (%s); using default", request.device.c_str(), SDL_GetError());
    }
  }
  if (!device_) device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained_, allowed);
  if (!device_) {
    log_line("audio disabled: %s", SDL_GetError());
    return;
  }
  int source_rate = static_cast<int>(request.sample_rate + 0.5);
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, source_rate, obtained_.format, obtained_.channels, obtained_.freq);
  if (!stream_) {
    // A device without a stream would only ever play silence: run silently and say so.
    log_line("audio disabled: %s", SDL_GetError());
    close();
    return;
  }
  log_line("audio: %d Hz, %d ch, buffer %d samples, target latency %d ms", obtained_.freq, obtained_.channels,
           obtained_.samples, request.latency_ms);
  // SDL opens the device paused; it starts once the first sound fills the queue to the target.
  host_paused_ = start_paused;
  device_playing_ = false;
  clear();
}

void AudioOutput::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (stream_) SDL_FreeAudioStream(stream_);
  device_ = 0;
  stream_ = nullptr;
  device_playing_ = false;
}

void AudioOutput::queue(const int16_t* samples, int frames, int volume, bool mute,
                        unsigned long long frames_since_start) {
  if (!device_ || !stream_ || frames <= 0) return;
  frames = std::min(frames, kMaxQueuedFrames);
  scale_samples(samples, scratch_.data(), static_cast<size_t>(frames) * 2, audio_gain(volume, mute));
  const int16_t* sound = scratch_.data();
  int sound_frames = frames;
  if (frames >= 2) {
    // A piece too short to stretch (never a whole frame's sound) passes through as it is.
    const int wanted = trimmed_frames(frames, keeper_.trim(), trim_carry_);
    if (wanted != frames && wanted >= 2) {
      stretch_frames(scratch_.data(), frames, trimmed_.data(), wanted);
      sound = trimmed_.data();
      sound_frames = wanted;
    }
  }
  SDL_AudioStreamPut(stream_, sound, sound_frames * 2 * static_cast<int>(sizeof(int16_t)));
  if (keeper_.ran_dry(device_playing_, SDL_GetQueuedAudioSize(device_)) && frames_since_start > 120) ++underruns_;
  uint32_t limit = drop_threshold_bytes(byte_rate(), latency_ms_);
  for (;;) {
    int got = SDL_AudioStreamGet(stream_, transfer_.data(), kTransferBytes);
    if (got <= 0) break;
    if (limit != 0 && SDL_GetQueuedAudioSize(device_) > limit) {
      ++drops_;
      continue;
    }
    SDL_QueueAudio(device_, transfer_.data(), static_cast<Uint32>(got));
  }
  keeper_.filled(SDL_GetQueuedAudioSize(device_));
  update_device_pause();
}

void AudioOutput::clear() {
  if (device_) SDL_ClearQueuedAudio(device_);
  if (stream_) SDL_AudioStreamClear(stream_);
  keeper_.reset(target_bytes());
  trim_carry_ = 0;
  update_device_pause();
}

void AudioOutput::pause(bool paused) {
  host_paused_ = paused;
  update_device_pause();
}

void AudioOutput::update_device_pause() {
  bool play = device_ != 0 && !host_paused_ && !keeper_.filling();
  if (play == device_playing_) return;
  SDL_PauseAudioDevice(device_, play ? 0 : 1);
  device_playing_ = play;
}

double AudioOutput::queued_ms() const {
  if (!device_) return 0;
  int rate = byte_rate();
  return rate > 0 ? SDL_GetQueuedAudioSize(device_) * 1000.0 / rate : 0;
}

uint32_t AudioOutput::target_bytes() const {
  // Never less than two device buffers: the device takes a whole one at a time.
  uint32_t latency = static_cast<uint32_t>(byte_rate() / 1000) * static_cast<uint32_t>(latency_ms_);
  uint32_t buffers = 2u * obtained_.samples * obtained_.channels * (SDL_AUDIO_BITSIZE(obtained_.format) / 8);
  return std::max(latency, buffers);
}

int AudioOutput::byte_rate() const {
  return obtained_.channels * obtained_.freq * static_cast<int>(SDL_AUDIO_BITSIZE(obtained_.format) / 8);
}

void reopen_audio(HostState& h) {
  h.audio.open({h.settings.audio_device, h.settings.latency_ms, h.adapter.sample_rate}, h.loop.menu_open);
}

}  // namespace vx4k
