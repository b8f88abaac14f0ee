; Boot sector that holds the card's partition until it is formatted: clears
; the screen in the current video mode, says that the card is not installed
; and stops. It relies on no register and works at any load position.
        bits 16
        org 0

        jmp short start
        nop
        db "IBM  2.0"                   ; OEM name
        dw 512                          ; bytes per sector
        db 8                            ; sectors per cluster
        dw 1                            ; reserved sectors
        db 2                            ; FATs
        dw 512                          ; root directory entries
        dw 20723                        ; total sectors
        db 0xF8                         ; media descriptor
        dw 8                            ; sectors per FAT
        dw 17                           ; sectors per track
        dw 4                            ; heads
        dw 17                           ; hidden sectors
        db 0x80

start:  xor ax, ax
        mov ds, ax
        mov al, [0x0449]                ; the current video mode, set again
        int 0x10
        cld
        push cs
        pop ds
        call own_address
here:   add ax, message - here
        mov si, ax
.print: lodsb
        or al, al
        jz .stop
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp .print
.stop:  jmp .stop

        times 0x43-($-$$) db 0
message:
        db " ***************************************************************************", 13, 10
        db " * The Slotdisk in your system has not been installed.  Please place a DOS *", 13, 10
        db " * diskette into drive A:, type <ctrl>-<alt>-<del> to boot the DOS system, *", 13, 10
        db " * and follow the instructions in your Slotdisk installation guide.        *", 13, 10
        db " ***************************************************************************", 13, 10
        db 0

; Returns (in AX) the address it was called from.
own_address:
        pop ax
        push ax
        ret

        times 0x1FE-($-$$) db 0
        dw 0xAA55
