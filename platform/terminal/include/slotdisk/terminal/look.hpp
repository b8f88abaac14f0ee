#pragma once
// How the PC's text attributes and cursor look, independent of curses.

#include "slotdisk/bios/video.hpp"

#include <cstdint>

namespace slotdisk::terminal {

// In PC colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey; 8-15 their bright forms.
struct CellLook {
    std::uint8_t foreground = 7;  // 0-15
    std::uint8_t background = 0;  // 0-7
    bool blink = false;
    bool underline = false;
    bool invisible = false;  // the character does not show (mono 00h, 08h, ...)
    friend constexpr bool operator==(const CellLook&, const CellLook&) = default;
};

// `mono`: the monochrome adapter's reading of the attribute byte (mode 7).
CellLook cell_look(std::uint8_t attribute, bool mono);

// The curses colour (COLOR_BLACK ... COLOR_WHITE) of PC colour 0-7.
short curses_colour(std::uint8_t pc_colour);

enum class CursorLook : std::uint8_t { hidden = 0, normal = 1, block = 2 };  // curs_set values
// `mono`: cells of 14 scan lines rather than 8.
CursorLook cursor_look(CursorShape shape, bool mono);

}  // namespace slotdisk::terminal
