/* What the workload's board program and the tests that read its result share: where the status
   block is and what its words hold. C and C++. */
#ifndef VX4K_WORKLOAD_LAYOUT_H
#define VX4K_WORKLOAD_LAYOUT_H

/* Main RAM, physical addresses. The program (vectors, code, read-only data, data) is copied from
   ROM to WORK_PROGRAM_ADDR at reset; its bss follows, the heap inside it; the stack at the top. */
#define WORK_STATUS_ADDR 0x0C00F000u
#define WORK_PROGRAM_ADDR 0x0C010000u
#define WORK_STACK_TOP 0x0C7FFFF0u
/* SQLite's heap on the board and under qemu-sh4eb: the same size on both, so that both run out of
   memory (or not) at the same point. */
#define WORK_SH_HEAP_BYTES (5u << 20)

#define WORK_STATUS_MAGIC 0x574F524Bu /* "WORK" */
#define WORK_STAGE_RUNNING 1u
#define WORK_STAGE_DONE 2u
#define WORK_FAULT_ABORT 0xAB0Au /* the program called abort() */

/* Status block: big-endian 32-bit words at WORK_STATUS_ADDR + 4 x index. */
enum WorkStatusWord {
  WORK_ST_MAGIC = 0,   /* WORK_STATUS_MAGIC once the program has started */
  WORK_ST_STAGE,       /* WORK_STAGE_* */
  WORK_ST_VBLANKS,     /* vblank interrupts taken, counted all through the run */
  WORK_ST_BUSY_FRAMES, /* vblanks taken when the result was written */
  WORK_ST_FAULT,       /* 0, the exception code of an unexpected exception, or WORK_FAULT_ABORT */
  WORK_ST_RESULT,      /* WORKLOAD_RESULT_WORDS words: the workload's result (workload.h) */
};

#endif
