/* A .COM: one segment, loaded by DOS at PSP:0100h with CS = DS = ES = SS.
   The file holds code and initialised data; .bss and the heap arena
   follow it in memory, the stack sits at the top of the segment. When the
   link defines __heap_reserve the stack starts after that much heap instead
   (if DOS gave that much), and the program keeps no more: the rest is for
   the programs it starts. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
  }
  __file_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_top = DEFINED(__heap_reserve) ? MIN(0xFFFE, __bss_end + ALIGN(__heap_reserve, 16) + 0x2000 - 2) : 0xFFFE;
  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .comment .note .note.* .fini_array .dtors)
  }
}

/* Room for the heap and a stack of 8 KiB above .bss. */
ASSERT(__bss_end <= 0xC000, "the program does not fit in a .COM (64 KiB with its heap and stack)")
