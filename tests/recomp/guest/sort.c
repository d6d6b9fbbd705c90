/* Shell sort of pseudo-random words: compares, swaps, data-dependent branches, calls. */
#include "kernels.h"

/* Each round refills the array, Shell-sorts it and hashes every 64th value. */
#define COUNT 2048
static unsigned int values[COUNT];

static void shell_sort(unsigned int* v, int n) {
  /* The final gap of 1 is a plain insertion sort, which guarantees full order. */
  static const int gaps[] = {701, 301, 132, 57, 23, 10, 4, 1};
  for (int g = 0; g < 8; ++g) {
    const int gap = gaps[g];
    for (int i = gap; i < n; ++i) {
      const unsigned int x = v[i];
      int j = i;
      /* j >= gap is tested first, keeping j - gap from going negative. */
      for (; j >= gap && v[j - gap] > x; j -= gap) v[j] = v[j - gap];
      v[j] = x;
    }
  }
}

int main(void) {
  unsigned int check = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < COUNT; ++i) values[i] = lcg();
    shell_sort(values, COUNT);
    for (int i = 0; i < COUNT; i += 64) check = check * 33u + values[i];
  }
  return (int)check;
}
