/* Entry of the kernel program under qemu-sh4eb: kernel number and iteration count arrive as two
   big-endian words on standard input; the checksum leaves as one on standard output. */
#include "bench/cpu/kernels/kernels.h"
#include "tests/support/sh/guest/sh_linux.h"

int main(void) {
  unsigned args[2];
  if (!sh_read_all(args, sizeof args)) return 2;
  unsigned result = run_kernel(args[0], args[1]);
  sh_write_all(&result, sizeof result);
  return 0;
}
