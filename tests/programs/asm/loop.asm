; LOOP.COM: DEC ECX and JNZ 200 million times (400 million instructions),
; then DONE. The speed benchmark runs it here and in DOSBox.
        org 0x100
        bits 16
        cpu 386
start:  mov ecx, 200000000
.again: dec ecx
        jnz .again
        mov ah, 0x09
        mov dx, done
        int 0x21
        mov ax, 0x4C00
        int 0x21
done:   db "DONE", 13, 10, "$"
