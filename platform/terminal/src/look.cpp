#include "slotdisk/terminal/look.hpp"

#include <curses.h>

#include <array>

namespace slotdisk::terminal {
namespace {

// The monochrome adapter ignores colour: only a few patterns of the
// foreground and background bits (attribute & 77h) mean anything.
struct MonoPattern {
    std::uint8_t bits;
    CellLook look;
    bool takes_bright;  // bit 3 brightens the character
};
constexpr MonoPattern mono_patterns[] = {
    {0x00, {.foreground = 0, .background = 0, .invisible = true}, false},
    {0x70, {.foreground = 0, .background = 7}, false},  // inverse
    {0x01, {.foreground = 7, .background = 0, .underline = true}, true},
    {0x77, {.foreground = 7, .background = 7}, false},  // a solid block
};
constexpr MonoPattern mono_normal{0x07, {.foreground = 7, .background = 0}, true};

constexpr std::array<short, 8> curses_colours = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN, COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

}  // namespace

CellLook cell_look(std::uint8_t attribute, bool mono) {
    const bool bright = attribute & 0x08;
    const bool blink = attribute & 0x80;
    if (!mono)
        return {.foreground = std::uint8_t(attribute & 0x0F), .background = std::uint8_t((attribute >> 4) & 7), .blink = blink};
    const MonoPattern* pattern = &mono_normal;
    for (const auto& p : mono_patterns)
        if (p.bits == (attribute & 0x77)) pattern = &p;
    CellLook look = pattern->look;
    if (bright && pattern->takes_bright) look.foreground |= 8;
    look.blink = blink && !look.invisible;
    return look;
}

short curses_colour(std::uint8_t pc_colour) { return curses_colours[pc_colour & 7u]; }

CursorLook cursor_look(CursorShape shape, bool mono) {
    if (shape.hidden()) return CursorLook::hidden;
    const int scan_lines = mono ? 14 : 8;
    const int height = (shape.end & 0x1F) - (shape.start & 0x1F) + 1;
    // Half a cell or more is how programs show insert mode.
    return 2 * height >= scan_lines ? CursorLook::block : CursorLook::normal;
}

}  // namespace slotdisk::terminal
