#pragma once
// PC keystrokes: the (ASCII, scan code) pairs a US keyboard gives.

#include "slotdisk/machine/keyboard.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace slotdisk {

struct NamedKey {
    std::string_view name;
    Keystroke key;
};

// ENTER, ESC, TAB, SHIFT-TAB, BACKSPACE, SPACE, arrows, INS, DEL, HOME, END,
// PGUP, PGDN, F1..F10. CTRL-BREAK is not a keystroke (Machine::press_break).
std::span<const NamedKey> named_keys();
std::optional<Keystroke> key_by_name(std::string_view name);
// The keystroke that types PC character c (letters, digits, punctuation,
// control characters as CTRL+letter); characters no key gives come with scan 0.
Keystroke key_for_char(std::uint8_t c);

}  // namespace slotdisk
