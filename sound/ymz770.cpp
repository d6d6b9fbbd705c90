/*
 * Turns register writes and ROM data into two streams of float samples. A data-port write first
 * runs the catch-up hook, then reaches a device, channel or sequencer register. For each output
 * sample, generate ticks the running sequencers, whose scripts write the same registers, then
 * takes one sample from each sounding channel, decoding a frame when the buffer is empty, and
 * mixes and scales the sums. One serialize template fixes the field order for both saving and
 * loading.
 */
#include "sound/ymz770.h"

#include <algorithm>

namespace vx4k {

namespace {

constexpr uint32_t kPhraseTable = 0x000;
constexpr uint32_t kSequenceTable = 0x400;
constexpr uint32_t kGainOn = 0x1000000;
constexpr uint8_t kLoopForever = 0xFF;
constexpr uint8_t kSeqWait = 0x0E;
constexpr uint8_t kSeqEnd = 0x0F;
/// Bit positions are 32-bit, which limits the decodable part of the ROM to 512 MiB.
constexpr size_t kMaxDecodableBytes = 0x1FFFFFFF;

// Control values: bits 1-2 choose the action, bit 0 is the loop flag.
constexpr uint8_t kActionMask = 6;
constexpr uint8_t kActionStop = 0;
constexpr uint8_t kActionStart = 2;
constexpr uint8_t kActionStartIdle = 6;

// Sizes of the fixed chunks of the saved image.
constexpr size_t kDeviceChunk = 7;
constexpr size_t kChannelFieldsChunk = 24;
constexpr size_t kChannelBufferChunk = 8208;
constexpr size_t kSequencerChunk = 20;
constexpr size_t kReservedChunk = 96;
// 7 + 16 * (24 + 8,208 + 29,488) + 8 * 20 + 96 = 603,783. A changed chunk size stops the build
// here instead of shifting what follows it in saved images.
static_assert(kDeviceChunk + Ymz770::kChannels * (kChannelFieldsChunk + kChannelBufferChunk + mpeg_audio::kStateSize) +
                      Ymz770::kSequencers * kSequencerChunk + kReservedChunk ==
                  Ymz770::kStateSize,
              "the saved image must keep the size of the board's state layout");

// The device's flags are register bits: a saved flag byte counts by its bit 0 alone.
template <class Io>
void register_bit(Io& io, bool& flag) {
  uint8_t byte = flag;
  io.u8(byte);
  if constexpr (Io::kReading) flag = byte & 1;
}

}  // namespace

void mix_channel(int32_t x, uint32_t gain_enable, uint8_t volume, uint8_t pan, int32_t& acc0, int32_t& acc1) {
  // kGainOn gives 128, which the first shift by 7 turns back into a factor of 1. With x = 1000,
  // volume 128 and pan 64, y is 1000 and each accumulator gains 500. A pan above 128 makes the
  // acc0 factor negative.
  const int32_t gain = static_cast<int32_t>(gain_enable >> 17);
  const int32_t y = (((gain * x) >> 7) * volume) >> 7;
  acc1 += (y * pan) >> 7;
  acc0 += (y * (128 - pan)) >> 7;
}

int32_t master_output(int32_t acc, uint8_t master_volume, uint8_t master_shift, uint8_t clip_mode) {
  // Volume 128 with shift 0 is a factor of 1, and each shift step doubles it: acc 1000 gives 2000
  // at shift 1.
  const int32_t v = (acc * master_volume) >> (7 - master_shift);
  switch (clip_mode) {
    case 1: return std::clamp(v, -32768, 32767);
    case 2: return std::clamp(v, -28672, 28672);
    case 3: return std::clamp(v, -24576, 24576);
    default: return v;
  }
}

// Keeps the pointer without copying, so the ROM must outlive its use here. A null ROM counts as
// size 0, for which rom_byte returns 0. Sequencers are cleared because their positions refer to
// the old data.
void Ymz770::set_rom(const uint8_t* rom, size_t size) {
  rom_ = rom;
  rom_size_ = rom == nullptr ? 0 : size;
  rom_end_bits_ = static_cast<uint32_t>(std::min(rom_size_, kMaxDecodableBytes) * 8);
  for (auto& ch : channels_) ch.decoder = mpeg_audio(rom);
  sequencers_.fill(Sequencer{});
}

// Clearing remaining is enough to drop buffered samples: read_index is set at the next refill,
// bit_position and last_block at the next start. The latch, mute and master registers keep their
// values.
void Ymz770::reset() {
  for (auto& ch : channels_) {
    ch.phrase = 0;
    ch.pan = 64;
    ch.gain_enable = 0;
    ch.volume = 0;
    ch.loop = 0;
    ch.playing = false;
    ch.remaining = 0;
    ch.decoder.reset();
  }
  sequencers_.fill(Sequencer{});
  reserved_.fill(0);
}

uint8_t Ymz770::rom_byte(uint32_t offset) const { return rom_size_ == 0 ? 0 : rom_[offset % rom_size_]; }

uint32_t Ymz770::table_address(uint32_t table, uint32_t index) const {
  // Entries are 4 bytes, the first unused, then the address high byte first: sequence 3 is read
  // from 0x40D-0x40F.
  const uint32_t entry = table + 4 * (index & 0xFF);
  return uint32_t{rom_byte(entry + 1)} << 16 | uint32_t{rom_byte(entry + 2)} << 8 | rom_byte(entry + 3);
}

void Ymz770::write(uint32_t offset, uint8_t value) {
  if ((offset & 1) == 0) {
    address_latch_ = value;
    return;
  }
  if (catch_up_) catch_up_();
  write_register(address_latch_, value);
}

// Also called by tick_sequencer, without latch or catch-up, since that already runs inside
// generate. The range tests keep both indices at 0-7: 0x47 is field 3 of channel 1, 0x91 is field
// 1 of sequencer 1. Unlisted numbers are ignored.
void Ymz770::write_register(uint8_t reg, uint8_t value) {
  if (reg >= 0x80) {
    write_sequencer(sequencers_[(reg - 0x80) >> 4], reg & 15, value);
  } else if (reg >= 0x40 && reg < 0x60) {
    write_channel(channels_[(reg - 0x40) >> 2], reg & 3, value);
  } else if (reg == 0x00) {
    mute_ = value & 1;
    reg0_bit1_ = (value >> 1) & 1;
  } else if (reg == 0x01) {
    master_volume_ = value;
  } else if (reg == 0x02) {
    master_shift_ = value & 7;
    clip_mode_ = (value >> 4) & 7;
  }
}

void Ymz770::write_channel(Channel& ch, int field, uint8_t value) {
  switch (field) {
    case 0: ch.phrase = value; break;
    case 1:
      ch.volume = value;
      ch.gain_enable = kGainOn;
      break;
    // The cast keeps the low five bits of value: 8 gives the centre 64, 16 gives 128, and 32 wraps
    // to 0.
    case 2: ch.pan = static_cast<uint8_t>(value * 8); break;
    default:
      // 3 starts with looping, 7 starts only an idle channel but sets the loop flag either way,
      // and 5 changes just that flag. After a stop, buffered samples still play out.
      switch (value & kActionMask) {
        case kActionStart: start_channel(ch); break;
        case kActionStartIdle:
          if (!ch.playing) start_channel(ch);
          break;
        case kActionStop: ch.playing = false; break;
        default: break;
      }
      ch.loop = (value & 1) ? kLoopForever : 0;
      break;
  }
}

void Ymz770::write_sequencer(Sequencer& seq, int field, uint8_t value) {
  switch (field) {
    case 0: seq.sequence = value; break;
    case 1:
      switch (value & kActionMask) {
        case kActionStart: start_sequencer(seq); break;
        case kActionStartIdle:
          if (!seq.playing) start_sequencer(seq);
          break;
        case kActionStop:
          if (seq.playing) {
            seq.playing = false;
            stop_channels(seq.stop_mask);
          }
          break;
        default: break;
      }
      seq.loop = value & 1;
      break;
    case 2: seq.tempo = static_cast<uint16_t>((seq.tempo & 0x00FF) | (value << 8)); break;
    case 3: seq.tempo = static_cast<uint16_t>((seq.tempo & 0xFF00) | value); break;
    case 6: seq.stop_mask = value; break;
    default: break;
  }
}

void Ymz770::start_channel(Channel& ch) {
  // A restart keeps what is still buffered and the decoder's history: the new phrase's first
  // frame follows the old samples without a gap.
  ch.bit_position = 8 * table_address(kPhraseTable, ch.phrase);
  ch.playing = true;
  ch.last_block = false;
}

void Ymz770::start_sequencer(Sequencer& seq) {
  seq.position = table_address(kSequenceTable, seq.sequence);
  seq.delay = 0;
  seq.playing = true;
}

void Ymz770::stop_channels(uint16_t mask) {
  for (int c = 0; c < 8; ++c) {
    if (mask & (1u << c)) channels_[c].playing = false;
  }
}

void Ymz770::tick_sequencer(Sequencer& seq) {
  if (seq.delay > 0) {
    --seq.delay;
    return;
  }
  const uint8_t reg = rom_byte(seq.position);
  const uint8_t value = rom_byte(seq.position + 1);
  // Advance before executing: a script that restarts its own sequencer sets a new position, which
  // must not be moved afterwards.
  seq.position += 2;
  if (reg == kSeqWait) {
    // Counting this command's own sample, the wait spans 32 * (tempo + 1) samples: tempo 0 gives
    // 32, or 2 ms at 16 kHz.
    seq.delay = uint32_t{seq.tempo} * 32 + 31;
  } else if (reg == kSeqEnd) {
    stop_channels(seq.stop_mask);
    if (seq.loop) {
      seq.position = table_address(kSequenceTable, seq.sequence);
    } else {
      seq.playing = false;
    }
  } else {
    write_register(reg, value);
  }
}

// Needs remaining to be 0, as a decode overwrites the buffer from its start. After a full frame it
// decodes the next; after a short one it ends or rewinds. At most two decodes are tried: a failure
// sets last_block, so a second one clears playing and both exits below return false.
bool Ymz770::fill_buffer(Channel& ch) {
  bool decode = !ch.last_block;
  for (;;) {
    if (decode) {
      mpeg_audio::Frame frame;
      const bool ok = ch.decoder.decode_frame(
          ch.bit_position, rom_end_bits_,
          std::span<int16_t, mpeg_audio::kMaxOutputSamples>(ch.buffer.data(), mpeg_audio::kMaxOutputSamples), frame);
      if (ok && frame.samples_per_channel > 0) {
        ch.remaining = static_cast<uint32_t>(frame.samples_per_channel);
        ch.last_block = frame.samples_per_channel < mpeg_audio::kMaxSamplesPerChannel;
        return true;
      }
      // A phrase that ran into undecodable data right after a full frame gets one more
      // try from its start when it loops; after a short frame it is over.
      ch.playing = !ch.last_block;
      ch.last_block = true;
      ch.remaining = 0;
    }
    if (ch.loop == 0) {
      ch.playing = false;
      ch.decoder.reset();
      ch.remaining = 0;
      return false;
    }
    // The registers give only 0 or 0xFF, so a count comes from a saved image; 2 rewinds twice, for
    // three passes in all.
    if (ch.loop != kLoopForever) --ch.loop;
    ch.bit_position = 8 * table_address(kPhraseTable, ch.phrase);
    if (!ch.playing) return false;
    decode = true;
  }
}

void Ymz770::generate(int count, float* out0, float* out1) {
  for (int i = 0; i < count; ++i) {
    // Sequencers run first so that their register writes already shape this sample.
    for (auto& seq : sequencers_) {
      if (seq.playing) tick_sequencer(seq);
    }

    int32_t acc0 = 0;
    int32_t acc1 = 0;
    for (auto& ch : channels_) {
      int32_t x;
      // Buffered samples play even after a stop. The decoder history is dropped only once they are
      // gone, so a restart before then joins on.
      if (ch.remaining > 0) {
        x = ch.buffer[ch.read_index++];
        if (--ch.remaining == 0 && !ch.playing) ch.decoder.reset();
      } else if (ch.playing && fill_buffer(ch)) {
        x = ch.buffer[0];
        ch.read_index = 1;
        --ch.remaining;
      } else {
        continue;
      }
      mix_channel(x, ch.gain_enable, ch.volume, ch.pan, acc0, acc1);
    }

    const int32_t o0 = master_output(acc0, master_volume_, master_shift_, clip_mode_);
    const int32_t o1 = master_output(acc1, master_volume_, master_shift_, clip_mode_);
    constexpr float kScale = 1.0f / 32768.0f;
    out0[i] = mute_ ? 0.0f : static_cast<float>(o0) * kScale;
    out1[i] = mute_ ? 0.0f : static_cast<float>(o1) * kScale;
  }
}

template <class Io>
void Ymz770::serialize(Io& io) {
  io.chunk(kDeviceChunk, [this](auto& c) {
    c.u8(address_latch_);
    register_bit(c, mute_);
    register_bit(c, reg0_bit1_);
    c.u8(master_volume_);
    c.u8(master_shift_);
    c.u8(clip_mode_);
  });
  if constexpr (Io::kReading) {
    // A shift above 7 would give master_output a negative shift count.
    if (master_shift_ > 7 || clip_mode_ > 7) {
      io.set_error();
      master_shift_ &= 7;
      clip_mode_ &= 7;
    }
  }

  for (auto& ch : channels_) {
    io.chunk(kChannelFieldsChunk, [&ch](auto& c) {
      c.u16(ch.phrase);
      c.u8(ch.pan);
      c.pad(1);
      c.u32(ch.gain_enable);
      c.u8(ch.volume);
      c.u8(ch.loop);
      register_bit(c, ch.playing);
      register_bit(c, ch.last_block);
    });
    io.chunk(kChannelBufferChunk, [&ch](auto& c) {
      c.i16s(ch.buffer);
      c.u32(ch.remaining);
      c.u32(ch.read_index);
      c.u32(ch.bit_position);
    });
    if constexpr (Io::kReading) {
      // Registers only ever set these two values; any other could overflow the mixer.
      if (ch.gain_enable != 0 && ch.gain_enable != kGainOn) {
        io.set_error();
        ch.gain_enable = 0;
      }
      // Never let a damaged image index past the buffer.
      if (ch.read_index > kBufferSize || ch.remaining > kBufferSize - ch.read_index) {
        io.set_error();
        ch.read_index = 0;
        ch.remaining = 0;
      }
    }
    ch.decoder.serialize(io);
  }

  for (auto& seq : sequencers_) {
    // The tempo is stored as its two register bytes, high first.
    auto tempo_high = static_cast<uint8_t>(seq.tempo >> 8), tempo_low = static_cast<uint8_t>(seq.tempo);
    io.chunk(kSequencerChunk, [&](auto& c) {
      c.u32(seq.delay);
      c.u16(seq.sequence);
      c.u8(tempo_high);
      c.u8(tempo_low);
      c.u16(seq.stop_mask);
      register_bit(c, seq.loop);
      c.pad(1);
      c.u32(seq.position);
      register_bit(c, seq.playing);
    });
    if constexpr (Io::kReading) seq.tempo = static_cast<uint16_t>(tempo_high << 8 | tempo_low);
  }

  static_assert(sizeof(reserved_) == kReservedChunk);
  io.bytes(reserved_.data(), reserved_.size());
}

// The template body is visible only here, so other files link against these two instances.
template void Ymz770::serialize(StateWriter&);
template void Ymz770::serialize(StateReader&);

}  // namespace vx4k
