/* The test cartridge's program ROM. title.ld (generated per title) defines IDLE_PC, the P1
   address of the title's idle pc, and idle_word, the P1 address of its idle word. */
INCLUDE title.ld
ENTRY(reset_entry)
SECTIONS
{
  . = 0xA0000000;
  .reset : { KEEP(*(.reset)) }
  . = 0xA0001000;
  .vectors : { KEEP(*(.vectors)) }
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4);
  __data_load = .;
  .data 0x8C010000 : AT(__data_load) { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; }
  __idle_load = __data_load + SIZEOF(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
  .idle IDLE_PC : AT(__idle_load) { __idle_start = .; KEEP(*(.idle)) __idle_end = .; }
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
