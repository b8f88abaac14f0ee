/*
 * Checks, table by table, how PC display attributes and cursor shapes turn into what the terminal
 * shows. Each row pairs an input with the expected result, and a loop puts the whole table through
 * cell_look, curses_colour or cursor_look, so a new case is one more row. The second argument of
 * cell_look picks the monochrome rules, where the same byte can look different: 0x01 is blue in
 * colour but underlined in mono.
 */
#include "slotdisk/terminal/look.hpp"

#include <curses.h>
#include <gtest/gtest.h>

namespace slotdisk::terminal {
namespace {

// The flags default to off, so a row spells out flags only when its attribute sets one.
CellLook look(std::uint8_t fg, std::uint8_t bg, bool blink = false, bool underline = false, bool invisible = false) {
    return {fg, bg, blink, underline, invisible};
}

TEST(CellLook, ColourAdapterReadsTheBits) {
    // The low four bits are the foreground, bits 4 to 6 the background and bit 7 the blink: 0xF0
    // gives foreground 0 on background 7, blinking.
    const struct {
        std::uint8_t attr;
        CellLook expected;
    } cases[] = {
        {0x07, look(7, 0)},         {0x1F, look(15, 1)},       {0x4E, look(14, 4)},
        {0x70, look(0, 7)},         {0xF0, look(0, 7, true)},  {0x8F, look(15, 0, true)},
        {0x00, look(0, 0)},         {0x08, look(8, 0)},        {0x01, look(1, 0)},  // blue, not underlined
    };
    // The attribute is printed as an int because a uint8_t would reach the stream as a character.
    for (const auto& c : cases) EXPECT_EQ(cell_look(c.attr, false), c.expected) << std::hex << int(c.attr);
}

TEST(CellLook, MonoAdapterKnowsOnlyItsPatterns) {
    // Bit 7 blinks here too, but 0x80 and 0x88 must stay plainly invisible, without the blink
    // flag.
    const struct {
        std::uint8_t attr;
        CellLook expected;
    } cases[] = {
        {0x07, look(7, 0)},
        {0x0F, look(15, 0)},
        {0x70, look(0, 7)},
        {0x78, look(0, 7)},
        {0xF0, look(0, 7, true)},
        {0x01, look(7, 0, false, true)},
        {0x09, look(15, 0, false, true)},
        {0x81, look(7, 0, true, true)},
        {0x00, look(0, 0, false, false, true)},
        {0x08, look(0, 0, false, false, true)},
        {0x80, look(0, 0, false, false, true)},
        {0x88, look(0, 0, false, false, true)},
        {0x87, look(7, 0, true)},
        {0x8F, look(15, 0, true)},
        {0x1E, look(15, 0)},  // colours mean nothing: normal, bright
        {0x77, look(7, 7)},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_look(c.attr, true), c.expected) << std::hex << int(c.attr);
}

TEST(CellLook, PcColoursBecomeCursesColours) {
    // The index is the PC colour number, where 1 is blue and 4 is red; ncurses numbers those two
    // the other way round, so passing the number straight through would swap them.
    const short expected[] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (std::uint8_t i = 0; i < 8; ++i) EXPECT_EQ(curses_colour(i), expected[i]) << int(i);
}

TEST(CursorLook, ShapeSetsHiddenNormalOrBlock) {
    const struct {
        CursorShape shape;
        bool mono;
        CursorLook expected;
    } cases[] = {
        {{6, 7}, false, CursorLook::normal},   {{0, 7}, false, CursorLook::block},
        {{4, 7}, false, CursorLook::block},    {{7, 7}, false, CursorLook::normal},
        {{0x20, 7}, false, CursorLook::hidden}, {{7, 6}, false, CursorLook::hidden},
        {{11, 12}, true, CursorLook::normal},  {{0, 13}, true, CursorLook::block},
        {{6, 7}, true, CursorLook::normal},    {{0x26, 0x07}, true, CursorLook::hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursor_look(c.shape, c.mono), c.expected)
            << int(c.shape.start) << "-" << int(c.shape.end) << (c.mono ? " mono" : "");
}

}  // namespace
}  // namespace slotdisk::terminal
