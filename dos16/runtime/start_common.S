# What both entries share, with DS = ES = SS = our data and DX = the PSP's
# segment: zero .bss, keep the PSP's segment and where the stack starts (in
# paragraphs, rounded up: the end of the memory the program keeps), go on in C++.
        .code16
        .section .text.start_common, "ax"
        .globl  __dos16_common_start
__dos16_common_start:
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %dx, __dos16_psp
        movzwl  %sp, %eax
        addl    $17, %eax
        shrl    $4, %eax
        movw    %ax, __dos16_stack_paragraphs
        calll   __dos16_start
        # __dos16_start ends the program through INT 21h 4Ch; never here.
        movw    $0x4cff, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
