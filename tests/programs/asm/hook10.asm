; HOOK10.COM: hooks INT 10h with a handler that turns letters written by
; teletype (AH 0Eh) into capitals, runs A:\COMMAND.COM /C ECHO quiet words,
; puts the vector back and ends.
        org 0x100
        bits 16
start:  mov sp, stack_top
        mov ah, 0x4A                    ; keep only what this program needs
        mov bx, (stack_top - start + 0x100 + 15) / 16
        int 0x21
        mov ax, 0x3510
        int 0x21
        mov [old10], bx
        mov [old10 + 2], es
        mov ax, 0x2510
        mov dx, hook
        int 0x21
        mov [block + 4], cs             ; the tail's segment
        mov ax, 0x4B00
        mov dx, command
        mov bx, block
        push cs
        pop es
        int 0x21
        push ds
        lds dx, [old10]
        mov ax, 0x2510
        int 0x21
        pop ds
        mov ax, 0x4C00
        int 0x21

hook:   cmp ah, 0x0E
        jne .chain
        cmp al, 'a'
        jb .chain
        cmp al, 'z'
        ja .chain
        sub al, 0x20
.chain: jmp far [cs:old10]

old10:   dd 0
command: db "A:\COMMAND.COM", 0
tail:    db tail_end - tail - 2, " /C ECHO quiet words", 13
tail_end:
block:   dw 0                           ; the environment: a copy of ours
         dw tail, 0
         dd 0, 0                        ; no FCBs
         times 256 db 0
stack_top:
