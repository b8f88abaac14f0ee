# Entry of a .COM. DOS gives CS = DS = ES = SS = the PSP and SP at the top of
# the segment (or of less memory), which comes down to the link's stack top;
# clang's 16-bit code addresses through 32-bit registers, so the high words
# of ESP and EBP must be zero before any of it runs.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        cmpw    $__stack_top, %sp
        jbe     1f
        movw    $__stack_top, %sp
1:      movzwl  %sp, %esp
        xorl    %ebp, %ebp
        movw    %ds, %dx
        jmp     __dos16_common_start

        .section .note.GNU-stack, "", @progbits
