#pragma once
// FORMAT.COM's two signed size comparisons, as the kit's patch tool searches
// for them and as our FORMAT.COM files carry them: cmp bx,[m]; jge (7Dh) and
// cmp bx,[m]; jg (7Fh), with what surrounds them. Made unsigned (73h, 77h),
// FORMAT handles targets of more than 32767 sectors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace slotdisk::dosutil {

// A pattern word: a byte value, any_byte, or end_of_pattern.
inline constexpr std::uint16_t any_byte = 0xFFFF;
inline constexpr std::uint16_t end_of_pattern = 0xEEEE;

inline constexpr std::array<std::uint16_t, 24> format_pattern_1 = {
    0x3D, 0x00, 0x00, 0x75, 0x03, 0xE9, any_byte, any_byte, 0x3B, 0x1E, any_byte, any_byte,
    0x7D, 0x08, 0xBA, any_byte, any_byte, 0xE8, any_byte, any_byte, 0xEB, any_byte, any_byte, end_of_pattern};

inline constexpr std::array<std::uint16_t, 27> format_pattern_2 = {
    0xA1, any_byte, any_byte, 0xF7, 0x36, any_byte, any_byte, 0x03, 0x06, any_byte, any_byte, 0xA3, any_byte, any_byte,
    0x3B, 0x1E, any_byte, any_byte, 0x7F, any_byte, 0xBA, any_byte, any_byte, 0xE8, any_byte, any_byte, end_of_pattern};

// A pattern, the place of its conditional jump, and the jump's two forms.
struct FormatComparison {
    std::span<const std::uint16_t> pattern;
    std::size_t jump_at;
    std::uint8_t signed_jump;
    std::uint8_t unsigned_jump;
};
inline constexpr FormatComparison format_comparisons[] = {
    {format_pattern_1, 12, 0x7D, 0x73},
    {format_pattern_2, 18, 0x7F, 0x77},
};

}  // namespace slotdisk::dosutil
