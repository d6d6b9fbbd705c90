/* Start-up for running a kernel under a Linux user-mode CPU emulator: main's result as the exit status. */
	.section .note.GNU-stack,"",@progbits
	.text
	.global _start
_start:
	mov.l	.Lmain, r0
	jsr	@r0
	nop
	mov	r0, r4
	mov	#1, r3
	trapa	#0x11
.Lhalt:
	bra	.Lhalt
	nop
	.align 2
.Lmain:	.long	main
