/* The VX4000-B as the cartridge program sees it: device windows through the uncached P2
 * segment and the on-chip registers of the SH-3. */
#ifndef VX4K_CARTRIDGE_HW_H
#define VX4K_CARTRIDGE_HW_H

#define REG8(a) (*(volatile unsigned char *)(a))
#define REG16(a) (*(volatile unsigned short *)(a))
#define REG32(a) (*(volatile unsigned int *)(a))

/* NAND port: data on lane 0, command on lane 1, address on lane 2. */
#define NAND_DATA REG8(0xB0000000u)
#define NAND_CMD REG8(0xB0000001u)
#define NAND_ADDR REG8(0xB0000002u)

/* YMZ770: even byte is the address latch, odd byte the data port. */
#define YMZ_ADDR REG8(0xB0400000u)
#define YMZ_DATA REG8(0xB0400001u)

/* RTC9701 control byte (lane 1): bit 0 data in, bit 1 clock, bit 2 selects the chip.
 * Reading the same byte gives the data-out line in bit 0. */
#define RTC_PORT REG8(0xB0C00001u)
#define RTC_DI 0x01u
#define RTC_CLK 0x02u
#define RTC_SELECT 0x04u

/* Blitter registers. */
#define BLIT_KICK REG32(0xB8000004u)
#define BLIT_LIST REG32(0xB8000008u)
#define BLIT_STATUS REG32(0xB8000010u)
#define BLIT_DISPLAY_X REG32(0xB8000014u)
#define BLIT_DISPLAY_Y REG32(0xB8000018u)
#define BLIT_CLIP_X REG32(0xB8000040u)
#define BLIT_CLIP_Y REG32(0xB8000044u)
#define BLIT_STATUS_IDLE 0x10u

/* Parallel port data registers: the first port of a pair on the even word's high byte. */
#define PORT_C REG8(0xA4000124u)
#define PORT_D REG8(0xA4000126u)
#define PORT_E REG8(0xA4000128u)
#define PORT_J REG8(0xA4000130u)
#define PORT_L REG8(0xA4000134u)
#define PORT_E_NAND_READY 0x20u

/* Interrupt controller and timer unit. */
#define INTC_IPRC REG16(0xA4000016u)
#define INTC_IPRA REG16(0xFFFFFEE2u)
#define TMU_TSTR REG8(0xFFFFFE92u)
#define TMU_TCOR0 REG32(0xFFFFFE94u)
#define TMU_TCNT0 REG32(0xFFFFFE98u)
#define TMU_TCR0 REG16(0xFFFFFE9Cu)
#define TMU_TCR_UNIE 0x0020u

#define INTEVT2_IRQ2 0x640u
#define INTEVT2_TUNI0 0x400u

#endif
