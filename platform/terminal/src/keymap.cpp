#include "slotdisk/terminal/keymap.hpp"

#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/bios/keys.hpp"

#include <curses.h>

#include <array>
#include <charconv>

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

// ESC [ NUMBER ~ of the VT220 and xterm.
struct TildeKey {
    int number;
    int code;
};
constexpr TildeKey tilde_keys[] = {
    {1, KEY_HOME},     {2, KEY_IC},       {3, KEY_DC},       {4, KEY_END},      {5, KEY_PPAGE},    {6, KEY_NPAGE},
    {7, KEY_HOME},     {8, KEY_END},      {11, KEY_F(1)},    {12, KEY_F(2)},    {13, KEY_F(3)},    {14, KEY_F(4)},
    {15, KEY_F(5)},    {17, KEY_F(6)},    {18, KEY_F(7)},    {19, KEY_F(8)},    {20, KEY_F(9)},    {21, KEY_F(10)},
    {23, KEY_F(11)},   {24, KEY_F(12)},
};
// ESC [ LETTER and ESC O LETTER.
struct LetterKey {
    char letter;
    int code;
};
constexpr LetterKey letter_keys[] = {
    {'A', KEY_UP}, {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT}, {'H', KEY_HOME}, {'F', KEY_END},
    {'Z', KEY_BTAB}, {'P', KEY_F(1)}, {'Q', KEY_F(2)}, {'R', KEY_F(3)}, {'S', KEY_F(4)}, {'M', KEY_ENTER},
};

}  // namespace

std::optional<int> number_row_function_key(char32_t after_escape) {
    if (after_escape >= U'1' && after_escape <= U'9') return KEY_F(int(after_escape - U'0'));
    if (after_escape == U'0') return KEY_F(10);
    if (after_escape == U'-') return KEY_F(11);
    if (after_escape == U'=') return KEY_F(12);
    return std::nullopt;
}

bool ends_escape_sequence(std::string_view body, char32_t c) {
    if (body == "O") return true;  // SS3: one character
    if (body == "[" && c == U'[') return false;  // the Linux console's ESC [ [ A
    if (body == "[[") return true;
    return c >= 0x40 && c <= 0x7E;
}

std::optional<int> escape_sequence_key(std::string_view body) {
    if (body.size() < 2 || (body[0] != '[' && body[0] != 'O')) return std::nullopt;
    const char final = body.back();
    if (body.starts_with("[[") && body.size() == 3 && final >= 'A' && final <= 'E')
        return KEY_F(1 + (final - 'A'));  // Linux console F1-F5
    if (final == '~') {
        int number = 0;
        const auto params = body.substr(1, body.size() - 2);
        const auto [end, error] = std::from_chars(params.data(), params.data() + params.size(), number);
        // Only modifiers may follow the number (";5" is CTRL).
        if (error != std::errc{} || (end != params.data() + params.size() && *end != ';')) return std::nullopt;
        for (const auto& k : tilde_keys)
            if (k.number == number) return k.code;
        return std::nullopt;
    }
    // ESC [ A, ESC O A, and with modifiers ESC [ 1 ; 5 A.
    const auto params = body.substr(1, body.size() - 2);
    if (!params.empty() && !(body[0] == '[' && params.starts_with("1;"))) return std::nullopt;
    for (const auto& k : letter_keys)
        if (k.letter == final) return k.code;
    return std::nullopt;
}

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
