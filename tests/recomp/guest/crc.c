/* Bitwise CRC-32 over a pseudo-random buffer: shifts, XOR, conditional branches. */
#include "kernels.h"

/* Fills the buffer once, then chains CRC passes, each seeded from the last result. */
static unsigned char buffer[4096];

int main(void) {
  unsigned int result = 0;
  for (unsigned int i = 0; i < sizeof buffer; ++i) buffer[i] = (unsigned char)lcg();
  for (int round = 0; round < ROUNDS; ++round) {
    unsigned int crc = 0xFFFFFFFFu ^ result;
    for (unsigned int i = 0; i < sizeof buffer; ++i) {
      crc ^= buffer[i];
      /* The mask is all ones when the low bit is 1, else 0. */
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    result = ~crc;
  }
  return (int)result;
}
