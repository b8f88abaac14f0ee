#pragma once
// The PC's character set (code page 437) and Unicode.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace slotdisk {

// The character a PC shows for byte b. 0x00 and 0xFF look blank on a PC; they
// map to U+0020 and U+00A0.
char32_t cp437_to_unicode(std::uint8_t b);
// The PC byte that looks like c; nullopt when none does.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);
// Appends the UTF-8 form of one character.
void append_utf8(std::string& out, char32_t c);
// UTF-8 of PC bytes.
std::string cp437_to_utf8(std::span<const std::uint8_t> bytes);
std::string cp437_to_utf8(std::uint8_t b);
// UTF-8 text as PC bytes; nullopt when a character has no PC form or the
// UTF-8 is malformed.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

}  // namespace slotdisk
