; Prints a line, then idles with interrupts on and never asks for a key.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov ax, 0x0E53          ; 'S'
        mov bx, 0x0007
        int 0x10
        sti
.idle:  hlt
        jmp .idle
        times 510-($-$$) db 0
        dw 0xAA55
