; Master boot program of the card. Moves itself to 07E0:0000, finds the one
; active partition, loads its first sector to 0000:7C00 and jumps there with
; DL = 80h, DH = the partition's starting head and DS:SI at its entry.
; Offsets are those within the sector: the BIOS may enter at 0000:7C00 or at
; 07C0:0000, so the code finds its own place before it moves.
        bits 16
        org 0

copy_segment    equ 0x07E0
load_address    equ 0x7C00
partition_table equ 0x01BE
tries           equ 6

start:  cli
        xor ax, ax
        mov ss, ax
        mov sp, load_address
        sti
        mov es, ax
        call own_address
here:   sub ax, here                    ; where the sector starts within CS
        mov si, ax
        push cs
        pop ds
        mov di, copy_segment*16
        mov cx, 256
        cld
        rep movsw
        mov ax, copy_segment
        push ax
        mov ax, moved
        push ax
        retf

moved:  push cs
        pop ds                          ; ES stays 0
        ; The one entry marked active; any other mark spoils the table.
        mov si, partition_table
        mov cx, 4
        xor di, di
.scan:  mov al, [si]
        test al, 0x7F
        jnz invalid_table
        or al, al
        jz .next
        or di, di
        jnz invalid_table
        mov di, si
.next:  add si, 16
        loop .scan
        or di, di
        jz invalid_table

        mov bp, tries
.read:  mov dx, [di]                    ; DL = boot indicator, DH = starting head
        mov cx, [di+2]                  ; starting sector and cylinder
        mov bx, load_address
        mov ax, 0x0201
        int 0x13
        jnc .loaded
        xor ax, ax                      ; the BIOS keeps DX
        int 0x13
        dec bp
        jnz .read
        mov si, msg_read_failure
        jmp failed

.loaded: cmp word [es:load_address+0x1FE], 0xAA55
        jne .unsigned
        mov si, di
        jmp 0:load_address              ; DX as the read left it

.unsigned:
        mov si, msg_invalid_boot_block
        jmp failed
invalid_table:
        mov si, msg_invalid_table
failed: push si
        mov si, msg_boot_error
        call print
        pop si
        call print
        mov si, msg_insert_diskette
        call print
.stop:  jmp .stop

        times 0x093-($-$$) db 0
msg_boot_error:         db "Hard disk boot error -- ", 0
msg_invalid_table:      db "invalid partition table", 0
msg_read_failure:       db "operating system boot block read failure", 0
msg_invalid_boot_block: db "invalid operating system boot block", 0
msg_insert_diskette:    db 13, 10, 10, "Please insert a bootable diskette into drive A:", 13, 10
                        db "and press CTRL-ALT-DEL to boot the floppy system...", 0

; DS:SI: a zero-terminated text, shown by teletype.
print:  lodsb
        or al, al
        jz .done
        mov ah, 0x0E
        xor bx, bx
        int 0x10
        jmp print
.done:  ret

; Returns (in AX) the address it was called from.
own_address:
        pop ax
        push ax
        ret

        times partition_table-($-$$) db 0
        times 3*16 db 0
        db 0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x51, 0x30
        dd 17, 20723
        dw 0xAA55
