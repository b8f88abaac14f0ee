; REBOOT.COM: the warm restart, as the kit makes it.
        org 0x100
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov word [0x472], 0x1234
        jmp 0xFFFF:0x0000
