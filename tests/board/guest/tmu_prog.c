/* Timer 0 underflows into an interrupt handler that counts them; the host checks the count
   against elapsed emulated time. */
#include "tests/board/guest/board_guest.h"

int main(void) {
  RESULT[0] = 0;
  RESULT[1] = 0;
  REG16(0xFFFFFEE2) = 0x8000;    /* IPRA: timer 0 underflow at level 8 */
  REG32(0xFFFFFE94) = TMU_COUNT; /* TCOR0 */
  REG32(0xFFFFFE98) = TMU_COUNT; /* TCNT0 */
  REG16(0xFFFFFE9C) = 0x0020;    /* TCR0: peripheral clock / 4, underflow interrupt */
  start_interrupts(vbr_base);
  REG8(0xFFFFFE92) = 1; /* TSTR: start channel 0 */
  for (;;) {
  }
}
