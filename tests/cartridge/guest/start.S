/* Reset entry, exception vectors and the wait-for-vblank loop of the test cartridge. The reset
   entry runs from ROM; the vectors and the rest of the program from their copy in main RAM. */

/* The core starts at 0xA0000000 with the stack pointer taken from the word at address 4,
   so the first two instructions branch over that word. */
	.section .reset,"ax"
	.global reset_entry
reset_entry:
	bra	boot
	nop
	.long	0x80000000 + 0x0C7FFFF0
boot:
	/* Privileged, register bank 0, exceptions blocked, every interrupt masked; the
	   program unmasks them once the devices are set up. */
	mov.l	.Lboot_sr, r0
	ldc	r0, sr
	/* Everything else runs from main RAM: copy the program and its vectors there first. */
	mov.l	.Lprogram_load, r1
	mov.l	.Lprogram_start, r2
	mov.l	.Lprogram_end, r3
1:	mov.l	@r1+, r0
	mov.l	r0, @r2
	add	#4, r2
	cmp/hs	r3, r2
	bf	1b
	mov.l	.Lvector_base, r0
	ldc	r0, vbr
	mov.l	.Lcart_main, r0
	jmp	@r0
	nop
	.align 2
.Lboot_sr:	.long	0x500000F0
.Lprogram_load:	.long	__program_load
.Lprogram_start:	.long	__program_start
.Lprogram_end:	.long	__program_end
.Lvector_base:	.long	vector_base
.Lcart_main:	.long	cart_main

/* The exception vectors are tests/support/sh/exception_vectors.S. */

/* Clocks r4 zero bits (r4 > 0) into the blitter's configuration port J: each bit is a write
   with the clock low, then one with it high, both with select set and data 0. */
	.text
	.global send_configuration_zeros
send_configuration_zeros:
	mov.l	.Lport_j, r1
	mov	#0x08, r2
	mov	#0x18, r3
1:	mov.b	r2, @r1
	dt	r4
	bf/s	1b
	mov.b	r3, @r1
	rts
	nop

/* Privileged, register bank 0, interrupts unmasked. In assembly so that the compiler never
   sees SR (and with it the T bit) change under it. */
	.global enable_interrupts
enable_interrupts:
	mov.l	.Lrun_sr, r0
	ldc	r0, sr
	rts
	nop
	.align 2
.Lport_j:	.long	0xA4000130
.Lrun_sr:	.long	0x40000000

/* The wait-for-vblank loop is linked to run at the title's idle pc (the copy in RAM that
   crt_start makes), so that the board's idle hook sees the poll of the idle word from there.
   r4 = address of the idle word, r5 = the value last seen; returns the new value. No literal
   pool: the section starts on a 2-byte boundary. */
	.section .idle,"ax"
	.global wait_vblank
wait_vblank:
	mov.l	@r4, r0
	cmp/eq	r0, r5
	bt	wait_vblank
	rts
	nop

	.section .note.GNU-stack,"",@progbits
