# Entry of a .COM. DOS gives CS = DS = ES = SS = the PSP and SP at the top of
# the segment; clang's 16-bit code addresses through 32-bit registers, so
# the high words of ESP and EBP must be zero before any of it runs.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   __dos16_start
        # __dos16_start ends the program through INT 21h 4Ch; never here.
        movw    $0x4cff, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
