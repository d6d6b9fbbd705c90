/* The workload built for the host: prints the result words, one hexadecimal word a line. */
#include <stdio.h>
#include <stdlib.h>

#include "tests/workload/workload.h"

/* Larger than the board's heap: pointers take twice the room here. */
static long long heap[(16 << 20) / sizeof(long long)];

int main(void) {
  struct workload_result result;
  workload_run(heap, (int)sizeof heap, &result);
  uint32_t words[WORKLOAD_RESULT_WORDS];
  workload_words(&result, words);
  for (int i = 0; i < WORKLOAD_RESULT_WORDS; ++i) printf("%08X\n", (unsigned)words[i]);
  return result.error != 0;
}
