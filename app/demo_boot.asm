; The boot sector of the demonstration diskette: a greeting, then a
; typewriter that echoes keys until the machine is restarted.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        mov si, banner
        call print
.key:   mov ah, 0x00
        int 0x16
        cmp al, 0x0D
        jne .echo
        mov si, newline
        call print
        jmp .key
.echo:  or al, al
        jz .key                 ; keys without a character
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .key
print:  lodsb
        or al, al
        jz .done
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp print
.done:  ret
banner: db "Slotdisk simulated PC", 13, 10
        db "This diskette holds no system yet: keys you type are echoed.", 13, 10
        db "F12 then r restarts the machine, F12 then q quits.", 13, 10, 13, 10
newline: db 13, 10, 0
        times 510-($-$$) db 0
        dw 0xAA55
