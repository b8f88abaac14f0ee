; A test diskette's boot sector: every character in every attribute (blinking
; ones among them), the line-drawing characters, a border colour and a
; cursor shape, written straight into text memory; then it waits for keys.
        org 0x7C00
        bits 16
start:  xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 0x7C00
        mov ah, 0x0F            ; the mode: 7 is the mono adapter's text memory
        int 0x10
        mov bx, 0xB800
        cmp al, 7
        jne .colour
        mov bx, 0xB000
.colour:
        mov es, bx
        mov ah, 0x0B            ; border: blue
        mov bx, 0x0001
        int 0x10
        mov ah, 0x01            ; cursor: lines 4 to 7
        mov cx, 0x0407
        int 0x10
        mov ah, 0x02            ; cursor on row 22, column 10
        xor bh, bh
        mov dx, 0x160A
        int 0x10
        ; Rows 2-9: character n with attribute n, 32 a row, a blank between.
        xor cx, cx
.first: mov al, cl
        call place
        mov [es:di], cl
        mov [es:di+1], cl
        inc cl
        jnz .first
        ; Rows 12-19: character n with attribute 255-n.
.second:
        mov al, cl
        call place
        add di, 10 * 160
        mov [es:di], cl
        mov al, 0xFF
        sub al, cl
        mov [es:di+1], al
        inc cl
        jnz .second
        ; Row 21: the line-drawing characters side by side, on blue.
        mov di, 21 * 160
        mov al, 0xB0
.lines: mov [es:di], al
        mov byte [es:di+1], 0x1E
        add di, 2
        inc al
        cmp al, 0xE0
        jne .lines
        ; Row 0: the word the test waits for.
        xor di, di
        mov si, word_shown
.word:  lodsb
        or al, al
        jz .wait
        mov [es:di], al
        mov byte [es:di+1], 0x07
        add di, 2
        jmp .word
.wait:  mov ah, 0x00
        int 0x16
        jmp .wait
; DI: the cell of character AL in the grid from row 2.
place:  xor ah, ah
        mov di, ax
        and di, 31
        shl di, 2               ; two cells a character, two bytes a cell
        shr ax, 5
        add ax, 2
        mov dx, 160
        mul dx
        add di, ax
        ret
word_shown: db "PATTERN", 0
        times 510-($-$$) db 0
        dw 0xAA55
