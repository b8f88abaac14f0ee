; TSR.COM: stays resident (INT 21h 31h) with an INT 10h hook that turns
; letters written by teletype into capitals, for every program after it.
        org 0x100
        bits 16
start:  jmp install

hook:   cmp ah, 0x0E
        jne .chain
        cmp al, 'a'
        jb .chain
        cmp al, 'z'
        ja .chain
        sub al, 0x20
.chain: jmp far [cs:old10]
old10:  dd 0
resident_end:

install:
        mov ax, 0x3510
        int 0x21
        mov [old10], bx
        mov [old10 + 2], es
        mov ax, 0x2510
        mov dx, hook
        int 0x21
        mov ah, 0x09
        mov dx, staying
        int 0x21
        mov dx, (resident_end - start + 0x100 + 15) / 16
        mov ax, 0x3100
        int 0x21
staying: db "staying resident", 13, 10, "$"
