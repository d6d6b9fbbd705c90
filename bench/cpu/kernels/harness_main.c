/* Entry of the kernel image on the test bus: the host writes the kernel number and the
   iteration count at KERNEL_ARGS before it starts the core. */
#include "bench/cpu/kernels/kernels.h"

#define KERNEL_ARGS ((volatile unsigned*)0x8C7F0000)

int main(void) { return (int)run_kernel(KERNEL_ARGS[0], KERNEL_ARGS[1]); }
