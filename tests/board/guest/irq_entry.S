/* Interrupt entry at VBR + 0x600: counts timer 0 underflows in RESULT[0] (clearing UNF, as a
   game does) and any other interrupt in RESULT[1]. Runs on register bank 1, so it saves nothing. */
	.section .note.GNU-stack,"",@progbits
	.text
	.global	start_interrupts
start_interrupts:
	ldc	r4, vbr
	mov.l	.Lsr, r1
	ldc	r1, sr
	rts
	nop
	.align 2
.Lsr:	.long	0x40000000

	.balign	4
	.global	vbr_base
vbr_base:
	.skip	0x600
irq_entry:
	mov.l	.Lintevt2, r0
	mov.l	@r0, r1
	mov.w	.Ltuni0, r2
	cmp/eq	r1, r2
	bf	.Lother
	mov.l	.Ltcr0, r0
	mov	#0x20, r1
	mov.w	r1, @r0
	mov.l	.Lresult, r0
	mov.l	@r0, r1
	add	#1, r1
	mov.l	r1, @r0
	rte
	nop
.Lother:
	mov.l	.Lresult, r0
	mov.l	@(4, r0), r1
	add	#1, r1
	mov.l	r1, @(4, r0)
	rte
	nop
	.align 2
.Lintevt2:	.long	0xA4000000
.Ltcr0:	.long	0xFFFFFE9C
.Lresult:	.long	0x8C700000
.Ltuni0:	.word	0x0400
