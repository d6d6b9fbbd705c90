/* Entry into and exit from a generated block. diff_run_block(in, context) loads every register
   the block may read and jumps to it with r15 = context; the block's exit sequence pushes r0,
   PR and T below the context and jumps to diff_exit_block, which stores the registers to the
   output area and returns to the caller of diff_run_block. */
	.text
	.global diff_run_block
	.global diff_exit_block
diff_run_block:
	mov.l	r8, @-r15
	mov.l	r9, @-r15
	mov.l	r10, @-r15
	mov.l	r11, @-r15
	mov.l	r12, @-r15
	mov.l	r13, @-r15
	mov.l	r14, @-r15
	sts.l	pr, @-r15
	stc.l	gbr, @-r15
	mov.l	r15, @(8,r5)
	mov	r4, r0
	add	#60, r0
	mov.l	@(4,r0), r1
	lds	r1, pr
	mov.l	@(8,r0), r1
	lds	r1, mach
	mov.l	@(12,r0), r1
	lds	r1, macl
	mov.l	@(16,r0), r1
	ldc	r1, gbr
	mov.l	@(20,r0), r1
	tst	r1, r1
	bt	1f
	bra	2f
	sets
1:	clrs
2:	div0u
	mov.l	@r0, r1
	shlr	r1
	mov	r4, r0
	mov	r5, r15
	mov.l	@(4,r0), r1
	mov.l	@(8,r0), r2
	mov.l	@(12,r0), r3
	mov.l	@(16,r0), r4
	mov.l	@(20,r0), r5
	mov.l	@(24,r0), r6
	mov.l	@(28,r0), r7
	mov.l	@(32,r0), r8
	mov.l	@(36,r0), r9
	mov.l	@(40,r0), r10
	mov.l	@(44,r0), r11
	mov.l	@(48,r0), r12
	mov.l	@(52,r0), r13
	mov.l	@(56,r0), r14
	mov.l	@r0, r0
	jmp	@r0
	nop

/* r15 = context - 12: [r15] = T, [r15 + 4] = PR, [r15 + 8] = r0. */
diff_exit_block:
	mov.l	@(16,r15), r0
	mov.l	r1, @(4,r0)
	mov.l	r2, @(8,r0)
	mov.l	r3, @(12,r0)
	mov.l	r4, @(16,r0)
	mov.l	r5, @(20,r0)
	mov.l	r6, @(24,r0)
	mov.l	r7, @(28,r0)
	mov.l	r8, @(32,r0)
	mov.l	r9, @(36,r0)
	mov.l	r10, @(40,r0)
	mov.l	r11, @(44,r0)
	mov.l	r12, @(48,r0)
	mov.l	r13, @(52,r0)
	mov.l	r14, @(56,r0)
	mov.l	@r15+, r1
	mov.l	@r15+, r2
	mov.l	@r15+, r3
	mov.l	r3, @r0
	add	#60, r0
	mov.l	r1, @r0
	mov.l	r2, @(4,r0)
	sts	mach, r1
	mov.l	r1, @(8,r0)
	sts	macl, r1
	mov.l	r1, @(12,r0)
	stc	gbr, r1
	mov.l	r1, @(16,r0)
	mov.l	@(8,r15), r15
	ldc.l	@r15+, gbr
	lds.l	@r15+, pr
	mov.l	@r15+, r14
	mov.l	@r15+, r13
	mov.l	@r15+, r12
	mov.l	@r15+, r11
	mov.l	@r15+, r10
	mov.l	@r15+, r9
	mov.l	@r15+, r8
	rts
	nop

	.section .note.GNU-stack,"",@progbits
