; B800.COM: writes DIRECT in yellow on blue straight into text memory at
; row 10, column 30 (counted from 1), and ends.
        org 0x100
        bits 16
start:  mov ax, 0xB800
        mov es, ax
        mov di, (9 * 80 + 29) * 2
        mov si, text
        mov ah, 0x1E
        cld
.next:  lodsb
        test al, al
        jz .done
        stosw
        jmp .next
.done:  mov ax, 0x4C00
        int 0x21
text:   db "DIRECT", 0
