/* The workload on the board: takes the vblank interrupt all through, as a game does, runs the
   SQL rounds, leaves the result in the status block (layout.h), then sleeps with interrupts
   masked, as a finished program would. */
#include "tests/workload/layout.h"
#include "tests/workload/workload.h"

#define STATUS ((volatile uint32_t*)(0x80000000u | WORK_STATUS_ADDR))
#define INTC_IPRC (*(volatile unsigned short*)0xA4000016u)
#define INTEVT2_IRQ2 0x640u

void enable_interrupts(void);
void sleep_forever(void) __attribute__((noreturn));
void irq_dispatch(unsigned int intevt2);
void record_fault(unsigned int expevt) __attribute__((noreturn));
void workload_main(void) __attribute__((noreturn));

static long long heap[WORK_SH_HEAP_BYTES / sizeof(long long)];

void irq_dispatch(unsigned int intevt2) {
  if (intevt2 == INTEVT2_IRQ2) STATUS[WORK_ST_VBLANKS] = STATUS[WORK_ST_VBLANKS] + 1;
}

void record_fault(unsigned int expevt) {
  STATUS[WORK_ST_FAULT] = expevt;
  sleep_forever();
}

void abort(void) { record_fault(WORK_FAULT_ABORT); }

void workload_main(void) {
  for (int i = 0; i < WORK_ST_RESULT + WORKLOAD_RESULT_WORDS; ++i) STATUS[i] = 0;
  STATUS[WORK_ST_MAGIC] = WORK_STATUS_MAGIC;
  STATUS[WORK_ST_STAGE] = WORK_STAGE_RUNNING;
  INTC_IPRC = 0x0A00; /* IRQ2 (vblank) at level 10 */
  enable_interrupts();

  struct workload_result result;
  workload_run(heap, (int)sizeof heap, &result);
  uint32_t words[WORKLOAD_RESULT_WORDS];
  workload_words(&result, words);
  for (int i = 0; i < WORKLOAD_RESULT_WORDS; ++i) STATUS[WORK_ST_RESULT + i] = words[i];
  STATUS[WORK_ST_BUSY_FRAMES] = STATUS[WORK_ST_VBLANKS];
  STATUS[WORK_ST_STAGE] = WORK_STAGE_DONE;
  sleep_forever();
}
