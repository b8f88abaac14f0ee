// The menu shell prints as a BASIC program does: at the cursor, in the
// current colour, wrapping after column 80; rows and columns count from 1.

#include "shell.hpp"

namespace slotdisk::sdm {
namespace {

constexpr int rows = 25, columns = 80;

}  // namespace

void MenuShell::video(Regs& regs) { system_.interrupt(0x10, regs); }

void MenuShell::clear_screen() {
    Regs r;
    // Scrolling by 0 lines makes the BIOS clear the window, here up to row 24 and column 79
    // counted from 0 (184F hex). The blanks take the current colour, so set_colour has to come
    // first.
    r.ax = 0x0600;
    r.bx = std::uint16_t(state_.colour << 8);
    r.cx = 0x0000;
    r.dx = std::uint16_t(((rows - 1) << 8) | (columns - 1));
    video(r);
    locate(1, 1);
}

void MenuShell::locate(int row, int column) {
    state_.row = row;
    state_.column = column;
    Regs r;
    r.ax = 0x0200;
    r.bx = 0x0000;
    r.dx = std::uint16_t(((row - 1) << 8) | (column - 1));
    video(r);
}

void MenuShell::print(std::string_view text) {
    for (char ch : text) {
        // The wrap waits for the next character, so text that ends in column 80 of row 25 does not
        // scroll the screen.
        if (state_.column > columns) end_line();
        Regs r;
        r.ax = std::uint16_t(0x0900 | std::uint8_t(ch));
        r.bx = state_.colour;
        r.cx = 1;
        video(r);
        ++state_.column;
        // BIOS function 09 leaves the cursor where it was, so it is moved here; past column 80
        // there is no cell to move to.
        if (state_.column <= columns) locate(state_.row, state_.column);
    }
}

bool MenuShell::screen_shows(int row, int column, std::string_view text) {
    const std::uint16_t screen = state_.colour_display ? 0xB800 : 0xB000;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int at = ((row - 1) * columns + column - 1 + int(i)) * 2;
        if (at < 0 || at + 1 >= rows * columns * 2) return false;
        const auto offset = std::uint16_t(at);
        if (system_.peek8({screen, offset}) != std::uint8_t(text[i]) ||
            system_.peek8({screen, std::uint16_t(offset + 1)}) != state_.colour)
            return false;
    }
    return true;
}

void MenuShell::end_line() {
    if (state_.row < rows) {
        locate(state_.row + 1, 1);
        return;
    }
    Regs r;  // the bottom row: the screen moves up one line
    r.ax = 0x0601;
    r.bx = std::uint16_t(state_.colour << 8);
    r.cx = 0x0000;
    r.dx = std::uint16_t(((rows - 1) << 8) | (columns - 1));
    video(r);
    locate(rows, 1);
}

void MenuShell::set_border(std::uint8_t colour) {
    Regs r;
    r.ax = 0x0B00;
    r.bx = colour;
    video(r);
}

void MenuShell::hide_cursor() {
    Regs r;
    r.ax = 0x0100;
    // Bit 5 of the start line turns the cursor off.
    r.cx = 0x2000;
    video(r);
}

void MenuShell::show_cursor() {
    Regs r;
    r.ax = 0x0100;
    r.cx = std::uint16_t((state_.cursor_top_line << 8) | state_.cursor_bottom_line);
    video(r);
}

}  // namespace slotdisk::sdm
