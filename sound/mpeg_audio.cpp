#include "sound/mpeg_audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sound/mpeg_audio_tables.h"

namespace vx4k {

namespace {

constexpr uint32_t kSync = 0xFFF;
constexpr uint32_t kKindHighRates = 6;
constexpr uint32_t kKindLowRates = 2;
constexpr uint32_t kModeJointStereo = 1;
constexpr uint32_t kModeSingleChannel = 3;
constexpr int kSampleRates[8] = {44100, 48000, 32000, 0, 22050, 24000, 16000, 0};
constexpr uint32_t kJointBound[4] = {4, 8, 12, 16};

/// cos(m (2k + 1) pi / 64) for k = 0..15, split by the parity of m = 0..31 and stored with m
/// innermost, so that the products for all m of one k run as one vector operation.
struct MatrixCosines {
  double even[16][16];
  double odd[16][16];
  MatrixCosines() {
    for (int k = 0; k < 16; ++k) {
      for (int h = 0; h < 16; ++h) {
        even[k][h] = std::cos(2 * h * (2 * k + 1) * std::numbers::pi / 64.0);
        odd[k][h] = std::cos((2 * h + 1) * (2 * k + 1) * std::numbers::pi / 64.0);
      }
    }
  }
};

const MatrixCosines& matrix_cosines() {
  static const MatrixCosines table;
  return table;
}

}  // namespace

uint32_t BitReader::read(int count) {
  if (limit_hit || static_cast<uint32_t>(count) > left()) {
    limit_hit = true;
    return 0;
  }
  if (count == 0) return 0;
  const uint32_t first = pos >> 3;
  const uint32_t last = (pos + count - 1) >> 3;
  uint32_t acc = 0;
  for (uint32_t b = first; b <= last; ++b) acc = (acc << 8) | data[b];
  const int shift = static_cast<int>((last - first + 1) * 8 - (pos & 7)) - count;
  pos += count;
  return (acc >> shift) & ((1u << count) - 1);
}

int16_t to_pcm16(double x) {
  const double t = x * 32768.0 + 0.5;
  if (t >= 32767.0) return 32767;
  if (t <= -32768.0) return -32768;
  return static_cast<int16_t>(t);
}

void polyphase_matrix(const double s[32], double v[64]) {
  // With X[m] = sum_k cos(m (2k + 1) pi / 64) s[k], the output is v[i] = X[16 + i], and
  // X[32] = 0, X[64 - m] = -X[m], X[64 + m] = -X[m] bring every index back to 0..31.
  // Folding s around its middle halves the work: s[31 - k] enters with sign (-1)^m.
  const auto& cs = matrix_cosines();
  double sum[16];
  double diff[16];
  for (int k = 0; k < 16; ++k) {
    sum[k] = s[k] + s[31 - k];
    diff[k] = s[k] - s[31 - k];
  }
  // Each X[m] still sums its terms in the order k = 0..15.
  double x_even[16] = {};
  double x_odd[16] = {};
  for (int k = 0; k < 16; ++k) {
    for (int h = 0; h < 16; ++h) {
      x_even[h] += cs.even[k][h] * sum[k];
      x_odd[h] += cs.odd[k][h] * diff[k];
    }
  }
  double x[32];
  for (int h = 0; h < 16; ++h) {
    x[2 * h] = x_even[h];
    x[2 * h + 1] = x_odd[h];
  }
  for (int i = 0; i < 16; ++i) v[i] = x[16 + i];
  v[16] = 0.0;
  for (int i = 17; i < 48; ++i) v[i] = -x[48 - i];
  for (int i = 48; i < 64; ++i) v[i] = -x[i - 48];
}

bool mpeg_audio::decode_frame(uint32_t& bit_pos, uint32_t end_pos, std::span<int16_t, kMaxOutputSamples> out,
                              Frame& frame) {
  if (rom_ == nullptr || bit_pos > end_pos) return false;
  BitReader bits{rom_, bit_pos, end_pos};
  if (!find_frame(bits) || !read_header(bits)) return false;
  read_allocation(bits);
  read_scalefactors(bits);
  if (bits.limit_hit) return false;

  int produced = 0;
  const int slots = static_cast<int>(std::min<uint32_t>(block_count_, 36));
  for (int slot = 0; slot < slots; ++slot) {
    const int part = slot / 12;
    const int in_granule = slot % 3;
    if (in_granule == 0) {
      read_granule(bits, part);
      if (bits.limit_hit) return false;
    }
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      synthesize(ch, granule_[ch][in_granule].data(), out.data() + produced * channels_ + ch, channels_);
    }
    produced += 32;
  }

