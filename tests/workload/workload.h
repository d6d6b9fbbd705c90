/* The workload: SQLite (not ours, built from its amalgamation) driven through a fixed series of
   SQL rounds over generated tables. The same code runs on the board, under qemu-sh4eb and on the
   host; each reports the result below, and the three must agree word for word. */
#ifndef VX4K_WORKLOAD_H
#define VX4K_WORKLOAD_H

#include <stdint.h>

enum { WORKLOAD_RESULT_WORDS = 5 };

struct workload_result {
  uint32_t error;    /* 0, or the step that failed (high half) and SQLite's result code */
  uint32_t rounds;   /* rounds completed */
  uint32_t rows;     /* result rows read, all rounds */
  uint32_t checksum; /* FNV-1a over every value read, as text, with separators */
  uint32_t changes;  /* rows inserted, updated and deleted, all rounds */
};

/* Runs every round in the static heap [heap, heap + heap_bytes) that SQLite allocates from. */
void workload_run(void* heap, int heap_bytes, struct workload_result* result);

/* The words of `result` in the order the board stores them and the other builds print them. */
void workload_words(const struct workload_result* result, uint32_t words[WORKLOAD_RESULT_WORDS]);

#endif
