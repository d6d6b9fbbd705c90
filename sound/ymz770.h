#pragma once
// Yamaha YMZ770: eight phrase channels that decode compressed audio from the sound ROM, eight
// sequencers that replay scripts of register writes from the same ROM, and an integer mixer.
// The main program reaches it through two byte ports; the board asks it for samples at 16 kHz.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "sound/mpeg_audio.h"
#include "base/state_io.h"

namespace vx4k {

/// Adds one channel's sample to the two mix accumulators, in the chip's 32-bit integer
/// arithmetic with arithmetic right shifts. `pan` 0 sends everything to acc0, 128 to acc1.
void mix_channel(int32_t x, uint32_t gain_enable, uint8_t volume, uint8_t pan, int32_t& acc0, int32_t& acc1);

/// Applies master volume, shift and clip mode (1: 16-bit range, 2: +-28672, 3: +-24576,
/// others: none) to one accumulator.
int32_t master_output(int32_t acc, uint8_t master_volume, uint8_t master_shift, uint8_t clip_mode);

class Ymz770 {
 public:
  static constexpr int kSampleRate = 16000;
  /// Channel records; only 0-7 are reachable through the registers.
  static constexpr int kChannels = 16;
  static constexpr int kSequencers = 8;
  static constexpr int kBufferSize = 4096;
  /// Size of the device's section of the board state blob.
  static constexpr size_t kStateSize = 603783;

  struct Channel {
    uint16_t phrase = 0;
    uint8_t pan = 64;
    /// 0 until a volume is written, which keeps a never-configured channel silent.
    uint32_t gain_enable = 0;
    uint8_t volume = 0;
    /// 0xFF loops forever, 0 plays once, n repeats n more times.
    uint8_t loop = 0;
    bool playing = false;
    /// The latest decode delivered a short frame, the end of the phrase.
    bool last_block = false;
    mpeg_audio decoder;
    std::array<int16_t, kBufferSize> buffer{};
    uint32_t remaining = 0;
    uint32_t read_index = 0;
    uint32_t bit_position = 0;
  };

  struct Sequencer {
    uint32_t delay = 0;
    uint16_t sequence = 0;
    uint16_t tempo = 0;
    /// Channels 0-7 silenced when the sequence ends or is stopped.
    uint16_t stop_mask = 0;
    bool loop = false;
    uint32_t position = 0;
    bool playing = false;
  };

  /// Called before every data-port write so that earlier samples are generated with the
  /// register values that were in force when they were due.
  using CatchUp = std::function<void()>;

  void set_rom(const uint8_t* rom, size_t size);
  void set_catch_up(CatchUp catch_up) { catch_up_ = std::move(catch_up); }
  void reset();

  /// Even offsets latch a register number; odd offsets write the latched register.
  void write(uint32_t offset, uint8_t value);
  /// Produces `count` samples into each output, as floats scaled by 2^-15.
  void generate(int count, float* out0, float* out1);

  /// The device's image of `kStateSize` bytes in the board state, little-endian with zero
  /// padding: latch and device registers (7 bytes); per channel record its fields (24), its
  /// sample buffer with remaining, read index and bit position (8,208) and its decoder
  /// (29,488); the eight sequencers (20 each); the reserved area (96). Reading follows the
  /// reader's rule for each chunk (a chunk cut short reads as zeros and sets the error flag);
  /// values that would break the device also set it. Instantiated for StateWriter and
  /// StateReader.
  template <class Io>
  void serialize(Io& io);

  const Channel& channel(int index) const { return channels_[index]; }
  const Sequencer& sequencer(int index) const { return sequencers_[index]; }

 private:
  void write_register(uint8_t reg, uint8_t value);
  void write_channel(Channel& ch, int field, uint8_t value);
  void write_sequencer(Sequencer& seq, int field, uint8_t value);
  void start_channel(Channel& ch);
  void start_sequencer(Sequencer& seq);
  void stop_channels(uint16_t mask);
  void tick_sequencer(Sequencer& seq);
  /// Refills an empty buffer of a playing channel; returns whether samples arrived.
  bool fill_buffer(Channel& ch);
  uint8_t rom_byte(uint32_t offset) const;
  /// The 24-bit address in entry `index` of the table at `table`.
  uint32_t table_address(uint32_t table, uint32_t index) const;

  const uint8_t* rom_ = nullptr;
  size_t rom_size_ = 0;
  uint32_t rom_end_bits_ = 0;
  CatchUp catch_up_;

  uint8_t address_latch_ = 0;
  bool mute_ = false;
  /// Register 0x00 bit 1 has no effect; it is only stored (and saved).
  bool reg0_bit1_ = false;
  uint8_t master_volume_ = 0;
  uint8_t master_shift_ = 0;
  uint8_t clip_mode_ = 0;

  std::array<Channel, kChannels> channels_;
  std::array<Sequencer, kSequencers> sequencers_;
  /// Unused by the chip's behaviour, but part of its saved image.
  std::array<uint8_t, 96> reserved_{};
};

}  // namespace vx4k
