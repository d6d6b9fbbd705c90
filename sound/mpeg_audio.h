#pragma once
// Decoder for the sound chip's compressed phrases: MPEG audio Layer II frames whose standard
// header is replaced by the chip's compact header. The compact header names the allocation table
// directly and counts the 32-sample blocks to output, so the last frame of a phrase can be short.
// The decoder reads straight from the sound ROM; positions are bit offsets from its start.

#include <array>
#include <cstdint>
#include <span>

#include "base/state_io.h"

namespace vx4k {

/// Bits read most significant first from a byte image, never past `end`. A read that would pass
/// `end` sets `limit_hit`, returns 0 and leaves the position alone, which aborts the frame.
struct BitReader {
  const uint8_t* data;
  uint32_t pos;
  uint32_t end;
  bool limit_hit = false;

  uint32_t left() const { return end - pos; }
  /// Reads 0 to 16 bits as an unsigned number, the first bit most significant.
  uint32_t read(int count);
};

/// The 16-bit conversion of a synthesised value: x * 32768 + 0.5 truncated toward zero,
/// saturated at both ends.
int16_t to_pcm16(double x);

/// The 32-point cosine matrixing of the synthesis filterbank:
/// v[i] = sum over k of cos((16 + i)(2k + 1) pi / 64) * s[k], for i = 0..63,
/// computed from one 32-point transform and its symmetries.
void polyphase_matrix(const double s[32], double v[64]);

class mpeg_audio {
 public:
  static constexpr int kMaxSamplesPerChannel = 1152;
  /// Interleaved stereo of a full frame.
  static constexpr int kMaxOutputSamples = 2 * kMaxSamplesPerChannel;
  /// Size of the saved decoder state, fixed by the board's state blob layout.
  static constexpr size_t kStateSize = 29488;

  struct Frame {
    int samples_per_channel = 0;
    int sample_rate = 0;
    int channels = 0;
  };

  explicit mpeg_audio(const uint8_t* rom = nullptr) : rom_(rom) {}

  /// Decodes the next frame at or after `bit_pos` into `out` (mono consecutively, stereo
  /// interleaved). Returns false when no complete frame lies before `end_pos`; only on success
  /// does `bit_pos` move past the frame and `frame` describe what was written. A frame that
  /// fails part-way keeps what its earlier granules added to the synthesis history.
  bool decode_frame(uint32_t& bit_pos, uint32_t end_pos, std::span<int16_t, kMaxOutputSamples> out, Frame& frame);
  /// Clears the synthesis history, so the next phrase starts without the previous one's tail.
  void reset();

  /// The decoder's part of the board state, `kStateSize` bytes: both synthesis histories and
  /// their positions, then the current frame's header values and side information, then zero
  /// padding. Reading flags a history that could not have been saved. Instantiated for
  /// StateWriter and StateReader.
  template <class Io>
  void serialize(Io& io);

 private:
  static constexpr int kHistory = 1024;

  bool find_frame(BitReader& bits);
  bool read_header(BitReader& bits);
  void read_allocation(BitReader& bits);
  void read_scalefactors(BitReader& bits);
  void read_granule(BitReader& bits, int part);
  void synthesize(int channel, const double subbands[32], int16_t* out, int stride);

  const uint8_t* rom_;

  // Synthesis state, the only state that carries from one frame to the next.
  std::array<std::array<double, kHistory>, 2> history_{};
  std::array<uint32_t, 2> history_pos_{};

  // The current frame's header and side information.
  uint32_t sampling_index_ = 0;
  uint32_t block_count_ = 0;
  uint32_t mode_ = 0;
  uint32_t mode_extension_ = 0;
  uint32_t table_ = 0;
  uint32_t channels_ = 0;
  uint32_t sblimit_ = 0;
  uint32_t bound_ = 0;
  std::array<std::array<int8_t, 32>, 2> allocation_{};
  std::array<std::array<uint8_t, 32>, 2> scfsi_{};
  std::array<std::array<std::array<uint8_t, 3>, 32>, 2> scale_index_{};
  /// One granule: three sample slots of 32 subbands per channel.
  std::array<std::array<std::array<double, 32>, 3>, 2> granule_{};
};

}  // namespace vx4k
