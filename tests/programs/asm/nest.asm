; NEST.COM: runs COMMAND.COM of the current directory with /C CRIT F (it
; then runs CRIT.COM) and says the exit code COMMAND ended with.
        org 0x100
        bits 16
start:  mov sp, stack_top
        mov ah, 0x4A
        mov bx, (stack_top - start + 0x100 + 15) / 16
        int 0x21
        mov [block + 4], cs
        mov ax, 0x4B00
        mov dx, command
        mov bx, block
        push cs
        pop es
        int 0x21
        jc .failed
        mov ah, 0x4D
        int 0x21
        add al, '0'
        mov [code], al
        mov ah, 0x09
        mov dx, ended
        int 0x21
        mov ax, 0x4C00
        int 0x21
.failed: mov ah, 0x09
        mov dx, no_exec
        int 0x21
        mov ax, 0x4C01
        int 0x21
command: db "COMMAND.COM", 0
tail:    db tail_end - tail - 2, " /C CRIT F", 13
tail_end:
ended:   db "NEST: COMMAND ended with "
code:    db "?", 13, 10, "$"
no_exec: db "NEST: EXEC failed", 13, 10, "$"
block:   dw 0
         dw tail, 0
         dd 0, 0
         times 256 db 0
stack_top:
