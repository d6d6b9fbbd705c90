/*
 * Three deterministic workloads behind one dispatcher: integer particle physics, a table-driven
 * CRC and an in-place sort. Each rebuilds its static data from a fixed seed on entry, so a call's
 * result depends only on the kernel number and iteration count. The returned checksum depends on
 * the computed data, which lets runs on different targets be compared.
 */
#include "bench/cpu/kernels/kernels.h"

#define PARTICLE_COUNT 512
#define CRC_BYTES 4096
#define SORT_COUNT 20000

struct particle {
  int x, y, vx, vy;
  int life;
};

static struct particle particles[PARTICLE_COUNT];
static unsigned crc_table[256];
static unsigned char crc_data[CRC_BYTES];
static int sort_data[SORT_COUNT];

/* Bit 0 of the state merely alternates, so callers needing narrow values shift down the high bits. */
static unsigned next_random(unsigned* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

/* Fixed-point (16.16) particles under gravity, bouncing off the floor and respawning. */
static unsigned particles_run(unsigned iterations) {
  unsigned seed = 1;
  for (int i = 0; i < PARTICLE_COUNT; ++i) {
    particles[i].x = (int)(next_random(&seed) >> 8);
    particles[i].y = (int)(next_random(&seed) >> 10);
    particles[i].vx = (int)(next_random(&seed) >> 20) - 2048;
    particles[i].vy = 0;
    particles[i].life = (int)(next_random(&seed) >> 24);
  }
  unsigned sum = 0;
  for (unsigned it = 0; it < iterations; ++it) {
    for (int i = 0; i < PARTICLE_COUNT; ++i) {
      struct particle* p = &particles[i];
      p->vy += 0x2000;
      p->x += p->vx;
      p->y += p->vy;
      if (p->y > (240 << 16)) {
        p->y = 240 << 16;
        /* The rebound keeps three quarters of the speed: 0x10000 down becomes 0xC000 up. */
        p->vy = -((p->vy * 3) >> 2);
      }
      if (p->x < 0 || p->x > (320 << 16)) p->vx = -p->vx;
      if (--p->life <= 0) {
        p->life = 255;
        p->y = 0;
        p->vy = -(int)(next_random(&seed) >> 16);
      }
      sum += (unsigned)(p->x ^ p->y);
    }
  }
  return sum;
}

static unsigned crc32_run(unsigned iterations) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
  unsigned seed = 7;
  for (int i = 0; i < CRC_BYTES; ++i) crc_data[i] = (unsigned char)(next_random(&seed) >> 24);
  unsigned crc = 0;
  for (unsigned it = 0; it < iterations; ++it) {
    /* The complement undoes the one ending the previous pass, so n passes give the CRC of the
       block repeated n times. */
    crc = ~crc;
    for (int i = 0; i < CRC_BYTES; ++i) crc = crc_table[(crc ^ crc_data[i]) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
  }
  return crc;
}

static void quicksort(int* a, int lo, int hi) {
  while (lo < hi) {
    int pivot = a[lo + ((hi - lo) >> 1)];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      /* Equal elements are swapped too, so both indices move on and the scan ends even when all
         values match. */
      if (i <= j) {
        int t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    /* Recurse into the smaller half to bound the stack. */
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

static unsigned quicksort_run(unsigned iterations) {
  unsigned sum = 0;
  unsigned seed = 11;
  for (unsigned it = 0; it < iterations; ++it) {
    /* The seed runs on between iterations, so each sort gets fresh unsorted data. */
    for (int i = 0; i < SORT_COUNT; ++i) sort_data[i] = (int)next_random(&seed);
    quicksort(sort_data, 0, SORT_COUNT - 1);
    /* Multiplying by 31 makes the checksum depend on element order. */
    for (int i = 0; i < SORT_COUNT; i += 97) sum = sum * 31u + (unsigned)sort_data[i];
  }
  return sum;
}

/* Zero iterations still perform the particle and CRC setup but return 0, as does an unknown id. */
unsigned run_kernel(unsigned id, unsigned iterations) {
  switch (id) {
    case KERNEL_PARTICLES: return particles_run(iterations);
    case KERNEL_CRC32: return crc32_run(iterations);
    case KERNEL_QUICKSORT: return quicksort_run(iterations);
    default: return 0;
  }
}
