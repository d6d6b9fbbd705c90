#pragma once
// zlib streams for the machine state, byte for byte what zlib's compress2 and uncompress make
// and accept, but with the Adler-32 check value computed by a vector loop instead of zlib's
// byte loop: for the 8 MiB of main RAM in every state that was a third of the time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx4k {

/// The Adler-32 of `size` bytes continued from `adler` (1 for a new sum); the value zlib's
/// adler32 gives.
uint32_t adler32_update(uint32_t adler, const uint8_t* data, size_t size);

/// The zlib stream compress2 makes at level 1; empty when compression fails.
std::vector<uint8_t> zlib_pack_fast(const uint8_t* data, size_t size);

/// Unpacks a zlib stream into exactly `size` bytes at `out`. False, as uncompress would report,
/// for a damaged stream or check value, and when the stream holds more or fewer bytes. With
/// `keep`, the `size` bytes that were at `out` are copied there first, piece by piece as the
/// stream overwrites them (all of them, whether it succeeds or not).
bool zlib_unpack_exact(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size, uint8_t* keep = nullptr);

}  // namespace vx4k
