; A boot sector written for 07C0:0000: far-jumps to fix CS, prints, and waits in a loop.
        org 0
        bits 16
        jmp 0x07C0:start
start:  mov ax, cs
        mov ds, ax
        mov si, message
.next:  lodsb
        or al, al
        jz .done
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        jmp .next
.done:  jmp $
message: db "Hello from 07C0:0000", 0
        times 510-($-$$) db 0
        dw 0xAA55
