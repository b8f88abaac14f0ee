/*
 * Carries the 16-bit x86 registers as plain values, with byte-wide access to AX, BX, CX and DX and
 * named access to the carry and zero flags. The byte accessors keep no state of their own: they
 * cut from or merge into the 16-bit field, so a change to ax shows in ah() and al() at once.
 */
#pragma once
// The register set that every interrupt service takes and returns.

#include <cstdint>

namespace slotdisk {

struct Regs {
    // The masks are the x86 FLAGS bit positions, so flags can be exchanged with a real flags word
    // without conversion.
    static constexpr std::uint16_t carry_flag = 0x0001;
    static constexpr std::uint16_t zero_flag = 0x0040;
    static constexpr std::uint16_t interrupt_flag = 0x0200;

    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0, sp = 0;
    std::uint16_t ds = 0, es = 0, ss = 0, cs = 0, ip = 0;
    // Interrupts enabled (0x0200) plus bit 1, which always reads as one on x86.
    std::uint16_t flags = 0x0202;

    static constexpr std::uint8_t hi(std::uint16_t r) { return std::uint8_t(r >> 8); }
    static constexpr std::uint8_t lo(std::uint16_t r) { return std::uint8_t(r); }
    // The other half is kept: with AX = 1234h, set_ah(0x56) leaves 5634h.
    static constexpr void set_hi(std::uint16_t& r, std::uint8_t v) { r = std::uint16_t((r & 0x00FF) | (v << 8)); }
    static constexpr void set_lo(std::uint16_t& r, std::uint8_t v) { r = std::uint16_t((r & 0xFF00) | v); }

    constexpr std::uint8_t ah() const { return hi(ax); }
    constexpr std::uint8_t al() const { return lo(ax); }
    constexpr std::uint8_t bh() const { return hi(bx); }
    constexpr std::uint8_t bl() const { return lo(bx); }
    constexpr std::uint8_t ch() const { return hi(cx); }
    constexpr std::uint8_t cl() const { return lo(cx); }
    constexpr std::uint8_t dh() const { return hi(dx); }
    constexpr std::uint8_t dl() const { return lo(dx); }
    constexpr void set_ah(std::uint8_t v) { set_hi(ax, v); }
    constexpr void set_al(std::uint8_t v) { set_lo(ax, v); }
    constexpr void set_bh(std::uint8_t v) { set_hi(bx, v); }
    constexpr void set_bl(std::uint8_t v) { set_lo(bx, v); }
    constexpr void set_ch(std::uint8_t v) { set_hi(cx, v); }
    constexpr void set_cl(std::uint8_t v) { set_lo(cx, v); }
    constexpr void set_dh(std::uint8_t v) { set_hi(dx, v); }
    constexpr void set_dl(std::uint8_t v) { set_lo(dx, v); }

    constexpr bool carry() const { return flags & carry_flag; }
    // Touches the one bit, so a service can report failure without losing the caller's other
    // flags.
    constexpr void set_carry(bool on) { flags = on ? (flags | carry_flag) : (flags & ~carry_flag); }
    constexpr bool zero() const { return flags & zero_flag; }
    constexpr void set_zero(bool on) { flags = on ? (flags | zero_flag) : (flags & ~zero_flag); }
};

}  // namespace slotdisk
