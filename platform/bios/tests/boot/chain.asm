; A master boot program in miniature: moves itself to 0000:0600, loads
; cylinder 0, head 0, sector 2 of the boot drive to 0000:7C00 and jumps there.
        org 0x0600
        bits 16
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov es, ax
        mov si, 0x7C00
        mov di, 0x0600
        mov cx, 256
        cld
        rep movsw
        jmp 0:moved
moved:  mov ax, 0x0201
        mov cx, 0x0002
        xor dh, dh
        mov bx, 0x7C00
        int 0x13
        jc failed
        jmp 0:0x7C00
failed: jmp $
        times 510-($-$$) db 0
        dw 0xAA55
