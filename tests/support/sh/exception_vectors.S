/* The exception vectors of the test programs on the board. VBR points at the start of this
   section, the first of the program in RAM: general exceptions enter at +0x100, TLB misses at
   +0x400 and interrupts at +0x600. An interrupt calls the C function irq_dispatch with INTEVT2;
   any exception is a fault, passed to record_fault with EXPEVT. */
	.section .vectors,"ax"
	.global vector_base
vector_base:
	.org	0x100
	bra	unexpected_exception
	nop
	.org	0x400
	bra	unexpected_exception
	nop
	.org	0x600
	/* Interrupts arrive on register bank 1, so r0-r7 of the interrupted code are safe; the
	   C dispatcher may change PR and MACH/MACL, which are saved here. */
	sts.l	pr, @-r15
	sts.l	mach, @-r15
	sts.l	macl, @-r15
	mov.l	.Lintevt2, r1
	mov.l	@r1, r4
	mov.l	.Lirq_dispatch, r0
	jsr	@r0
	nop
	lds.l	@r15+, macl
	lds.l	@r15+, mach
	lds.l	@r15+, pr
	rte
	nop
unexpected_exception:
	mov.l	.Lexpevt, r1
	mov.l	@r1, r4
	mov.l	.Lrecord_fault, r0
	jmp	@r0
	nop
	.align 2
.Lintevt2:	.long	0xA4000000
.Lexpevt:	.long	0xFFFFFFD4
.Lirq_dispatch:	.long	irq_dispatch
.Lrecord_fault:	.long	record_fault
