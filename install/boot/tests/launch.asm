; A diskette boot sector that moves out of the way, sets a video mode if
; asked, prints a line, loads the first fixed disk's first sector to
; 0000:7C00 and jumps to it at a chosen address with DL = 80h.
; Tests patch the mode (FFh: keep) and the jump target.
        bits 16
        org 0x0600
        jmp short start
mode:   db 0xFF
target: dw 0x7C00, 0x0000               ; offset, segment
start:  cli
        xor ax, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ds, ax
        mov es, ax
        sti
        cld
        mov si, 0x7C00
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:moved
moved:  mov al, [mode]
        cmp al, 0xFF
        je .shown
        xor ah, ah
        int 0x10
.shown: mov si, line
.print: lodsb
        or al, al
        jz .load
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .print
.load:  mov ax, 0x0201
        mov cx, 0x0001
        mov dx, 0x0080
        mov bx, 0x7C00
        int 0x13
        jc .stop
        mov dx, 0x0080
        jmp far [target]
.stop:  jmp .stop
line:   db "Launcher ran", 13, 10, 0
        times 510-($-$$) db 0
        dw 0xAA55
