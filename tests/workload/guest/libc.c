/* What the board lacks for SQLite: the C library's string functions, and the compiler's helpers
   for 64-bit integers and for the few double-precision operations left in an integer-only SQLite
   build (the cross toolchain has no big-endian libgcc). Built only for SH; the host and qemu-sh4eb
   builds differ from the board's only in their start-up and in how they report the result.

   Everything here is plain C, so it must not itself need a helper: 64-bit values are taken apart
   into 32-bit halves before any shift by a variable count. */
#include "workload_libc.h"

typedef unsigned long long u64;
typedef long long s64;
typedef unsigned int u32;

/* ---- Strings and memory ---- */

void* memcpy(void* destination, const void* source, size_t size) {
  unsigned char* d = destination;
  const unsigned char* s = source;
  if ((((uintptr_t)d | (uintptr_t)s) & 3) == 0) {
    for (; size >= 4; size -= 4, d += 4, s += 4) *(u32*)d = *(const u32*)s;
  }
  while (size--) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
  unsigned char* d = destination;
  const unsigned char* s = source;
  if (d <= s || d >= s + size) return memcpy(destination, source, size);
  while (size--) d[size] = s[size];
  return destination;
}

void* memset(void* destination, int value, size_t size) {
  unsigned char* d = destination;
  const u32 word = (unsigned char)value * 0x01010101u;
  while (size && ((uintptr_t)d & 3)) *d++ = (unsigned char)value, --size;
  for (; size >= 4; size -= 4, d += 4) *(u32*)d = word;
  while (size--) *d++ = (unsigned char)value;
  return destination;
}

int memcmp(const void* a, const void* b, size_t size) {
  const unsigned char *x = a, *y = b;
  for (; size; --size, ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}

void* memchr(const void* bytes, int value, size_t size) {
  const unsigned char* p = bytes;
  for (; size; --size, ++p) {
    if (*p == (unsigned char)value) return (void*)p;
  }
  return 0;
}

size_t strlen(const char* text) {
  const char* end = text;
  while (*end) ++end;
  return (size_t)(end - text);
}

int strcmp(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char* a, const char* b, size_t size) {
  for (; size; --size, ++a, ++b) {
    if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
  }
  return 0;
}

char* strchr(const char* text, int c) {
  for (;; ++text) {
    if (*text == (char)c) return (char*)text;
    if (!*text) return 0;
  }
}

char* strrchr(const char* text, int c) {
  const char* last = 0;
  for (;; ++text) {
    if (*text == (char)c) last = text;
    if (!*text) return (char*)last;
  }
}

size_t strspn(const char* text, const char* accept) {
  size_t n = 0;
  while (text[n] && strchr(accept, text[n])) ++n;
  return n;
}

size_t strcspn(const char* text, const char* reject) {
  size_t n = 0;
  while (text[n] && !strchr(reject, text[n])) ++n;
  return n;
}

struct tm* gmtime(const time_t* time) {
  (void)time;
  abort();
}

size_t strftime(char* text, size_t size, const char* format, const struct tm* time) {
  (void)text, (void)size, (void)format, (void)time;
  abort();
}

/* ---- 64-bit integers (the high word is the first of a pair on this big-endian target) ---- */

static u32 high(u64 x) { return (u32)(x >> 32); }
static u32 low(u64 x) { return (u32)x; }
static u64 join(u32 high_word, u32 low_word) { return (u64)high_word << 32 | low_word; }

u64 __ashldi3(u64 x, int count) {
  if (count == 0) return x;
  if (count >= 32) return join(low(x) << (count - 32), 0);
  return join(high(x) << count | low(x) >> (32 - count), low(x) << count);
}

u64 __lshrdi3(u64 x, int count) {
  if (count == 0) return x;
  if (count >= 32) return join(0, high(x) >> (count - 32));
  return join(high(x) >> count, low(x) >> count | high(x) << (32 - count));
}

static int leading_zeros32(u32 x) {
  int n = 0;
  if (!(x & 0xFFFF0000u)) n += 16, x <<= 16;
  if (!(x & 0xFF000000u)) n += 8, x <<= 8;
  if (!(x & 0xF0000000u)) n += 4, x <<= 4;
  if (!(x & 0xC0000000u)) n += 2, x <<= 2;
  if (!(x & 0x80000000u)) n += 1;
  return n;
}

int __clzdi2(u64 x) { return high(x) ? leading_zeros32(high(x)) : 32 + leading_zeros32(low(x)); }

/* Long division one bit at a time, after a quick path for operands that fit in 32 bits. */
static u64 divide_unsigned(u64 dividend, u64 divisor, u64* remainder) {
  if (high(dividend) == 0 && high(divisor) == 0) {
    const u32 quotient = low(dividend) / low(divisor);
    *remainder = low(dividend) - quotient * low(divisor);
    return quotient;
  }
  u64 quotient = 0, rest = 0;
  for (int bit = 0; bit < 64; ++bit) {
    rest = rest << 1 | high(dividend) >> 31;
    dividend <<= 1;
    quotient <<= 1;
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= 1;
    }
  }
  *remainder = rest;
  return quotient;
}

