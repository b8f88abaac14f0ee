; The boot sector that FORMAT and SYS write on a DOS volume of the simulated
; PC. The simulated PC recognises it by the mark near its end and starts the
; DOS natively; a real PC runs the code below, which can only say so.
        bits 16
        org 0x7C00

        jmp short start
        nop
        db "SLOTDISK"                   ; OEM name: FORMAT puts the flavour's
        times 0x3E-($-$$) db 0          ; parameter block, written by FORMAT

start:  cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        sti
        cld
        mov si, message
.next:  lodsb
        or al, al
        jz .halt
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .next
.halt:  cli
        hlt
        jmp .halt

message: db "This disk needs the Slotdisk simulated PC.", 13, 10, 0

        times 0x1F0-($-$$) db 0
mark:   db "SLOTDISK  BOOT"             ; 14 bytes at 1F0h
        dw 0xAA55
