#pragma once
// FORMAT's two comparisons written out here byte by byte, apart from the
// tables RETOOL searches with, so a wrong byte there cannot go unnoticed:
// 0xFFFF stands for any byte, 0xEEEE ends a pattern.

#include <array>
#include <cstdint>

namespace slotdisk::retool::test {

inline constexpr std::uint16_t xx = 0xFFFF;

// cmp ax,0; jne +3; jmp near; cmp bx,[m]; jge +8; mov dx,imm; call near; jmp short
inline constexpr std::array<std::uint16_t, 24> literal_pattern_1 = {
    0x3D, 0x00, 0x00, 0x75, 0x03, 0xE9, xx, xx, 0x3B, 0x1E, xx, xx,
    0x7D, 0x08, 0xBA, xx, xx, 0xE8, xx, xx, 0xEB, xx, xx, 0xEEEE};

// mov ax,[m]; div word [m]; add ax,[m]; mov [m],ax; cmp bx,[m]; jg; mov dx,imm; call near
inline constexpr std::array<std::uint16_t, 27> literal_pattern_2 = {
    0xA1, xx, xx, 0xF7, 0x36, xx, xx, 0x03, 0x06, xx, xx, 0xA3, xx, xx,
    0x3B, 0x1E, xx, xx, 0x7F, xx, 0xBA, xx, xx, 0xE8, xx, xx, 0xEEEE};

}  // namespace slotdisk::retool::test
