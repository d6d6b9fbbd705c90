/* Copies a buffer with an auto-request DMA transfer of 32-bit units and waits for its end. */
#include "tests/board/guest/board_guest.h"

#define SOURCE ((volatile unsigned int *)0x8C100000)
#define DEST ((volatile unsigned int *)0x8C200000)

int main(void) {
  unsigned int i, polls = 0;
  for (i = 0; i < DMA_UNITS; ++i) SOURCE[i] = (0x01020304u * (i + 1)) ^ 0xA5A5A5A5u;
  REG32(0xA4000020) = 0x8C100000;   /* SAR0 */
  REG32(0xA4000024) = 0xAC200000;   /* DAR0 */
  REG32(0xA4000028) = DMA_UNITS;    /* DMATCR0 */
  REG16(0xA4000060) = 0x0001;       /* DMAOR: master enable */
  REG32(0xA400002C) = 0x5411;       /* CHCR0: increment both, auto request, longs, enable */
  while ((REG32(0xA400002C) & 2) == 0) ++polls;
  RESULT[0] = polls;
  RESULT[1] = REG32(0xA4000028);
  RESULT[2] = REG32(0xA4000020);
  RESULT[3] = 0x600D;
  for (;;) {
  }
}
