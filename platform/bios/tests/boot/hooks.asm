; Boot code that exercises the vector table: it hooks INT 60h with its own
; handler, calls it, reads the equipment word and a sector through the BIOS,
; then stores the warm-restart flag and jumps to FFFF:0000.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, 0x7C00
        mov word [0x60*4], handler
        mov word [0x60*4+2], 0
        mov ax, 0x1111
        int 0x60                ; handler adds 1
        mov [result], ax
        int 0x11
        mov [equipment], ax
        mov ax, 0x0201          ; read sector 2 of the boot drive to 0000:8000
        mov cx, 0x0002
        xor dh, dh
        mov bx, 0x8000
        int 0x13
        pushf
        pop word [flags]
        mov [status], ax
        mov ah, 0x0E            ; say we are about to restart
        mov al, 'R'
        int 0x10
        mov ah, 0x00            ; wait for a key
        int 0x16
        mov [key], ax
        mov word [0x472], 0x1234
        jmp 0xFFFF:0x0000
handler: inc ax
        iret
        times 0x1F0-($-$$) db 0
result:    dw 0                 ; 7DF0
equipment: dw 0                 ; 7DF2
status:    dw 0                 ; 7DF4
flags:     dw 0                 ; 7DF6
key:       dw 0                 ; 7DF8
        times 510-($-$$) db 0
        dw 0xAA55
