; LEAVE.COM N: stays resident (INT 21h 31h) holding all memory but N KiB, so
; that every program after it finds N KiB free, as on a PC with less memory
; than ours. Says how many bytes it left free; with no number, or more than
; there is, it says so and ends with code 1, holding nothing.
        org 0x100
        bits 16
start:  mov si, 0x81
.blank: lodsb
        cmp al, ' '
        je .blank
        xor bx, bx              ; the KiB asked for
        xor cx, cx              ; digits seen
.digit: cmp al, '0'
        jb .ended
        cmp al, '9'
        ja .ended
        and ax, 0x000F
        imul bx, bx, 10
        add bx, ax
        cmp bx, 1024
        jae usage
        inc cx
        lodsb
        jmp .digit
.ended: cmp al, 13
        jne usage
        jcxz usage
        ; Our block runs from the PSP to the paragraph at PSP:2; what is
        ; left after the kept part is one block with a header paragraph.
        shl bx, 6
        mov ax, [2]
        mov dx, cs
        sub ax, dx
        sub ax, 1
        jb short_of
        sub ax, bx
        jb short_of
        cmp ax, (program_end - start + 0x100 + 15) / 16
        jb short_of
        push ax
        movzx eax, bx
        shl eax, 4
        call print_decimal
        mov ah, 0x09
        mov dx, left
        int 0x21
        pop dx
        mov ax, 0x3100
        int 0x21

usage:  mov dx, no_number
        jmp fail
short_of:
        mov dx, too_much
fail:   mov ah, 0x09
        int 0x21
        mov ax, 0x4C01
        int 0x21

; EAX in decimal on standard output.
print_decimal:
        mov di, digits_end
        mov ebx, 10
.next:  xor edx, edx
        div ebx
        add dl, '0'
        dec di
        mov [di], dl
        test eax, eax
        jnz .next
        mov dx, di
        mov cx, digits_end
        sub cx, di
        mov bx, 1
        mov ah, 0x40
        int 0x21
        ret

left:      db " bytes left free", 13, 10, "$"
no_number: db "LEAVE: give the KiB to leave free (0 to 1023)", 13, 10, "$"
too_much:  db "LEAVE: not that much memory free", 13, 10, "$"
digits:    times 10 db 0
digits_end:
program_end:
