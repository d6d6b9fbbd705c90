/* The compiler's helpers with their own calling conventions, which C cannot follow: 32-bit
   division (dividend r4, divisor r5, quotient r0; only r1, T, PR, MACH and MACL may change) and
   block moves (destination r4, source r5, r6 = 8-byte units - 1, the odd entry moving 4 bytes
   more; r0-r6 may change). */
	.text
	.align 2
	.global __udivsi3_i4i
__udivsi3_i4i:
	mov	r4, r0
	mov	#0, r1
	div0u
	.rept	32
	rotcl	r0
	div1	r5, r1
	.endr
	rts
	rotcl	r0

	.align 2
	.global __sdivsi3_i4i
__sdivsi3_i4i:
	mov.l	r2, @-r15
	mov	r4, r0
	xor	r5, r0
	lds	r0, macl	/* the quotient's sign */
	mov	r5, r2
	cmp/pz	r2
	bt	1f
	neg	r2, r2
1:	mov	r4, r0
	cmp/pz	r0
	bt	2f
	neg	r0, r0
2:	mov	#0, r1
	div0u
	.rept	32
	rotcl	r0
	div1	r2, r1
	.endr
	rotcl	r0
	sts	macl, r1
	cmp/pz	r1
	bt	3f
	neg	r0, r0
3:	rts
	mov.l	@r15+, r2

	.align 2
	.global __movmem_i4_odd
	.global __movmem_i4_even
__movmem_i4_odd:
	mov.l	@r5+, r0
	mov.l	r0, @r4
	add	#4, r4
__movmem_i4_even:
	add	#1, r6
4:	mov.l	@r5+, r0
	mov.l	@r5+, r1
	mov.l	r0, @r4
	mov.l	r1, @(4, r4)
	dt	r6
	bf/s	4b
	add	#8, r4
	rts
	nop

	.section .note.GNU-stack,"",@progbits
