/* Sieve of Eratosthenes: byte stores and loads, nested loops. */
#include "kernels.h"

#define LIMIT 32768
static unsigned char composite[LIMIT];

int main(void) {
  int total = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < LIMIT; ++i) composite[i] = 0;
    int count = 0;
    for (int i = 2; i < LIMIT; ++i) {
      if (composite[i]) continue;
      ++count;
      for (int j = i + i; j < LIMIT; j += i) composite[j] = 1;
    }
    total += count + round;
  }
  return total;
}
