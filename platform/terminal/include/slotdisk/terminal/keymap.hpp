#pragma once
// Keys from the host terminal (as ncurses reports them) and what they mean to the PC.

#include "slotdisk/machine/keyboard.hpp"

#include <cstdint>
#include <span>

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

}  // namespace slotdisk::terminal
