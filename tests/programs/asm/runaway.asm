; RUNAWAY.COM U|H|Z|D: runs away by an invalid instruction, HLT with
; interrupts off, a jump into empty memory, or a divide overflow.
        org 0x100
        bits 16
start:  mov si, 0x81
.tail:  lodsb
        cmp al, ' '
        je .tail
        or al, 0x20
        cmp al, 'u'
        je invalid
        cmp al, 'h'
        je halt
        cmp al, 'z'
        je zeros
        cmp al, 'd'
        je divide
        mov ax, 0x4C00
        int 0x21
invalid: ud2
halt:   cli
        hlt
zeros:  mov ax, 0x8000                  ; clear all of segment 8000h and go there
        mov es, ax
        xor di, di
        xor ax, ax
        mov cx, 0x8000
        rep stosw
        jmp 0x8000:0x0000
divide: xor ax, ax
        div al
