/* An .EXE of two segments: the header, then the code (CS, from offset 0),
   then the data segment (DS = ES = SS, also from offset 0: .rodata, the
   constructors and .data in the file; .bss, the heap and the stack after
   them). DOS relocates CS and SS itself, so the header has no relocations.
   The data segment is 64 KiB unless the link defines __heap_reserve: then
   it ends after that much heap and the 8 KiB stack, which leaves the rest
   of memory to the programs it starts and to 48h. The allocation asks for
   just that, at least and at most. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__exe_file_size % 512)
    SHORT((__exe_file_size + 511) / 512)
    SHORT(0)                            /* relocations */
    SHORT(2)                            /* header paragraphs */
    SHORT(__data_paragraphs - __file_end / 16)
    SHORT(__data_paragraphs - __file_end / 16)
    SHORT(__code_paragraphs)            /* SS */
    SHORT(__data_end - 2)               /* SP */
    SHORT(0)
    SHORT(_start)                       /* IP */
    SHORT(0)                            /* CS */
    SHORT(0x1C)
    SHORT(0)
    LONG(0)
  }
  .text 0 : AT(0x20) {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paragraphs = SIZEOF(.text) / 16;
  /* One output section, so that the file holds it in one piece. */
  .data 0 : AT(0x20 + SIZEOF(.text)) {
    /* Offset 0 of DS holds nothing a pointer may name: null stays unique. */
    LONG(0)
    *(.rodata .rodata.*)
    *(.data.rel.ro .data.rel.ro.*)
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(16);
  }
  __file_end = .;
  __exe_file_size = 0x20 + SIZEOF(.text) + __file_end;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __data_end = DEFINED(__heap_reserve) ? MIN(0x10000, __bss_end + ALIGN(__heap_reserve, 16) + 0x2000) : 0x10000;
  __data_paragraphs = __data_end / 16;
  /DISCARD/ : {
    *(.eh_frame .eh_frame_hdr .comment .note .note.* .fini_array .dtors)
  }
}

ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit in one 64 KiB segment")
ASSERT(__bss_end <= 0xC000, "the data do not fit in one 64 KiB segment with the heap and the stack")
