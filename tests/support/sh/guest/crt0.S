/* Start-up code of harness images: stack at the top of RAM, main(), its result to the exit port. */
	.section .text.start,"ax"
	.global _start
_start:
	mov.l	.Lstack, r15
	mov.l	.Lmain, r0
	jsr	@r0
	nop
	mov.l	.Lexit, r1
	mov.l	r0, @r1
.Lhalt:
	bra	.Lhalt
	nop
	.align 2
.Lstack:	.long	0x8C800000
.Lmain:	.long	main
.Lexit:	.long	0x1F000000

	.section .note.GNU-stack,"",@progbits
