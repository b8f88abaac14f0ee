; Prints a banner, a white-on-blue X and a prompt, then echoes every key.
; '!' makes the warm restart a program would (1234h at 0000:0472, FFFF:0000).
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        mov si, banner
        call print
        mov ax, 0x0958          ; 'X' with attribute 1Fh at row 2, column 1
        mov bx, 0x001F
        mov cx, 1
        int 0x10
        mov si, prompt
        call print
.key:   mov ah, 0x00
        int 0x16
        cmp al, '!'
        je restart
        cmp al, 0x0D
        jne .echo
        mov ah, 0x0E
        int 0x10
        mov al, 0x0A
.echo:  mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .key
restart:
        mov word [0x0472], 0x1234
        jmp 0xFFFF:0x0000
print:  lodsb
        or al, al
        jz .done
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp print
.done:  ret
banner: db "Echo ready", 13, 10, 0
prompt: db 13, 10, "Name? ", 0
        times 510-($-$$) db 0
        dw 0xAA55
