; CRIT.COM F|R|I: its own INT 24h handler answers Fail, Retry or Ignore
; (the first letter of the command tail); then it reads A:\COMMAND.COM and
; says what its handler was told (AH, DI, the device header's attribute
; word at BP:SI) and how the read came out.
        org 0x100
        bits 16
start:  mov al, 3                       ; Fail unless told otherwise
        mov si, 0x81
.tail:  lodsb
        cmp al, 13
        je .set
        cmp al, ' '
        je .tail
        or al, 0x20
        mov bl, 3
        cmp al, 'f'
        je .chosen
        mov bl, 1
        cmp al, 'r'
        je .chosen
        mov bl, 0
        cmp al, 'i'
        jne .set
.chosen: mov [answer], bl
.set:   mov ax, 0x2524                  ; set vector 24h
        mov dx, handler
        int 0x21
        mov ax, 0x3D00
        mov dx, file
        int 0x21
        jc .failed
        mov bx, ax
        mov ah, 0x3F
        mov cx, 1024
        mov dx, buffer
        int 0x21
        jc .failed
        mov dx, read_ok
        jmp .report
.failed: mov [error], ax
        mov dx, read_failed
.report: mov ah, 0x09
        int 0x21
        mov ax, [error]
        call hex4
        mov dx, calls_text
        call say
        mov ax, [calls]
        call hex4
        mov dx, ah_text
        call say
        mov al, [seen_ah]
        xor ah, ah
        call hex4
        mov dx, di_text
        call say
        mov ax, [seen_di]
        call hex4
        mov dx, attr_text
        call say
        mov ax, [seen_attr]
        call hex4
        mov dx, crlf
        call say
        mov ax, 0x4C00
        int 0x21

; Called by DOS with AH, AL, DI, BP:SI; answers in AL.
handler: push ds
        push es
        push bx
        mov bx, cs
        mov ds, bx
        mov [seen_ah], ah
        mov [seen_di], di
        mov es, bp
        mov bx, [es:si + 4]
        mov [seen_attr], bx
        inc word [calls]
        mov al, [answer]
        pop bx
        pop es
        pop ds
        iret

say:    mov ah, 0x09
        int 0x21
        ret

; AX as four hex digits.
hex4:   mov cx, 4
.digit: rol ax, 4
        push ax
        and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 7
.put:   mov dl, al
        mov ah, 0x02
        int 0x21
        pop ax
        loop .digit
        ret

answer:     db 3
seen_ah:    db 0
seen_di:    dw 0
seen_attr:  dw 0xFFFF
calls:      dw 0
error:      dw 0
file:       db "A:\COMMAND.COM", 0
read_ok:    db "read done, error $"
read_failed: db "read failed, error $"
calls_text: db ", handler calls $"
ah_text:    db ", AH $"
di_text:    db ", DI $"
attr_text:  db ", attribute $"
crlf:       db 13, 10, "$"
buffer:
