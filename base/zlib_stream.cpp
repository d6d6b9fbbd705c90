#include "base/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VX4K_ADLER_SSE2 1
#endif

namespace vx4k {

namespace {

constexpr uint32_t kAdlerBase = 65521;
// The most bytes after which the sums, kept in 32 bits, must be reduced (zlib's NMAX), rounded
// down to whole 16-byte blocks.
constexpr size_t kReduceEvery = 5552 / 16 * 16;

uint32_t adler32_bytes(uint32_t s1, uint32_t s2, const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t run = std::min(size, size_t{5552});
    for (size_t i = 0; i < run; ++i) {
      s1 += data[i];
      s2 += s1;
    }
    s1 %= kAdlerBase;
    s2 %= kAdlerBase;
    data += run;
    size -= run;
  }
  return s2 << 16 | s1;
}

}  // namespace

uint32_t adler32_update(uint32_t adler, const uint8_t* data, size_t size) {
  uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#ifdef VX4K_ADLER_SSE2
  // For bytes b[0..n) after (s1, s2): s1 gains their sum, s2 gains n * s1 plus the sum of
  // (n - k) * b[k]. In 16-byte blocks that weight splits into 16 times the number of blocks
  // still to come, summed through the running byte sums, plus 16 - i for byte i of its block.
  const __m128i zero = _mm_setzero_si128();
  const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  auto lanes = [](__m128i v) {
    alignas(16) uint32_t parts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(parts), v);
    return uint64_t{parts[0]} + parts[1] + parts[2] + parts[3];
  };
  while (size >= 16) {
    const size_t run = std::min(size, kReduceEvery) / 16 * 16;
    __m128i sums = zero, sums_before = zero, weighted = zero;
    for (size_t at = 0; at < run; at += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      sums_before = _mm_add_epi32(sums_before, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(block, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(block, zero), first_weights));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(block, zero), last_weights));
    }
    const uint64_t new_s2 = s2 + uint64_t{s1} * run + 16 * lanes(sums_before) + lanes(weighted);
    s1 = static_cast<uint32_t>((s1 + lanes(sums)) % kAdlerBase);
    s2 = static_cast<uint32_t>(new_s2 % kAdlerBase);
    data += run;
    size -= run;
  }
#endif
  return adler32_bytes(s1, s2, data, size);
}

std::vector<uint8_t> zlib_pack_fast(const uint8_t* data, size_t size) {
  // compress2 at level 1 is this raw deflate between the two-byte header and the big-endian
  // Adler-32 of the input.
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Deflated into unset scratch room for the worst case, then copied at its real size, which
  // for machine memory is a small fraction of that.
  const uLong bound = deflateBound(&stream, static_cast<uLong>(size));
  std::unique_ptr<uint8_t[]> scratch;
  try {
    scratch.reset(new uint8_t[bound]);
  } catch (...) {
    // Running out of memory is reported as such, as for any other buffer of the state.
    deflateEnd(&stream);
    throw;
  }
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = scratch.get();
  stream.avail_out = static_cast<uInt>(bound);
  const int result = deflate(&stream, Z_FINISH);
  const size_t body = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  std::vector<uint8_t> packed(2 + body + 4);
  packed[0] = 0x78;
  packed[1] = 0x01;
  std::memcpy(packed.data() + 2, scratch.get(), body);
  const uint32_t adler = adler32_update(1, data, size);
  for (int i = 0; i < 4; ++i) packed[2 + body + size_t(i)] = static_cast<uint8_t>(adler >> (24 - 8 * i));
  return packed;
}

bool zlib_unpack_exact(const uint8_t* packed, size_t packed_size, uint8_t* out, size_t size, uint8_t* keep) {
  // The header checks inflate makes: deflate method, a window of at most 32 KiB, the header
  // check sum, and no preset dictionary (which uncompress cannot supply).
  const unsigned cmf = packed_size >= 2 ? packed[0] : 0, flg = packed_size >= 2 ? packed[1] : 0;
  const bool header_ok =
      (cmf & 0x0F) == Z_DEFLATED && (cmf >> 4) + 8 <= MAX_WBITS && (cmf << 8 | flg) % 31 == 0 && !(flg & 0x20);
  z_stream stream{};
  if (!header_ok || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    if (keep) std::memcpy(keep, out, size);
    return false;
  }
  stream.next_in = const_cast<Bytef*>(packed + 2);
  stream.avail_in = static_cast<uInt>(packed_size - 2);
  // The output goes in pieces that stay in the cache while they are kept before, and summed
  // after, inflate writes them.
  constexpr size_t kPiece = size_t{256} << 10;
  uint32_t adler = 1;
  size_t kept = 0;
  int result = Z_OK;
  // inflate wants somewhere to write even when nothing is to come.
  uint8_t nowhere;
  if (size == 0) {
    stream.next_out = &nowhere;
    result = inflate(&stream, Z_FINISH);
  }
  while (stream.total_out < size) {
    const size_t at = stream.total_out, piece = std::min(kPiece, size - at);
    if (keep) std::memcpy(keep + at, out + at, piece);
    kept = at + piece;
    stream.next_out = out + at;
    stream.avail_out = static_cast<uInt>(piece);
    result = inflate(&stream, at + piece == size ? Z_FINISH : Z_NO_FLUSH);
    adler = adler32_update(adler, out + at, stream.total_out - at);
    if (result != Z_OK) break;
  }
  if (keep) std::memcpy(keep + kept, out + kept, size - kept);
  const size_t produced = stream.total_out, left = stream.avail_in;
  const uint8_t* check = stream.next_in;
  inflateEnd(&stream);
  if (result != Z_STREAM_END || produced != size || left < 4) return false;
  const uint32_t stored = uint32_t{check[0]} << 24 | uint32_t{check[1]} << 16 | uint32_t{check[2]} << 8 | check[3];
  return stored == adler;
}

}  // namespace vx4k
