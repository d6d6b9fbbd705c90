/* The workload's program ROM. Only the reset entry runs from ROM: it copies the rest (exception
   vectors first, then code, read-only data and data) to main RAM and zeroes the bss after it. */
ENTRY(reset_entry)
SECTIONS
{
  . = 0xA0000000;
  .reset : { KEEP(*(.reset)) }
  . = ALIGN(4);
  __program_load = .;
  .program 0x8C010000 : AT(__program_load) {
    __program_start = .;
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __program_end = .;
  }
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
  ASSERT(__bss_end <= 0x8C700000, "the bss runs into the stack")
  ASSERT(__program_load + SIZEOF(.program) <= 0xA0200000, "the program does not fit its 2 MiB ROM")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
