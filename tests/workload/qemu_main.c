/* The workload as a Linux program for qemu-sh4eb: prints the result words as the host build does. */
#include "tests/support/sh/guest/sh_linux.h"
#include "tests/workload/layout.h"
#include "tests/workload/workload.h"

static long long heap[WORK_SH_HEAP_BYTES / sizeof(long long)];

void abort(void) {
  sh_exit_process(4);
  for (;;) {
  }
}

int main(void) {
  struct workload_result result;
  workload_run(heap, (int)sizeof heap, &result);
  uint32_t words[WORKLOAD_RESULT_WORDS];
  workload_words(&result, words);
  char line[9 * WORKLOAD_RESULT_WORDS];
  for (int i = 0; i < WORKLOAD_RESULT_WORDS; ++i) {
    for (int digit = 0; digit < 8; ++digit) line[9 * i + digit] = "0123456789ABCDEF"[words[i] >> (28 - 4 * digit) & 15];
    line[9 * i + 8] = '\n';
  }
  sh_write_all(line, sizeof line);
  return result.error != 0;
}
