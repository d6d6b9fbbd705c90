/* Integer matrix product: 32-bit multiplies and indexed loads. */
#include "kernels.h"

/* Fills two matrices with values from -128 to 127, then each round multiplies them and folds one
   wrapped diagonal into the sum. */
#define N 24
static int a[N][N], b[N][N], c[N][N];

int main(void) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      a[i][j] = (int)(lcg() & 0xFF) - 128;
      b[i][j] = (int)(lcg() & 0xFF) - 128;
    }
  unsigned int sum = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        int acc = round;
        for (int k = 0; k < N; ++k) acc += a[i][k] * b[k][j];
        c[i][j] = acc;
      }
    /* In round 1, row 23 takes column 24 % 24 = 0. */
    for (int i = 0; i < N; ++i) sum = sum * 31u + (unsigned int)c[i][(i + round) % N];
  }
  return (int)sum;
}
