#include "slotdisk/terminal/keymap.hpp"

#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/bios/keys.hpp"

#include <curses.h>

#include <array>

namespace slotdisk::terminal {
namespace {

using Kind = HostKey::Kind;

constexpr HostKey pc(std::uint8_t ascii, std::uint8_t scan) { return {Kind::keystroke, {ascii, scan}}; }
constexpr HostKey extended(std::uint8_t scan) { return pc(0x00, scan); }

constexpr HostKey enter = pc(0x0D, 0x1C);
constexpr HostKey backspace = pc(0x08, 0x0E);
constexpr HostKey up = extended(0x48), down = extended(0x50), left = extended(0x4B), right = extended(0x4D);
constexpr HostKey home = extended(0x47), end = extended(0x4F), pgup = extended(0x49), pgdn = extended(0x51);
constexpr HostKey ins = extended(0x52), del = extended(0x53);

constexpr KeyCodeMapping fixed_codes[] = {
    {KEY_ENTER, enter},
    {KEY_BACKSPACE, backspace},
    {KEY_BTAB, extended(0x0F)},
    {KEY_UP, up},
    {KEY_DOWN, down},
    {KEY_LEFT, left},
    {KEY_RIGHT, right},
    {KEY_HOME, home},
    {KEY_END, end},
    {KEY_PPAGE, pgup},
    {KEY_NPAGE, pgdn},
    {KEY_IC, ins},
    {KEY_DC, del},
    // The keypad in application mode.
    {KEY_A1, home},
    {KEY_A3, pgup},
    {KEY_C1, end},
    {KEY_C3, pgdn},
    // SHIFT with a cursor key: the PC program sees the plain key.
    {KEY_SR, up},
    {KEY_SF, down},
    {KEY_SLEFT, left},
    {KEY_SRIGHT, right},
    {KEY_SHOME, home},
    {KEY_SEND, end},
    {KEY_SPREVIOUS, pgup},
    {KEY_SNEXT, pgdn},
    {KEY_SIC, ins},
    {KEY_SDC, del},
    {KEY_F(12), {Kind::hot_keys, {}}},
    {KEY_RESIZE, {Kind::resize, {}}},
};

// Ten function keys each: plain F1-F10 are 3Bh-44h, with SHIFT 54h-5Dh, CTRL
// 5Eh-67h, ALT 68h-71h. ncurses numbers those F13-F22, F25-F34 and F49-F58.
struct FunctionKeyBank {
    int first_host_key;
    std::uint8_t first_scan;
};
constexpr FunctionKeyBank function_key_banks[] = {{1, 0x3B}, {13, 0x54}, {25, 0x5E}, {49, 0x68}};

constexpr auto key_codes = [] {
    std::array<KeyCodeMapping, std::size(fixed_codes) + 10 * std::size(function_key_banks)> table{};
    std::size_t n = 0;
    for (const auto& m : fixed_codes) table[n++] = m;
    for (const auto& bank : function_key_banks)
        for (int i = 0; i < 10; ++i)
            table[n++] = {KEY_F(bank.first_host_key + i), extended(std::uint8_t(bank.first_scan + i))};
    return table;
}();

// Characters whose PC key is not what key_for_char gives.
struct CharMapping {
    char32_t c;
    HostKey key;
};
constexpr CharMapping special_chars[] = {
    {U'\x03', {Kind::ctrl_break, {}}},
    {U'\x00', pc(0x00, 0x03)},  // CTRL-2 (CTRL-@, CTRL-SPACE on the host)
    {U'\n', enter},             // pasted lines end in LF
    {U'\x7F', backspace},       // what most terminals send for BACKSPACE
    {U'\x1C', pc(0x1C, 0x2B)},  // CTRL-backslash
    {U'\x1D', pc(0x1D, 0x1B)},  // CTRL-]
    {U'\x1E', pc(0x1E, 0x07)},  // CTRL-6
    {U'\x1F', pc(0x1F, 0x0C)},  // CTRL-minus
};

}  // namespace

std::span<const KeyCodeMapping> key_code_table() { return key_codes; }

HostKey translate_key(std::uint32_t code, bool function_key) {
    if (function_key) {
        for (const auto& m : key_codes)
            if (std::uint32_t(m.code) == code) return m.key;
        return {};
    }
    const auto c = char32_t(code);
    for (const auto& m : special_chars)
        if (m.c == c) return m.key;
    if (c < 0x80) return {Kind::keystroke, key_for_char(std::uint8_t(c))};
    // Other characters type as the PC character that looks the same (£ is 9Ch).
    if (const auto byte = unicode_to_cp437(c)) return {Kind::keystroke, key_for_char(*byte)};
    return {};
}

}  // namespace slotdisk::terminal
