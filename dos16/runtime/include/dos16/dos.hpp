// The 16-bit side of a DOS program: software interrupts with a register
// set, far memory, and the few DOS calls the runtime and test programs use.
// A .COM has one segment (CS = DS = ES = SS); an .EXE of ours two: code
// in CS, data, heap and stack in DS = ES = SS. Near pointers are offsets in DS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dos16 {

// The registers an interrupt takes and gives back. The layout is fixed:
// interrupt() below reads and writes it by offset.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    std::uint16_t es = 0, ds = 0;
    std::uint16_t flags = 0;

    Registers();
    std::uint8_t al() const { return std::uint8_t(ax); }
    std::uint8_t ah() const { return std::uint8_t(ax >> 8); }
    void set_ah_al(std::uint8_t ah, std::uint8_t al) { ax = std::uint16_t(ah << 8 | al); }
    bool carry() const { return flags & 0x0001; }
    bool zero() const { return flags & 0x0040; }
};
static_assert(sizeof(Registers) == 20 && offsetof(Registers, es) == 14 && offsetof(Registers, flags) == 18);

inline std::uint16_t data_segment() {
    std::uint16_t ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}

inline Registers::Registers() : es(data_segment()), ds(data_segment()) {}

// INT n with every register taken from and given back to `r`. DS and ES are
// ours again afterwards (the compiler's string instructions need ES = DS).
// Not inlined: one copy for each interrupt number a program uses.
template <std::uint8_t N>
[[gnu::noinline]] void interrupt(Registers& r) {
    Registers* p = &r;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "pushl %%esi\n\t"
        "movw 14(%%esi), %%es\n\t"
        "movw 0(%%esi), %%ax\n\t"
        "movw 2(%%esi), %%bx\n\t"
        "movw 4(%%esi), %%cx\n\t"
        "movw 6(%%esi), %%dx\n\t"
        "movw 10(%%esi), %%di\n\t"
        "movw 12(%%esi), %%bp\n\t"
        "pushw 16(%%esi)\n\t"
        "movw 8(%%esi), %%si\n\t"
        "popw %%ds\n\t"
        "int %[n]\n\t"
        "pushfw\n\t"
        "pushw %%ds\n\t"
        "pushw %%si\n\t"
        "pushw %%es\n\t"
        "movw %%ss:14(%%esp), %%ds\n\t"
        "movl %%ss:8(%%esp), %%esi\n\t"
        "movw %%ax, 0(%%esi)\n\t"
        "movw %%bx, 2(%%esi)\n\t"
        "movw %%cx, 4(%%esi)\n\t"
        "movw %%dx, 6(%%esi)\n\t"
        "movw %%di, 10(%%esi)\n\t"
        "movw %%bp, 12(%%esi)\n\t"
        "popw 14(%%esi)\n\t"
        "popw 8(%%esi)\n\t"
        "popw 16(%%esi)\n\t"
        "popw 18(%%esi)\n\t"
        "popl %%esi\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+S"(p)
        : [n] "i"(N)
        : "eax", "ebx", "ecx", "edx", "edi", "memory", "cc");
}

// Far memory: byte and word access and copies to and from SEG:OFF.
inline std::uint8_t peek8(std::uint16_t seg, std::uint16_t off) {
    std::uint8_t v;
    asm volatile("movw %w1, %%es\n\tmovb %%es:(%2), %0\n\tpushw %%ds\n\tpopw %%es"
                 : "=q"(v) : "r"(seg), "r"(std::uint32_t(off)) : "memory");
    return v;
}
inline std::uint16_t peek16(std::uint16_t seg, std::uint16_t off) {
    std::uint16_t v;
    asm volatile("movw %w1, %%es\n\tmovw %%es:(%2), %0\n\tpushw %%ds\n\tpopw %%es"
                 : "=r"(v) : "r"(seg), "r"(std::uint32_t(off)) : "memory");
    return v;
}
inline void poke8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
    asm volatile("movw %w0, %%es\n\tmovb %2, %%es:(%1)\n\tpushw %%ds\n\tpopw %%es"
                 : : "r"(seg), "r"(std::uint32_t(off)), "q"(v) : "memory");
}
inline void poke16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
    asm volatile("movw %w0, %%es\n\tmovw %2, %%es:(%1)\n\tpushw %%ds\n\tpopw %%es"
                 : : "r"(seg), "r"(std::uint32_t(off)), "r"(v) : "memory");
}
void copy_to_far(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> from);
void copy_from_far(std::span<std::uint8_t> to, std::uint16_t seg, std::uint16_t off);
// The sum of `count` bytes from seg:off, read in place: a copy would store
// every byte once more.
std::uint32_t sum_of_far_bytes(std::uint16_t seg, std::uint16_t off, std::uint16_t count);

// The PSP's segment (the program's own in a .COM) and its command tail.
extern "C" std::uint16_t __dos16_psp;  // set by the start-up
// Paragraphs from SS to the top of the stack as the program started (the
// end of its memory: 1000h when it has the whole 64 KiB segment).
extern "C" std::uint16_t __dos16_stack_paragraphs;
std::uint16_t psp_segment();
std::string_view command_tail();

// What the heap has left (a program can see that all it took came back).
std::size_t heap_free_bytes();

// Output to standard output (handle 1, so redirection holds).
void print(std::string_view text);
void print_decimal(std::int32_t value);
void print_hex(std::uint32_t value, int digits);
[[noreturn]] void exit(std::uint8_t code);

// File handles through INT 21h. A failed call gives the DOS error code.
struct DosResult {
    bool ok;
    std::uint16_t value;  // AX: the result, or the error code when !ok
};
DosResult create_file(const char* name, std::uint16_t attributes = 0);
DosResult open_file(const char* name, std::uint8_t mode);
DosResult read_file(std::uint16_t handle, std::span<std::uint8_t> to);
DosResult write_file(std::uint16_t handle, std::span<const std::uint8_t> from);
DosResult close_file(std::uint16_t handle);
DosResult delete_file(const char* name);

// Child programs. A .COM owns all free memory until it gives some back:
// shrink_to_segment() keeps the segment it runs in, up to its stack's top. run_program() is EXEC
// (4B00h) with the environment of ours, the tail as given (at most 126
// characters) and its first two words as FCBs; DOS 2 loses every register in EXEC, so SS:SP
// are kept where DOS cannot reach them. exit_status() is 4Dh: AL the code,
// AH how the child ended (0 normally, 1 CTRL-C, 2 critical error, 3 resident).
DosResult shrink_to_segment();
DosResult run_program(const char* path, std::string_view tail);
std::uint16_t exit_status();

}  // namespace dos16
