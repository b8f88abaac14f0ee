; FILEIO.COM: writes OUT.TXT in the current directory, reads it back,
; shows what it read and ends with exit code 3.
        org 0x100
        bits 16
start:  mov ah, 0x3C            ; create
        xor cx, cx
        mov dx, name
        int 0x21
        jc failed
        mov bx, ax
        mov ah, 0x40            ; write
        mov cx, text_end - text
        mov dx, text
        int 0x21
        jc failed
        mov ah, 0x3E            ; close
        int 0x21
        mov ax, 0x3D00          ; open for reading
        mov dx, name
        int 0x21
        jc failed
        mov bx, ax
        mov ah, 0x3F            ; read it all back
        mov cx, 200
        mov dx, buffer
        int 0x21
        jc failed
        mov cx, ax
        push bx
        mov ah, 0x40            ; to standard output
        mov bx, 1
        mov dx, buffer
        int 0x21
        pop bx
        mov ah, 0x3E
        int 0x21
        mov ax, 0x4C03
        int 0x21
failed: mov ah, 0x09
        mov dx, failure
        int 0x21
        mov ax, 0x4C01
        int 0x21
name:    db "OUT.TXT", 0
text:    db "read back from OUT.TXT", 13, 10
text_end:
failure: db "file I/O failed", 13, 10, "$"
buffer:
