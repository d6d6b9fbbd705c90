/* CPU-bound guest kernels shared by the translator's tests and benchmarks. ROUNDS scales the
   work; the result folds every round so that nothing can be skipped. */
#ifndef VX4K_RECOMP_KERNELS_H
#define VX4K_RECOMP_KERNELS_H

#ifndef ROUNDS
#define ROUNDS 1
#endif

static unsigned int lcg_state = 12345;
static inline unsigned int lcg(void) {
  lcg_state = lcg_state * 1103515245u + 12345u;
  return lcg_state >> 8;
}

#endif