  bit_pos = bits.pos;
  frame.samples_per_channel = produced;
  frame.sample_rate = kSampleRates[sampling_index_];
  frame.channels = static_cast<int>(channels_);
  return true;
}

bool mpeg_audio::find_frame(BitReader& bits) {
  if (bits.left() < 16) return false;
  uint32_t window = bits.read(12);
  for (;;) {
    while (window != kSync) {
      if (bits.left() == 0) return false;
      window = ((window << 1) | bits.read(1)) & kSync;
    }
    if (bits.left() < 4) return false;
    const uint32_t kind = bits.read(3);
    if (kind == kKindHighRates || kind == kKindLowRates) {
      sampling_index_ = kind == kKindLowRates ? 4 : 0;
      return true;
    }
    // Not a frame after all: slide the search on by one bit from where the kind began,
    // since the sync may start inside the bits just taken as the kind.
    bits.pos -= 3;
    window = 0xFFE | bits.read(1);
  }
}

bool mpeg_audio::read_header(BitReader& bits) {
  bits.read(1);
  const uint32_t packets = bits.read(4);
  sampling_index_ += bits.read(2);
  const uint32_t fraction = bits.read(2);
  mode_ = bits.read(2);
  mode_extension_ = bits.read(2);
  table_ = bits.read(3);
  bits.read(1);
  if (bits.limit_hit) return false;

  block_count_ = 3 * packets + fraction;
  channels_ = mode_ == kModeSingleChannel ? 1 : 2;
  sblimit_ = mpeg_tables::sblimit[table_];
  bound_ = mode_ == kModeJointStereo ? std::min(sblimit_, kJointBound[mode_extension_]) : sblimit_;
  return true;
}

void mpeg_audio::read_allocation(BitReader& bits) {
  for (uint32_t sb = 0; sb < 32; ++sb) {
    if (sb >= sblimit_) {
      allocation_[0][sb] = allocation_[1][sb] = -1;
      continue;
    }
    const auto& entry = mpeg_tables::allocation[table_][sb];
    if (sb < bound_) {
      for (uint32_t ch = 0; ch < channels_; ++ch) allocation_[ch][sb] = entry.classes[bits.read(entry.nbal)];
    } else {
      allocation_[0][sb] = allocation_[1][sb] = entry.classes[bits.read(entry.nbal)];
    }
  }
}

void mpeg_audio::read_scalefactors(BitReader& bits) {
  for (uint32_t sb = 0; sb < sblimit_; ++sb) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (allocation_[ch][sb] >= 0) scfsi_[ch][sb] = static_cast<uint8_t>(bits.read(2));
    }
  }
  for (uint32_t sb = 0; sb < sblimit_; ++sb) {
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      if (allocation_[ch][sb] < 0) continue;
      auto& scf = scale_index_[ch][sb];
      switch (scfsi_[ch][sb]) {
        case 0:
          scf[0] = bits.read(6);
          scf[1] = bits.read(6);
          scf[2] = bits.read(6);
          break;
        case 1:
          scf[0] = scf[1] = bits.read(6);
          scf[2] = bits.read(6);
          break;
        case 2: scf[0] = scf[1] = scf[2] = bits.read(6); break;
        default:
          scf[0] = bits.read(6);
          scf[1] = scf[2] = bits.read(6);
          break;
      }
    }
  }
}

