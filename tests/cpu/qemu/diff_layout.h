/* Memory layout and record formats shared by the differential runner (guest side, C) and the
   differential test (host side, C++). All words are big-endian on the wire. */
#ifndef VX4K_DIFF_LAYOUT_H
#define VX4K_DIFF_LAYOUT_H

#define DIFF_CODE_BASE 0x0C000000u    /* block slots */
#define DIFF_SLOT_SIZE 0x200u
#define DIFF_SLOT_COUNT 4096u
#define DIFF_SCRATCH 0x0C600000u      /* data the blocks load and store */
#define DIFF_SCRATCH_SIZE 0x800u
#define DIFF_CONTEXT 0x0C602000u      /* r15 while a block runs; the exit sequence pushes below it */

/* Input words: [0] code address, [1..14] r1..r14, [15] T, [16] PR, [17] MACH, [18] MACL,
   [19] GBR, [20] S, [21] code length in bytes, [22] r0; then the scratch image, then the code.
   Output words: [0..14] r0..r14, [15] T, [16] PR, [17] MACH, [18] MACL, [19] GBR; then scratch.
   Context words: [0] exit routine, [1] output pointer, [2] host stack, [5] initial r0 (the
   block's first instruction loads it: mov.l @(20,r15),r0). */
#define DIFF_IN_WORDS 23
#define DIFF_OUT_WORDS 20

#endif
