; RELOC.EXE: an MZ program of three segments. Its data segment and a far
; pointer to a routine in another segment are relocated at load time; it
; prints the message there through that routine and ends with exit code 5.
        bits 16
section header start=0 vstart=0
        db "MZ"
        dw file_bytes % 512               ; bytes in the last page
        dw (file_bytes + 511) / 512       ; pages
        dw (relocations_end - relocations) / 4
        dw header_paragraphs
        dw 0x0020                         ; minimum allocation: the stack
        dw 0xFFFF                         ; maximum allocation
        dw stack_segment                  ; SS
        dw 0x0200                         ; SP
        dw 0                              ; checksum
        dw start                          ; IP
        dw 0                              ; CS
        dw relocations                    ; relocation table
        dw 0                              ; overlay
relocations:
        dw fix_data + 1, 0                ; mov ax, DATA
        dw routine_ptr + 2, data_segment  ; the far pointer's segment
relocations_end:
        align 16, db 0
header_end:
header_paragraphs equ (header_end - $$) / 16

section code follows=header vstart=0 align=16
start:
fix_data:
        mov ax, data_segment
        mov ds, ax
        call far [routine_ptr]
        mov ax, 0x4C05
        int 0x21
        align 16, db 0
code_end:

section other follows=code vstart=0 align=16
routine:                                  ; DS: the data segment
        mov ah, 0x09
        mov dx, message
        int 0x21
        retf
        align 16, db 0
other_end:

section data follows=other vstart=0 align=16
routine_ptr:
        dw routine, other_segment
message:
        db "relocated far call reached its data", 13, 10, "$"
        align 16, db 0
data_end:

other_segment equ (code_end - start) / 16
data_segment equ other_segment + (other_end - routine) / 16
stack_segment equ data_segment + (data_end - routine_ptr) / 16
file_bytes equ header_paragraphs * 16 + (stack_segment * 16)
