/* Reset entry, exception vectors and the processor-state routines of the workload's board
   program. Only the reset entry runs from ROM; it copies the rest to main RAM, as the titles do. */

/* The core starts at 0xA0000000 with the stack pointer taken from the word at address 4. */
	.section .reset,"ax"
	.global reset_entry
reset_entry:
	bra	boot
	nop
	.long	0x80000000 + 0x0C7FFFF0
boot:
	/* Privileged, register bank 0, exceptions blocked, every interrupt masked. */
	mov.l	.Lboot_sr, r0
	ldc	r0, sr
	mov.l	.Lprogram_load, r1
	mov.l	.Lprogram_start, r2
	mov.l	.Lprogram_end, r3
1:	mov.l	@r1+, r0
	mov.l	r0, @r2
	add	#4, r2
	cmp/hs	r3, r2
	bf	1b
	mov.l	.Lbss_start, r2
	mov.l	.Lbss_end, r3
	mov	#0, r0
2:	cmp/hs	r3, r2
	bt	3f
	mov.l	r0, @r2
	bra	2b
	add	#4, r2
3:	mov.l	.Lvector_base, r0
	ldc	r0, vbr
	mov.l	.Lworkload_main, r0
	jmp	@r0
	nop
	.align 2
.Lboot_sr:	.long	0x500000F0
.Lprogram_load:	.long	__program_load
.Lprogram_start:	.long	__program_start
.Lprogram_end:	.long	__program_end
.Lbss_start:	.long	__bss_start
.Lbss_end:	.long	__bss_end
.Lvector_base:	.long	vector_base
.Lworkload_main:	.long	workload_main

/* The exception vectors are tests/support/sh/exception_vectors.S. */

	.text
/* Privileged, register bank 0, interrupts unmasked. In assembly so that the compiler never sees
   SR (and with it the T bit) change under it. */
	.global enable_interrupts
enable_interrupts:
	mov.l	.Lrun_sr, r0
	ldc	r0, sr
	rts
	nop

/* The finished program: every interrupt masked, the processor asleep for good. */
	.global sleep_forever
sleep_forever:
	mov.l	.Lsleep_sr, r0
	ldc	r0, sr
4:	sleep
	bra	4b
	nop
	.align 2
.Lrun_sr:	.long	0x40000000
.Lsleep_sr:	.long	0x400000F0

	.section .note.GNU-stack,"",@progbits