u64 __udivdi3(u64 a, u64 b) {
  u64 rest;
  return divide_unsigned(a, b, &rest);
}

u64 __umoddi3(u64 a, u64 b) {
  u64 rest;
  divide_unsigned(a, b, &rest);
  return rest;
}

static u64 magnitude(s64 x) { return x < 0 ? 0 - (u64)x : (u64)x; }

s64 __divdi3(s64 a, s64 b) {
  u64 rest;
  const u64 quotient = divide_unsigned(magnitude(a), magnitude(b), &rest);
  return (s64)((a < 0) != (b < 0) ? 0 - quotient : quotient);
}

s64 __moddi3(s64 a, s64 b) {
  u64 rest;
  divide_unsigned(magnitude(a), magnitude(b), &rest);
  return (s64)(a < 0 ? 0 - rest : rest);
}

/* ---- Doubles ----
   With floating point left out, SQLite's reals are 64-bit integers, but a few comparisons with
   double constants and conversions of integers to double remain. These follow IEEE 754 (round to
   nearest even), so the board agrees with the host's hardware. Multiplication is only reached by
   functions the workload never calls. */

union bits {
  double d;
  u64 u;
};

static u64 bits_of(double d) {
  union bits b;
  b.d = d;
  return b.u;
}

static double double_of(u64 u) {
  union bits b;
  b.u = u;
  return b.d;
}

#define MANTISSA_BITS 52
#define MANTISSA_MASK ((1ull << MANTISSA_BITS) - 1)

double __floatdidf(s64 value) {
  if (value == 0) return double_of(0);
  const u64 sign = value < 0 ? 1ull << 63 : 0;
  u64 m = magnitude(value);
  int top = 63 - __clzdi2(m);
  if (top <= MANTISSA_BITS) {
    m <<= MANTISSA_BITS - top;
  } else {
    const int shift = top - MANTISSA_BITS;
    const u64 rest = m & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    m >>= shift;
    if (rest > half || (rest == half && (m & 1))) ++m;
    if (m >> (MANTISSA_BITS + 1)) {
      m >>= 1;
      ++top;
    }
  }
  return double_of(sign | (u64)(top + 1023) << MANTISSA_BITS | (m & MANTISSA_MASK));
}

/* Truncates towards zero; out-of-range values saturate. */
s64 __fixdfdi(double d) {
  const u64 u = bits_of(d);
  const int exponent = (int)(high(u) >> 20 & 0x7FF) - 1023;
  const int negative = high(u) >> 31;
  if (exponent < 0) return 0;
  if (exponent >= 63) return negative ? (s64)(1ull << 63) : (s64)((1ull << 63) - 1);
  u64 m = (u & MANTISSA_MASK) | 1ull << MANTISSA_BITS;
  m = exponent >= MANTISSA_BITS ? m << (exponent - MANTISSA_BITS) : m >> (MANTISSA_BITS - exponent);
  return negative ? (s64)(0 - m) : (s64)m;
}

int __fixdfsi(double d) {
  const s64 wide = __fixdfdi(d);
  if (wide > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (wide < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return (int)wide;
}

static int is_nan(u64 u) { return (high(u) & 0x7FF00000u) == 0x7FF00000u && (u & MANTISSA_MASK) != 0; }

/* -1, 0 or 1 for ordered operands; 2 when either is a NaN. */
static int compare(double a, double b) {
  const u64 x = bits_of(a), y = bits_of(b);
  if (is_nan(x) || is_nan(y)) return 2;
  if (((x | y) << 1) == 0) return 0; /* +0 and -0 */
  const u64 kx = x >> 63 ? ~x : x | 1ull << 63, ky = y >> 63 ? ~y : y | 1ull << 63;
  return kx < ky ? -1 : kx > ky;
}

int __eqdf2(double a, double b) { return compare(a, b) != 0; }
int __nedf2(double a, double b) { return compare(a, b) != 0; }
int __ltdf2(double a, double b) { return compare(a, b) == 2 ? 1 : compare(a, b); }
int __ledf2(double a, double b) { return compare(a, b) == 2 ? 1 : compare(a, b); }
int __gtdf2(double a, double b) { return compare(a, b) == 2 ? -1 : compare(a, b); }
int __gedf2(double a, double b) { return compare(a, b) == 2 ? -1 : compare(a, b); }

double __muldf3(double a, double b) {
  (void)a, (void)b;
  abort();
}
