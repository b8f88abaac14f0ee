; Polls the keyboard for ever, echoing what comes; after 100 empty polls it
; prints "Ready" once.
        org 0x7C00
        bits 16
start:  xor cx, cx
.poll:  mov ah, 0x01
        int 0x16
        jz .empty
        mov ah, 0x00
        int 0x16
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .poll
.empty: inc cx
        cmp cx, 100
        jne .poll
        mov si, ready
.next:  mov al, [cs:si]
        inc si
        or al, al
        jz .poll
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .next
ready:  db "Ready", 0
        times 510-($-$$) db 0
        dw 0xAA55
