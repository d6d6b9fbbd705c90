#pragma once
// Rewrites a standard MPEG audio Layer II stream into the sound chip's compact-header format:
// each frame's 32-bit standard header (and CRC) becomes the compact header (12-bit sync, kind,
// packet count, sampling index, block remainder, mode, mode extension, allocation table), and the
// frame's audio data bits follow unchanged. Used to feed encoder output to the decoder in tests.

#include <cstdint>
#include <string>
#include <vector>

namespace vx4k::tools {

struct CompactStream {
  std::vector<uint8_t> bytes;
  /// Bit offset of each compact frame's header within `bytes`.
  std::vector<uint32_t> frame_offsets;
  int sample_rate = 0;
  int channels = 0;
};

/// Converts every Layer II frame of `mpeg`. Frames keep their full 36 blocks. Returns false with
/// a message for anything but MPEG-1/MPEG-2 Layer II at a fixed bit rate.
bool to_compact(const std::vector<uint8_t>& mpeg, CompactStream& out, std::string& error);

/// The allocation table a standard decoder picks for an MPEG-1 Layer II frame.
int mpeg1_allocation_table(int sample_rate, int bitrate_kbps, int channels);

/// Packs the 32-bit compact header.
uint32_t compact_header(bool low_rates, int packets, int sampling_index, int fraction, int mode, int mode_extension,
                        int table);

}  // namespace vx4k::tools
