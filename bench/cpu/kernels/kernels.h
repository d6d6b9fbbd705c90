/* CPU-bound guest kernels for the interpreter benchmark and the harness tests. Plain C without
   division or library calls, so the same file builds for the SH core, qemu-sh4eb and the host. */
#ifndef VX4K_KERNELS_H
#define VX4K_KERNELS_H

enum { KERNEL_PARTICLES = 0, KERNEL_CRC32 = 1, KERNEL_QUICKSORT = 2, KERNEL_COUNT = 3 };

/* Runs kernel `id` `iterations` times and returns a checksum of its results. */
unsigned run_kernel(unsigned id, unsigned iterations);

#endif
