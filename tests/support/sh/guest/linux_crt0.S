/* Start-up code of Linux user-mode programs run under qemu-sh4eb: exit(main()). */
	.text
	.global _start
_start:
	mov.l	.Lmain, r0
	jsr	@r0
	nop
	mov	r0, r4
	mov	#1, r3
	trapa	#0x17
.Lhalt:
	bra	.Lhalt
	nop
	.align 2
.Lmain:	.long	main

	.section .note.GNU-stack,"",@progbits
