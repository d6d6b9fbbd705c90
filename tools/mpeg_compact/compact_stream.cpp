/*
 * Scans a byte buffer for MPEG frame syncs, decodes each header it finds and appends a compact
 * frame to the output: a newly packed 32-bit header, then the payload bytes copied as they are.
 * The bit rate and sample rate from the header give the frame length, which is also the step to
 * the next header. Those same values choose the allocation table number, which the compact header
 * carries explicitly.
 */
#include "tools/mpeg_compact/compact_stream.h"

namespace vx4k::tools {

namespace {

// Entries 0 and 15 are placeholders: to_compact refuses both indexes before it looks anything up.
constexpr int kMpeg1Bitrates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
constexpr int kMpeg2Bitrates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
constexpr int kMpeg2Rates[3] = {22050, 24000, 16000};
constexpr int kLowRateTable = 4;
constexpr int kFullFramePackets = 12;

}  // namespace

int mpeg1_allocation_table(int sample_rate, int bitrate_kbps, int channels) {
  // The choice depends on the rate per channel. At 44100 Hz, 192 kbit/s stereo gives 96 and so
  // table 1, while 64 kbit/s mono gives 64 and so table 0.
  const int per_channel = bitrate_kbps / channels;
  if (per_channel <= 48) return sample_rate == 32000 ? 3 : 2;
  if (per_channel <= 80 || sample_rate == 48000) return 0;
  return 1;
}

uint32_t compact_header(bool low_rates, int packets, int sampling_index, int fraction, int mode, int mode_extension,
                        int table) {
  const uint32_t kind = low_rates ? 2 : 6;
  // Each field is masked to its width so that a large value cannot spill into its neighbour. Mono
  // at 16000 Hz with 12 packets, sampling index 2 and table 4 packs to 0xFFF4C8C8.
  return 0xFFFu << 20 | kind << 17 | uint32_t(packets & 15) << 12 | uint32_t(sampling_index & 3) << 10 |
         uint32_t(fraction & 3) << 8 | uint32_t(mode & 3) << 6 | uint32_t(mode_extension & 3) << 4 |
         uint32_t(table & 7) << 1;
}

bool to_compact(const std::vector<uint8_t>& mpeg, CompactStream& out, std::string& error) {
  out = CompactStream{};
  size_t pos = 0;
  while (pos + 4 <= mpeg.size()) {
    const uint32_t h =
        uint32_t{mpeg[pos]} << 24 | uint32_t{mpeg[pos + 1]} << 16 | uint32_t{mpeg[pos + 2]} << 8 | mpeg[pos + 3];
    if ((h >> 21) != 0x7FF) {
      // Tags or junk before or between frames.
      ++pos;
      continue;
    }
    const int version = (h >> 19) & 3;  // 3 = MPEG-1, 2 = MPEG-2
    const int layer = (h >> 17) & 3;    // 2 = Layer II
    const bool has_crc = ((h >> 16) & 1) == 0;
    const int bitrate_index = (h >> 12) & 15;
    const int rate_index = (h >> 10) & 3;
    const int padding = (h >> 9) & 1;
    const int mode = (h >> 6) & 3;
    const int mode_extension = (h >> 4) & 3;
    // A sync with unusable fields ends the conversion instead of resuming the scan. Rate index 3
    // would read past the three-entry rate tables.
    if ((version != 3 && version != 2) || layer != 2 || rate_index == 3 || bitrate_index == 0 || bitrate_index == 15) {
      error = "unsupported frame header at byte " + std::to_string(pos);
      return false;
    }
    const bool low_rates = version == 2;
    const int rate = low_rates ? kMpeg2Rates[rate_index] : kMpeg1Rates[rate_index];
    const int bitrate = low_rates ? kMpeg2Bitrates[bitrate_index] : kMpeg1Bitrates[bitrate_index];
    const int channels = mode == 3 ? 1 : 2;
    // The division rounds down before the padding byte is added: 64 kbit/s at 44100 Hz gives 208
    // bytes, or 209 with padding.
    const size_t length = 144 * 1000 * static_cast<size_t>(bitrate) / rate + padding;
    const size_t header = has_crc ? 6 : 4;
    if (pos + length > mpeg.size()) break;  // a cut last frame is left out

    const int table = low_rates ? kLowRateTable : mpeg1_allocation_table(rate, bitrate, channels);
    // Taken before the header is appended, so the offset points at the sync.
    out.frame_offsets.push_back(static_cast<uint32_t>(out.bytes.size() * 8));
    const uint32_t compact = compact_header(low_rates, kFullFramePackets, rate_index, 0, mode, mode_extension, table);
    for (int shift = 24; shift >= 0; shift -= 8) out.bytes.push_back(static_cast<uint8_t>(compact >> shift));
    // Copying starts after the 4 header bytes, or after 6 when a 16-bit CRC follows them.
    out.bytes.insert(out.bytes.end(), mpeg.begin() + pos + header, mpeg.begin() + pos + length);
    out.sample_rate = rate;
    out.channels = channels;
    pos += length;
  }
  if (out.frame_offsets.empty()) {
    error = "no Layer II frame found";
    return false;
  }
  return true;
}

}  // namespace vx4k::tools
