; BREAK.COM [1|3]: without a word, writes dots through DOS until CTRL-BREAK
; ends it as DOS does. With 3, its INT 23h handler takes the CTRL-C and the
; program goes on to end with exit code 3. With 1, its INT 1Bh handler sees
; CTRL-BREAK while the program loops without calling DOS; exit code 1.
        org 0x100
        bits 16
start:  mov si, 0x81
.tail:  lodsb
        cmp al, ' '
        je .tail
        cmp al, '1'
        je on_1b
        cmp al, '3'
        jne dots
        mov ax, 0x2523
        mov dx, handler
        int 0x21
dots:   mov ah, 0x02
        mov dl, '.'
        int 0x21
        cmp byte [seen], 0
        je dots
        mov ah, 0x09
        mov dx, went_on
        int 0x21
        mov ax, 0x4C03
        int 0x21

on_1b:  mov ax, 0x351B
        int 0x21
        mov [old1b], bx
        mov [old1b + 2], es
        mov ax, 0x251B
        mov dx, handler
        int 0x21
        mov ah, 0x09
        mov dx, looping
        int 0x21
.spin:  cmp byte [seen], 0              ; no DOS call here: only INT 1Bh ends it
        je .spin
        push ds
        lds dx, [old1b]
        mov ax, 0x251B
        int 0x21
        pop ds
        mov ah, 0x09
        mov dx, saw_1b
        int 0x21
        mov ax, 0x4C01
        int 0x21

handler: mov byte [cs:seen], 1
        iret

seen:    db 0
old1b:   dd 0
went_on: db 13, 10, "INT 23h handled: going on", 13, 10, "$"
looping: db "looping without DOS", 13, 10, "$"
saw_1b:  db "INT 1Bh seen", 13, 10, "$"
