; A partition boot sector that shows what it was started with: DL, DH, DS:SI
; and the boot indicator and system indicator of the entry at DS:SI.
        bits 16
        org 0x7C00
start:  mov al, [si]
        mov ah, [si+4]
        push ax
        push si
        push ds
        push dx
        xor ax, ax
        mov ds, ax
        mov si, t_dl
        call print
        pop dx
        push dx
        mov al, dl
        call hex8
        mov si, t_dh
        call print
        pop dx
        mov al, dh
        call hex8
        mov si, t_dssi
        call print
        pop ax
        call hex16
        mov al, ':'
        call putc
        pop ax
        call hex16
        mov si, t_entry
        call print
        pop ax
        push ax
        call hex8
        mov si, t_type
        call print
        pop ax
        mov al, ah
        call hex8
.stop:  jmp .stop

print:  lodsb
        or al, al
        jz .done
        call putc
        jmp print
.done:  ret
hex16:  push ax
        mov al, ah
        call hex8
        pop ax
hex8:   push ax
        shr al, 4
        call .digit
        pop ax
.digit: and al, 0x0F
        add al, '0'
        cmp al, '9'
        jbe putc
        add al, 7
putc:   mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        ret

t_dl:    db "Partition booted DL=", 0
t_dh:    db " DH=", 0
t_dssi:  db " DS:SI=", 0
t_entry: db " entry ", 0
t_type:  db " type ", 0
        times 510-($-$$) db 0
        dw 0xAA55
