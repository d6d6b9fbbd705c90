/* The test cartridge's program ROM. title.ld (generated per title) defines PROGRAM_RAM, the P1
   address in main RAM the program runs at, IDLE_PC, the P1 address of the title's idle pc, and
   idle_word, the P1 address of its idle word. Only the reset code runs from ROM: it copies the
   program (its exception vectors first) to PROGRAM_RAM and jumps there, as the titles do. */
INCLUDE title.ld
ENTRY(reset_entry)
SECTIONS
{
  . = 0xA0000000;
  .reset : { KEEP(*(.reset)) }
  . = ALIGN(4);
  __program_load = .;
  .program PROGRAM_RAM : AT(__program_load) {
    __program_start = .;
    KEEP(*(.vectors))
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __program_end = .;
  }
  __data_load = __program_load + SIZEOF(.program);
  .data 0x8C010000 : AT(__data_load) { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; }
  __idle_load = __data_load + SIZEOF(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
  ASSERT(__bss_end <= PROGRAM_RAM, "data and bss run into the program")
  .idle IDLE_PC : AT(__idle_load) { __idle_start = .; KEEP(*(.idle)) __idle_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
