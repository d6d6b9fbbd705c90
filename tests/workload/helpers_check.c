/* The board's compiler helpers (guest/libc.c, guest/helpers.S) against the host's: a table of
   divisions, shifts, conversions, comparisons and block moves, chosen for their edges (signs,
   the most negative values, 32-bit boundaries, ties in rounding to double), printed one result a
   line. Built for qemu-sh4eb with our helpers and for the host with its own; the outputs must be
   the same. The workload reaches these only where SQLite happens to, so this is where a wrong
   remainder sign or a rounding slip shows. */
#include <stdint.h>
#include <string.h>

#if defined(__sh__)
#include "tests/support/sh/guest/sh_linux.h"
static void put(const char* text, unsigned long size) { sh_write_all(text, size); }
void abort(void) {
  sh_exit_process(4);
  for (;;) {
  }
}
#else
#include <stdio.h>
static void put(const char* text, unsigned long size) { fwrite(text, 1, size, stdout); }
#endif

static void line(const char* label, uint64_t value) {
  char text[48];
  unsigned long n = 0;
  while (label[n]) text[n] = label[n], ++n;
  text[n++] = ' ';
  for (int digit = 0; digit < 16; ++digit) text[n++] = "0123456789ABCDEF"[(unsigned)(value >> (60 - 4 * digit)) & 15];
  text[n++] = '\n';
  put(text, n);
}

/* volatile: the compiler must not work the results out itself. */
static volatile int32_t words[] = {0,   1,    -1,    3,          -3,          7,          -7,
                                   100, -100, 65536, 0x12345678, -0x12345678, 0x7FFFFFFF, -0x7FFFFFFF - 1};
static volatile int64_t longs[] = {0,
                                   1,
                                   -1,
                                   10,
                                   -10,
                                   0xFFFFFFFFLL,
                                   0x100000000LL,
                                   -0x100000000LL,
                                   0x123456789ABCDEFLL,
                                   -0x123456789ABCDEFLL,
                                   (1LL << 53) + 1,
                                   (1LL << 54) + 2,
                                   (1LL << 54) + 6,
                                   (1LL << 55) + 12,
                                   0x7FFFFFFFFFFFFFFFLL,
                                   -0x7FFFFFFFFFFFFFFFLL - 1};

struct odd_block {
  uint32_t words[17];
};
struct even_block {
  uint32_t words[16];
};

static uint64_t fold_words(const uint32_t* words, int count) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < count; ++i) h = (h ^ words[i]) * 1099511628211ull;
  return h;
}

int main(void) {
  const int word_count = sizeof words / sizeof words[0], long_count = sizeof longs / sizeof longs[0];
  for (int i = 0; i < word_count; ++i) {
    for (int j = 0; j < word_count; ++j) {
      const int32_t a = words[i], b = words[j];
      if (b == 0) continue;
      if (!(a == -0x7FFFFFFF - 1 && b == -1)) {
        line("sdiv32", (uint32_t)(a / b));
        line("smod32", (uint32_t)(a % b));
      }
      line("udiv32", (uint32_t)a / (uint32_t)b);
      line("umod32", (uint32_t)a % (uint32_t)b);
    }
  }
  for (int i = 0; i < long_count; ++i) {
    const int64_t a = longs[i];
    for (int j = 0; j < long_count; ++j) {
      const int64_t b = longs[j];
      if (b == 0) continue;
      if (!(a == -0x7FFFFFFFFFFFFFFFLL - 1 && b == -1)) {
        line("sdiv64", (uint64_t)(a / b));
        line("smod64", (uint64_t)(a % b));
      }
      line("udiv64", (uint64_t)a / (uint64_t)b);
      line("umod64", (uint64_t)a % (uint64_t)b);
    }
    for (volatile int count = 0; count < 64; count += 5) {
      line("shl64", (uint64_t)a << count);
      line("shr64", (uint64_t)a >> count);
    }
    if (a != 0) line("clz64", (uint64_t)__builtin_clzll((uint64_t)a));
    const double d = (double)a;
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    line("todouble", bits);
    if (a != 0x7FFFFFFFFFFFFFFFLL) line("fromdouble", (uint64_t)(int64_t)d);
    line("fromdouble32", (uint32_t)(int32_t)(double)(int32_t)a);
    for (int j = 0; j < long_count; ++j) {
      const double e = (double)longs[j];
      line("compare",
           (uint64_t)((d < e) | (d <= e) << 1 | (d > e) << 2 | (d >= e) << 3 | (d == e) << 4 | (d != e) << 5));
    }
  }
  struct odd_block odd_from, odd_to;
  struct even_block even_from, even_to;
  for (int i = 0; i < 16; ++i) even_from.words[i] = 0x01020304u * (uint32_t)(i + 1);
  for (int i = 0; i < 17; ++i) odd_from.words[i] = 0x0A0B0C0Du * (uint32_t)(i + 3);
  odd_to = *(volatile struct odd_block*)&odd_from;
  even_to = *(volatile struct even_block*)&even_from;
  line("move17", fold_words(odd_to.words, 17));
  line("move16", fold_words(even_to.words, 16));
  return 0;
}
