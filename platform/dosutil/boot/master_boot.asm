; Master boot program of fixed disks made by `slotdisk new`: moves itself out
; of the way, loads the active partition's first sector to 0000:7C00 by the
; entry's CHS address and jumps there with DL = 80h and DS:SI at the entry.
        bits 16
        org 0x0600

table   equ 0x07BE                      ; the partition table in the moved copy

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

moved:  mov si, table
        mov cx, 4
        xor bp, bp                      ; the active entry, once found
.scan:  mov al, [si]
        test al, 0x7F
        jnz invalid
        test al, 0x80
        jz .next
        or bp, bp
        jnz invalid                     ; a second active entry
        mov bp, si
.next:  add si, 16
        loop .scan
        or bp, bp
        jz invalid

        mov di, 5                       ; tries
.read:  mov dl, 0x80
        mov dh, [bp+1]
        mov cx, [bp+2]
        mov bx, 0x7C00
        mov ax, 0x0201
        int 0x13
        jnc .loaded
        xor ax, ax
        mov dl, 0x80
        int 0x13
        dec di
        jnz .read
        mov si, msg_read
        jmp fail

.loaded: cmp word [0x7DFE], 0xAA55
        jne missing
        mov si, bp
        mov dl, 0x80
        jmp 0:0x7C00

missing: mov si, msg_missing
        jmp fail
invalid: mov si, msg_invalid
fail:   lodsb
        or al, al
        jz .halt
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp fail
.halt:  jmp .halt

msg_invalid: db "Invalid partition table", 13, 10, 0
msg_read:    db "Error loading operating system", 13, 10, 0
msg_missing: db "Missing operating system", 13, 10, 0

        times 0x1BE-($-$$) db 0
        times 64 db 0                   ; partition table
        dw 0xAA55
