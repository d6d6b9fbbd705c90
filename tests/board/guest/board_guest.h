/* Registers and result words shared by the board's guest test programs. */
#ifndef VX4K_BOARD_GUEST_H
#define VX4K_BOARD_GUEST_H

#define REG8(a) (*(volatile unsigned char *)(a))
#define REG16(a) (*(volatile unsigned short *)(a))
#define REG32(a) (*(volatile unsigned int *)(a))

/* Results the host reads back: main RAM at 0x0C700000. */
#define RESULT ((volatile unsigned int *)0x8C700000)

/* Sets VBR and opens interrupts (SR: privileged, bank 0, mask 0). */
void start_interrupts(void *vbr);
extern char vbr_base[];

#endif
