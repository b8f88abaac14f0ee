; A tight loop for measuring x86 instructions a second (built as
; tight_loop.com, run as TIGHTLP.COM): TIGHTLP [N] runs
; N outer rounds (default 1000) of 65536 inner rounds of 4 instructions,
; then ends with exit code 0. Instructions run in the loop:
;   N * (1 + 65536 * 4 + 2) = N * 262147
; plus a few dozen for reading N and for the ending. The loop touches no
; memory and calls nothing, so it measures the emulator's core alone.
        cpu 8086
        org 100h

start:  mov si, 81h             ; the command tail
        xor bp, bp              ; N so far
        mov di, 10
.skip:  lodsb
        cmp al, ' '
        je .skip
.digit: sub al, '0'
        cmp al, 9
        ja .parsed
        cbw
        xchg ax, bp
        mul di
        add bp, ax
        lodsb
        jmp .digit
.parsed:
        test bp, bp
        jnz .run
        mov bp, 1000
.run:   mov si, bp
outer:  xor cx, cx              ; 65536 rounds
inner:  add ax, bx
        xor dx, ax
        inc bx
        loop inner
        dec si
        jnz outer
        mov ax, 4C00h
        int 21h
