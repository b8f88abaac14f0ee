; DUMP.COM: the text page (B800:0000, 80x25 cells) to SCREEN.BIN, so that a
; test can read back what a program left on DOSBox's screen.
org 100h
    mov ah, 3Ch
    xor cx, cx
    mov dx, name
    int 21h
    mov bx, ax
    push ds
    mov ax, 0B800h
    mov ds, ax
    mov ah, 40h
    mov cx, 4000
    xor dx, dx
    int 21h
    pop ds
    mov ah, 3Eh
    int 21h
    mov ax, 4C00h
    int 21h
name db 'SCREEN.BIN', 0
