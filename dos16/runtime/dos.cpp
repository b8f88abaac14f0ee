// DOS calls and far copies for the runtime and the programs.
#include <dos16/dos.hpp>

namespace dos16 {
namespace {

DosResult call21(Registers& r) {
    interrupt<0x21>(r);
    return {!r.carry(), r.ax};
}

std::uint16_t near_offset(const void* p) { return std::uint16_t(reinterpret_cast<std::uintptr_t>(p)); }

}  // namespace

// Four bytes a step, then the rest, as memcpy.
void copy_to_far(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> from) {
    std::uint32_t di = off, si = near_offset(from.data()), words = from.size() / 4, rest = from.size() % 4;
    asm volatile("movw %w3, %%es\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpushw %%ds\n\tpopw %%es"
                 : "+D"(di), "+S"(si), "+c"(words) : "r"(seg), "r"(rest) : "memory");
}

void copy_from_far(std::span<std::uint8_t> to, std::uint16_t seg, std::uint16_t off) {
    std::uint32_t di = near_offset(to.data()), si = off, words = to.size() / 4, rest = to.size() % 4;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsl\n\tmovl %4, %%ecx\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(si), "+c"(words) : "r"(seg), "r"(rest) : "memory");
}

std::uint32_t sum_of_far_bytes(std::uint16_t seg, std::uint16_t off, std::uint16_t count) {
    std::uint32_t sum = 0, byte = 0, si = off, sixteens = count / 16, rest = count % 16;
    // Sixteen bytes a turn of the loop, then the rest; LODSB leaves the
    // upper bytes of EAX as they were: zero.
    asm volatile("pushw %%ds\n\tmovw %w4, %%ds\n\t"
                 "jcxz 2f\n"
                 "1:\n\t.rept 16\n\tlodsb\n\taddl %1, %0\n\t.endr\n\tloop 1b\n"
                 "2:\n\tmovl %5, %%ecx\n\tjcxz 4f\n"
                 "3:\n\tlodsb\n\taddl %1, %0\n\tloop 3b\n"
                 "4:\n\tpopw %%ds"
                 : "+r"(sum), "+a"(byte), "+S"(si), "+c"(sixteens)
                 : "r"(seg), "r"(rest)
                 : "cc");
    return sum;
}

std::uint16_t psp_segment() { return __dos16_psp; }

std::string_view command_tail() {
    // Copied at the first call: the PSP is in our segment only in a .COM.
    static char tail[127];
    static std::size_t length = 0;
    static bool copied = false;
    if (!copied) {
        length = peek8(__dos16_psp, 0x80);
        if (length > 126) length = 126;
        copy_from_far({reinterpret_cast<std::uint8_t*>(tail), length}, __dos16_psp, 0x81);
        copied = true;
    }
    return {tail, length};
}

void print(std::string_view text) {
    write_file(1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void print_decimal(std::int32_t value) {
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    std::uint32_t magnitude = value < 0 ? 0u - std::uint32_t(value) : std::uint32_t(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--p = '-';
    print({p, std::size_t(end - p)});
}

void print_hex(std::uint32_t value, int digits) {
    char text[8];
    if (digits > 8) digits = 8;
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    print({text, std::size_t(digits)});
}

void exit(std::uint8_t code) {
    Registers r;
    r.set_ah_al(0x4C, code);
    interrupt<0x21>(r);
    __builtin_unreachable();
}

DosResult create_file(const char* name, std::uint16_t attributes) {
    Registers r;
    r.ax = 0x3C00;
    r.cx = attributes;
    r.dx = near_offset(name);
    return call21(r);
}

DosResult open_file(const char* name, std::uint8_t mode) {
    Registers r;
    r.set_ah_al(0x3D, mode);
    r.dx = near_offset(name);
    return call21(r);
}

DosResult read_file(std::uint16_t handle, std::span<std::uint8_t> to) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = std::uint16_t(to.size());
    r.dx = near_offset(to.data());
    return call21(r);
}

DosResult write_file(std::uint16_t handle, std::span<const std::uint8_t> from) {
    Registers r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = std::uint16_t(from.size());
    r.dx = near_offset(from.data());
    return call21(r);
}

DosResult close_file(std::uint16_t handle) {
    Registers r;
    r.ax = 0x3E00;
    r.bx = handle;
    return call21(r);
}

DosResult delete_file(const char* name) {
    Registers r;
    r.ax = 0x4100;
    r.dx = near_offset(name);
    return call21(r);
}

DosResult shrink_to_segment() {
    // From the PSP to the top of the stack as the program started.
    std::uint16_t ss;
    asm("movw %%ss, %0" : "=r"(ss));
    Registers r;
    r.ax = 0x4A00;
    r.bx = std::uint16_t(ss + __dos16_stack_paragraphs - __dos16_psp);
    r.es = __dos16_psp;
    return call21(r);
}

namespace {

// In the code segment, so that it is there after EXEC, which may return
// with DS and SS:SP gone; with SS, which an .EXE cannot know from CS.
struct SavedStack {
    std::uint32_t esp;
    std::uint16_t ss;
};
[[gnu::section(".text.dos16_exec_stack")]] SavedStack exec_saved_stack;

struct ExecBlock {
    std::uint16_t environment;
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t fcb1_offset, fcb1_segment;
    std::uint16_t fcb2_offset, fcb2_segment;
};

}  // namespace

DosResult run_program(const char* path, std::string_view tail) {
    if (tail.size() > 126) tail = tail.substr(0, 126);
    char tail_text[128];
    tail_text[0] = char(tail.size());
    tail.copy(tail_text + 1, tail.size());
    tail_text[1 + tail.size()] = '\r';
    // The first two words as unopened FCBs, parsed by DOS (29h) as COMMAND
    // does; blank where a DOS without 29h leaves them.
    std::uint8_t fcbs[2][37] = {};
    std::uint16_t next = near_offset(tail_text + 1);
    for (auto& fcb : fcbs) {
        for (int i = 1; i <= 11; ++i) fcb[i] = ' ';
        Registers r;
        r.ax = 0x2901;  // leading separators skipped
        r.si = next;
        r.di = near_offset(fcb);
        interrupt<0x21>(r);
        next = r.si;
    }
    const std::uint16_t ds = data_segment();
    ExecBlock block{0, near_offset(tail_text), ds, near_offset(fcbs[0]), ds, near_offset(fcbs[1]), ds};
    std::uint32_t ax = 0x4B00, dx = near_offset(path), bx = near_offset(&block);
    std::uint16_t carry;
    asm volatile(
        "pushl %%ebp\n\t"
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %%ds, %%cx\n\t"
        "movw %%cx, %%es\n\t"
        "movl %%esp, %%cs:%c[saved]\n\t"
        "movw %%ss, %%cs:4+%c[saved]\n\t"
        "int $0x21\n\t"
        "sbbw %%cx, %%cx\n\t"
        "cli\n\t"
        "movw %%cs:4+%c[saved], %%ss\n\t"
        "movl %%cs:%c[saved], %%esp\n\t"
        "sti\n\t"
        "popw %%es\n\t"
        "popw %%ds\n\t"
        "popl %%ebp"
        : "+a"(ax), "+b"(bx), "+d"(dx), "=c"(carry)
        : [saved] "i"(&exec_saved_stack)
        : "esi", "edi", "memory", "cc");
    return {carry == 0, std::uint16_t(ax)};
}

std::uint16_t exit_status() {
    Registers r;
    r.ax = 0x4D00;
    interrupt<0x21>(r);
    return r.ax;
}

}  // namespace dos16
