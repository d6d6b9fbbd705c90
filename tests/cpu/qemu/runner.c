/* Differential runner for qemu-sh4eb: runs instruction blocks read from standard input and
   writes the registers and scratch memory each one leaves behind. */
#include "tests/cpu/qemu/diff_layout.h"
#include "tests/support/sh/guest/sh_linux.h"

void diff_run_block(const unsigned int *in, unsigned int *context);
void diff_exit_block(void);

static unsigned int in_words[DIFF_IN_WORDS];
static unsigned int out_words[DIFF_OUT_WORDS];

static void zero_bytes(unsigned char *to, unsigned long n) {
  while (n--) *to++ = 0;
}

int main(void) {
  if (sh_map_fixed(DIFF_CODE_BASE, DIFF_SLOT_SIZE * DIFF_SLOT_COUNT, 7) != (long)DIFF_CODE_BASE) return 10;
  /* The 0x4000 bytes cover the scratch area and the context at 0x0C602000, with room below the
     context for what the exit sequence pushes. */
  if (sh_map_fixed(DIFF_SCRATCH, 0x4000, 3) != (long)DIFF_SCRATCH) return 11;
  unsigned int *context = (unsigned int *)DIFF_CONTEXT;
  unsigned char *scratch = (unsigned char *)DIFF_SCRATCH;
  for (;;) {
    /* A zero result here, between records, ends the run with status 0; further down it falls
       inside a record and gives 13 or 14. */
    if (!sh_read_all(in_words, sizeof in_words)) return 0;
    unsigned int code_address = in_words[0];
    unsigned int length = in_words[21];
    if (code_address < DIFF_CODE_BASE || length > DIFF_SLOT_SIZE ||
        code_address + DIFF_SLOT_SIZE > DIFF_CODE_BASE + DIFF_SLOT_SIZE * DIFF_SLOT_COUNT)
      return 12;
    if (!sh_read_all(scratch, DIFF_SCRATCH_SIZE)) return 13;
    /* Wipes what an earlier block left in the slot, so bytes past this block's length read as zero
       whatever ran there before. */
    zero_bytes((unsigned char *)code_address, DIFF_SLOT_SIZE);
    if (!sh_read_all((void *)code_address, length)) return 14;
    context[0] = (unsigned int)diff_exit_block;
    context[1] = (unsigned int)out_words;
    context[5] = in_words[22];
    diff_run_block(in_words, context);
    sh_write_all(out_words, sizeof out_words);
    sh_write_all(scratch, DIFF_SCRATCH_SIZE);
  }
}
