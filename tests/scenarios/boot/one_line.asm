; A diskette boot sector that prints one line and stops in a loop for ever.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov si, message
.next:  lodsb
        or al, al
        jz .stop
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .next
.stop:  jmp .stop
message: db "One line from the diskette", 0
        times 510-($-$$) db 0
        dw 0xAA55
