#pragma once
// Keys from the host terminal (as ncurses reports them) and what they mean to the PC.

#include "slotdisk/machine/keyboard.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace slotdisk::terminal {

struct HostKey {
    enum class Kind : std::uint8_t {
        ignore,      // nothing the PC or the front end knows
        keystroke,   // a PC keystroke for the keyboard buffer
        ctrl_break,  // CTRL-C: the PC's CTRL-BREAK
        hot_keys,    // F12: the front end's own menu
        resize,      // the terminal changed size
    };
    Kind kind = Kind::ignore;
    Keystroke key{};
    friend constexpr bool operator==(const HostKey&, const HostKey&) = default;
};

// One row of the table for ncurses function-key codes (KEY_UP, KEY_F(1), ...).
struct KeyCodeMapping {
    int code;
    HostKey key;
};
std::span<const KeyCodeMapping> key_code_table();

// A key as wget_wch reports it: `function_key` when it returned KEY_CODE_YES
// (code is a KEY_* value), otherwise code is a Unicode character.
HostKey translate_key(std::uint32_t code, bool function_key);

// The function keys of terminals that lack them: ESC and then 1 to 9 and 0
// are F1 to F10, ESC - is F11 and ESC = is F12. The ncurses code (KEY_F(n)).
std::optional<int> number_row_function_key(char32_t after_escape);

// What a terminal sends after ESC for a key its terminfo entry does not name
// (an xterm under TERM=vt100 sends "[24~" for F12): `body` is "[" or "O" and
// what follows, up to the final character. The ncurses code of the key, when
// it is one of the common VT220/xterm forms (modifiers are dropped).
std::optional<int> escape_sequence_key(std::string_view body);
// Whether `c` ends a sequence whose body so far is `body` ("[" or "O" ...).
bool ends_escape_sequence(std::string_view body, char32_t c);

}  // namespace slotdisk::terminal
