; PLAY.COM PROGRAM: runs PROGRAM with the keys of KEYS.BIN stuffed into the
; BIOS keyboard buffer (INT 16h 05h, as TYPER does), a group at a time, and
; the screen taken at the points KEYS.BIN marks. KEYS.BIN holds words: a key
; (scan code << 8 | ASCII), FFFEh (the next group: stuffed once the program
; has taken every key before it and asks for another), FFFFh (the same, and
; the text page B800:0000, 4096 bytes, is kept first). Each group is at most
; the buffer's 15 keys. After PROGRAM ends the screens go to SHOT1.BIN,
; SHOT2.BIN ...; the exit code is PROGRAM's, or 255 when it ended with keys
; not taken (the rest of a test would be about the wrong screens).
        org 0x100
        bits 16

group_mark  equ 0xFFFE
shot_mark   equ 0xFFFF
shot_bytes  equ 4096
most_shots  equ 3
key_bytes   equ 512

start:  mov sp, stack_top
        ; Keep what this program needs; the rest is the child's.
        mov bx, (image_end - start + 0x100 + 15) / 16
        mov ah, 0x4A
        int 0x21
        jc near fail

        ; The child's name: the command tail without its leading blanks.
        mov si, 0x81
.skip:  lodsb
        cmp al, ' '
        je .skip
        dec si
        mov [name_at], si
.name:  lodsb
        cmp al, 13
        je .named
        cmp al, ' '
        jne .name
.named: mov byte [si - 1], 0
        mov ax, si
        dec ax
        cmp ax, [name_at]
        je near usage

        mov ax, 0x3D00
        mov dx, keys_name
        int 0x21
        jc near fail
        mov bx, ax
        mov ah, 0x3F
        mov cx, key_bytes
        mov dx, keys
        int 0x21
        jc near fail
        add ax, keys
        mov [key_end], ax
        mov ah, 0x3E
        int 0x21

        mov ax, 0x3516
        int 0x21
        mov [old16], bx
        mov [old16 + 2], es
        mov ax, 0x2516
        mov dx, hook16
        int 0x21

        call next_group
        mov [param_tail + 2], cs
        mov [param_fcb1 + 2], cs
        mov [param_fcb2 + 2], cs
        mov [saved_sp], sp
        mov ax, 0x4B00
        mov dx, [name_at]
        mov bx, param_block
        push cs
        pop es
        int 0x21
        ; DOS 2 keeps no register but CS:IP over EXEC.
        cli
        mov ax, cs
        mov ss, ax
        mov sp, [cs:saved_sp]
        sti
        mov ds, ax
        mov es, ax
        pushf
        pop word [exec_flags]
        push ax
        mov ax, 0x2516
        lds dx, [old16]
        int 0x21
        pop ax
        mov ds, ax
        test word [exec_flags], 1
        jnz fail

        mov ah, 0x4D
        int 0x21
        mov [exit_code], al

        ; The screens taken.
        xor bp, bp
.write: cmp bp, [shots_taken]
        jae .written
        mov ax, bp
        add al, '1'
        mov [shot_name + 4], al
        mov ah, 0x3C
        xor cx, cx
        mov dx, shot_name
        int 0x21
        jc fail
        mov bx, ax
        mov ax, bp
        mov cx, shot_bytes
        mul cx
        add ax, shots
        mov dx, ax
        mov ah, 0x40
        int 0x21
        jc fail
        mov ah, 0x3E
        int 0x21
        inc bp
        jmp .write
.written:
        ; Keys the program never took.
        mov ax, [key_pos]
        cmp ax, [key_end]
        jb untaken
        push ds
        mov ax, 0x40
        mov ds, ax
        mov ax, [0x1A]
        cmp ax, [0x1C]
        pop ds
        jne untaken
        mov al, [exit_code]
        mov ah, 0x4C
        int 0x21

untaken:
        mov dx, untaken_text
        jmp say
usage:  mov dx, usage_text
        jmp say
fail:   mov dx, fail_text
say:    push cs
        pop ds
        mov ah, 0x09
        int 0x21
        mov ax, 0x4CFF
        int 0x21

; INT 16h: a read or a look at an empty buffer brings the next group.
hook16: cmp ah, 0x00
        je .look
        cmp ah, 0x01
        je .look
        cmp ah, 0x10
        je .look
        cmp ah, 0x11
        jne .chain
.look:  push ds
        push ax
        mov ax, 0x40
        mov ds, ax
        mov ax, [0x1A]
        cmp ax, [0x1C]
        jne .full
        call next_group
.full:  pop ax
        pop ds
.chain: jmp far [cs:old16]

; The next group of keys into the buffer, the screen first where marked.
next_group:
        push ax
        push cx
        push si
        push di
        push ds
        push es
        cld
        mov si, [cs:key_pos]
        cmp si, [cs:key_end]
        jae .done
        mov ax, [cs:si]
        cmp ax, group_mark
        jb .keys
        add si, 2
        cmp ax, shot_mark
        jne .keys
        mov ax, [cs:shots_taken]
        cmp ax, most_shots
        jae .keys
        inc word [cs:shots_taken]
        mov cx, shot_bytes
        mul cx
        add ax, shots
        mov di, ax
        push cs
        pop es
        mov ax, 0xB800
        mov ds, ax
        push si
        xor si, si
        mov cx, shot_bytes / 2
        rep movsw
        pop si
.keys:  cmp si, [cs:key_end]
        jae .done
        mov cx, [cs:si]
        cmp cx, group_mark
        jae .done
        mov ah, 0x05
        pushf
        call far [cs:old16]
        add si, 2
        jmp .keys
.done:  mov [cs:key_pos], si
        pop es
        pop ds
        pop di
        pop si
        pop cx
        pop ax
        ret

old16:       dd 0
key_pos:     dw keys
key_end:     dw keys
shots_taken: dw 0
name_at:     dw 0
saved_sp:    dw 0
exec_flags:  dw 0
exit_code:   db 0
param_block: dw 0
param_tail:  dw empty_tail, 0
param_fcb1:  dw blank_fcb, 0
param_fcb2:  dw blank_fcb, 0
empty_tail:  db 0, 13
blank_fcb:   db 0, "           ", 0, 0, 0, 0
keys_name:   db "KEYS.BIN", 0
shot_name:   db "SHOTn.BIN", 0
usage_text:  db "Usage: PLAY PROGRAM (keys in KEYS.BIN)", 13, 10, "$"
fail_text:   db "PLAY: a DOS call failed", 13, 10, "$"
untaken_text: db "PLAY: the program ended with keys not taken", 13, 10, "$"

        align 2
code_end:
keys        equ code_end
shots       equ keys + key_bytes
stack_top   equ shots + most_shots * shot_bytes + 512
image_end   equ stack_top
