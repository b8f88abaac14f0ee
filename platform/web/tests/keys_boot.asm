; A test diskette's boot sector: shows each keystroke as the four hex digits
; of its scan code and character (INT 16h 00h's AX), a blank after each.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        mov si, banner
.say:   lodsb
        or al, al
        jz .key
        call put
        jmp .say
.key:   mov ah, 0x00
        int 0x16
        mov dx, ax
        mov cx, 4
.digit: rol dx, 4
        mov al, dl
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .show
        add al, 'A' - '9' - 1
.show:  call put
        loop .digit
        mov al, ' '
        call put
        jmp .key
put:    mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        ret
banner: db "KEYS ", 0
        times 510-($-$$) db 0
        dw 0xAA55
