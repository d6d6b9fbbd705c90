#include "frontend/audio.h"

#include <algorithm>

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
  SDL_PauseAudioDevice(device_, start_paused ? 1 : 0);
}

void AudioOutput::close() {
  if (device_) SDL_CloseAudioDevice(device_);
  if (stream_) SDL_FreeAudioStream(stream_);
  device_ = 0;
  stream_ = nullptr;
}

void AudioOutput::queue(const int16_t* samples, int frames, int volume, bool mute,
                        unsigned long long frames_since_start) {
  if (!device_ || !stream_ || frames <= 0) return;
  frames = std::min(frames, kMaxQueuedFrames);
  scale_samples(samples, scratch_.data(), static_cast<size_t>(frames) * 2, audio_gain(volume, mute));
  SDL_AudioStreamPut(stream_, scratch_.data(), frames * 2 * static_cast<int>(sizeof(int16_t)));
  uint32_t limit = drop_threshold_bytes(byte_rate(), latency_ms_);
  for (;;) {
    int got = SDL_AudioStreamGet(stream_, transfer_.data(), kTransferBytes);
    if (got <= 0) break;
    uint32_t queued = SDL_GetQueuedAudioSize(device_);
    if (queued == 0 && frames_since_start > 120) ++underruns_;
    if (limit != 0 && queued > limit) {
      ++drops_;
      continue;
    }
    SDL_QueueAudio(device_, transfer_.data(), static_cast<Uint32>(got));
  }
}

void AudioOutput::clear() {
  if (device_) SDL_ClearQueuedAudio(device_);
  if (stream_) SDL_AudioStreamClear(stream_);
}

void AudioOutput::pause(bool paused) {
  if (device_) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

double AudioOutput::queued_ms() const {
  if (!device_) return 0;
  int rate = byte_rate();
  return rate > 0 ? SDL_GetQueuedAudioSize(device_) * 1000.0 / rate : 0;
}

int AudioOutput::byte_rate() const {
  return obtained_.channels * obtained_.freq * static_cast<int>(SDL_AUDIO_BITSIZE(obtained_.format) / 8);
}

void reopen_audio(HostState& h) {
  h.audio.open({h.settings.audio_device, h.settings.latency_ms, h.adapter.sample_rate}, h.loop.menu_open);
}

}  // namespace vx4k