void mpeg_audio::read_granule(BitReader& bits, int part) {
  for (uint32_t sb = 0; sb < 32; ++sb) {
    const uint32_t coded_channels = sb >= sblimit_ ? 0 : (sb < bound_ ? channels_ : 1);
    for (uint32_t ch = 0; ch < coded_channels; ++ch) {
      const int cls = allocation_[ch][sb];
      double value[3] = {0.0, 0.0, 0.0};
      if (cls >= 0) {
        const auto& q = mpeg_tables::quant_classes[cls];
        uint32_t code[3];
        if (q.grouped) {
          uint32_t word = bits.read(q.codeword_bits);
          for (auto& c : code) {
            c = word % q.levels;
            word /= q.levels;
          }
        } else {
          for (auto& c : code) c = bits.read(q.codeword_bits);
        }
        const double half = static_cast<double>(1u << (q.value_bits - 1));
        for (int k = 0; k < 3; ++k) value[k] = ((code[k] - half) / half + q.d) * q.c;
      }
      // Above the bound both channels share the samples but keep their own scale factors.
      const uint32_t last = coded_channels == 1 && channels_ == 2 ? 1 : ch;
      for (uint32_t target = ch; target <= last; ++target) {
        const double scale = mpeg_tables::scalefactors[scale_index_[target][sb][part]];
        for (int k = 0; k < 3; ++k) granule_[target][k][sb] = cls >= 0 ? value[k] * scale : 0.0;
      }
    }
    if (coded_channels == 0) {
      for (auto& channel : granule_) {
        for (auto& slot : channel) slot[sb] = 0.0;
      }
    }
  }
}

void mpeg_audio::synthesize(int channel, const double subbands[32], int16_t* out, int stride) {
  auto& v = history_[channel];
  uint32_t& pos = history_pos_[channel];
  // The history shifts by 64 each slot; moving the start back instead of the data keeps the
  // newest 64 values at v[pos..pos + 63].
  pos = (pos - 64) & (kHistory - 1);
  polyphase_matrix(subbands, &v[pos]);

  // Output j sums, for t = 0..15, window[32t + j] times history value 64t + j (+32 when t is
  // odd), counted from the newest. Each run of 32 is contiguous because pos is a multiple of 64.
  double acc[32] = {};
  for (int t = 0; t < 16; ++t) {
    const double* hv = &v[(pos + 64 * t + (t & 1) * 32) & (kHistory - 1)];
    const double* d = &mpeg_tables::synthesis_window[32 * t];
    for (int j = 0; j < 32; ++j) acc[j] += d[j] * hv[j];
  }
  for (int j = 0; j < 32; ++j) out[j * stride] = to_pcm16(acc[j]);
}

void mpeg_audio::reset() {
  for (auto& h : history_) h.fill(0.0);
  history_pos_.fill(0);
}

template <class Io>
void mpeg_audio::serialize(Io& io) {
  io.chunk(kStateSize, [this](auto& c) {
    for (auto& h : history_) c.f64s(h);
    for (uint32_t& p : history_pos_) c.u32(p);
    for (uint32_t* x :
         {&sampling_index_, &block_count_, &mode_, &mode_extension_, &table_, &channels_, &sblimit_, &bound_}) {
      c.u32(*x);
    }
    for (auto& ch : allocation_) c.bytes(ch.data(), ch.size());
    for (auto& ch : scfsi_) c.bytes(ch.data(), ch.size());
    for (auto& ch : scale_index_) {
      for (auto& sb : ch) c.bytes(sb.data(), sb.size());
    }
    for (auto& ch : granule_) {
      for (auto& slot : ch) c.f64s(slot);
    }
  });
  if constexpr (Io::kReading) {
    // The next frame overwrites the side information; only the history is used before that.
    // Its positions must stay on the 64-value grid inside it, and its values must be numbers.
    for (uint32_t& p : history_pos_) {
      if (p % 64 != 0 || p >= kHistory) {
        io.set_error();
        p = 0;
      }
    }
    for (auto& h : history_) {
      if (!std::all_of(h.begin(), h.end(), [](double x) { return std::isfinite(x); })) {
        io.set_error();
        h.fill(0.0);
      }
    }
    // Scale-factor indices name rows of the scale-factor table; a damaged one must not reach it.
    for (auto& ch : scale_index_) {
      for (auto& sb : ch) {
        for (uint8_t& index : sb) {
          if (index >= std::size(mpeg_tables::scalefactors)) {
            io.set_error();
            index = 0;
          }
        }
      }
    }
  }
}

template void mpeg_audio::serialize(StateWriter&);
template void mpeg_audio::serialize(StateReader&);

}  // namespace vx4k
