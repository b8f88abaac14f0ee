; POLL.COM [D|B]: waits for a key by polling: INT 16h 01h, or with D INT
; 21h 06h (DL FFh), with B INT 21h 0Bh; then says which key came.
        org 0x100
        bits 16
start:  mov si, 0x81
.tail:  lodsb
        cmp al, ' '
        je .tail
        or al, 0x20
        mov [how], al
        mov ah, 0x09
        mov dx, polling
        int 0x21
wait_key:
        cmp byte [how], 'd'
        je .direct
        cmp byte [how], 'b'
        je .status
        mov ah, 0x01
        int 0x16
        jz wait_key
        mov ah, 0x00
        int 0x16
        jmp got
.direct: mov ah, 0x06
        mov dl, 0xFF
        int 0x21
        jz wait_key
        jmp got
.status: mov ah, 0x0B
        int 0x21
        test al, al
        jz wait_key
        mov ah, 0x08
        int 0x21
got:    mov [key], al
        mov ah, 0x09
        mov dx, got_text
        int 0x21
        mov ax, 0x4C00
        int 0x21
how:      db 0
polling:  db "polling the keyboard", 13, 10, "$"
got_text: db "got "
key:      db "?", 13, 10, "$"
