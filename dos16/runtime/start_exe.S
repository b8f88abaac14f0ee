# Entry of an .EXE of two segments: code in CS, everything else (data,
# .bss, heap, stack) in the segment SS that the header names, which becomes
# DS and ES too. DOS gives DS = ES = the PSP.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movw    %ds, %dx
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        jmp     __dos16_common_start

        .section .note.GNU-stack, "", @progbits
