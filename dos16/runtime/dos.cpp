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

void copy_to_far(std::uint16_t seg, std::uint16_t off, std::span<const std::uint8_t> from) {
    std::uint32_t di = off, si = near_offset(from.data()), cx = from.size();
    asm volatile("movw %w3, %%es\n\trep movsb\n\tpushw %%ds\n\tpopw %%es"
                 : "+D"(di), "+S"(si), "+c"(cx) : "r"(seg) : "memory");
}

void copy_from_far(std::span<std::uint8_t> to, std::uint16_t seg, std::uint16_t off) {
    std::uint32_t di = near_offset(to.data()), si = off, cx = to.size();
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(si), "+c"(cx) : "r"(seg) : "memory");
}

std::uint16_t psp_segment() {
    Registers r;
    r.ax = 0x6200;
    interrupt<0x21>(r);
    return r.bx;
}

std::string_view command_tail() {
    // In a .COM the PSP is at offset 0 of our own segment.
    const auto* psp = reinterpret_cast<const char*>(std::uintptr_t(0));
    std::size_t length = std::uint8_t(psp[0x80]);
    if (length > 126) length = 126;
    return {psp + 0x81, length};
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

}  // namespace dos16
