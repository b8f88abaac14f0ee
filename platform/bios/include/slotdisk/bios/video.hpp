#pragma once
// INT 10h on text memory. The screen is text memory: this class only
// interprets BIOS calls on it and reads it back for front ends and tests.

#include "slotdisk/machine/machine.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace slotdisk {

struct CursorShape {
    std::uint8_t start = 6, end = 7;
    bool hidden() const { return (start & 0x20) != 0 || (start & 0x1F) > (end & 0x1F); }
};

class Video {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    explicit Video(Machine& machine);
    // Sets up the adapter at power-on (mode 3 or 7 as the machine has).
    void power_on();
    void int10(Regs& regs);

    bool mono_adapter() const { return machine_.config().mono; }
    std::uint8_t mode() const { return machine_.memory().read8(bda::video_mode); }
    bool text_mode() const { return mode() == 7 || mode() <= 3; }
    std::uint16_t segment() const { return mode() == 7 ? 0xB000 : 0xB800; }
    std::uint8_t active_page() const { return machine_.memory().read8(bda::active_page); }
    std::uint8_t border_colour() const { return border_; }

    // Reading the shown page.
    std::uint8_t char_at(int row, int col) const;
    std::uint8_t attr_at(int row, int col) const;
    // The shown page's cells, character and attribute each (a text mode).
    std::span<const std::uint8_t> cells() const {
        return machine_.memory().span(cell_address(active_page(), 0, 0), std::size_t(rows) * columns * 2);
    }
    int cursor_row() const;
    int cursor_col() const;
    CursorShape cursor_shape() const;
    // One row as UTF-8, trailing blanks kept (80 characters).
    std::string row_text(int row) const;
    // 25 lines of UTF-8, each ending in a newline, trailing blanks removed.
    std::string screen_text() const;
    // Changes whenever anything a front end draws has changed.
    std::uint64_t generation() const { return generation_; }

    // The teletype output used by INT 10h 0Eh, for native callers.
    void teletype(std::uint8_t ch, std::uint8_t page = 0);

private:
    std::uint32_t cell_address(std::uint8_t page, int row, int col) const;
    void set_mode(std::uint8_t mode);
    void scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right, std::uint8_t page);
    void set_cursor(std::uint8_t page, int row, int col);
    void changed();

    Machine& machine_;
    std::uint8_t border_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace slotdisk
