; A boot sector written for 0000:7C00: prints a line through INT 10h teletype, then halts.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov si, message
.next:  lodsb
        or al, al
        jz .done
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .next
.done:  mov al, dl              ; show the boot drive as a hex byte
        call hex
        cli
        hlt
hex:    push ax
        shr al, 4
        call nibble
        pop ax
nibble: and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 7
.out:   mov ah, 0x0E
        int 0x10
        ret
message: db "Hello from 0000:7C00, drive ", 0
        times 510-($-$$) db 0
        dw 0xAA55
