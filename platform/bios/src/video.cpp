/*
 * Emulates the display side of a PC BIOS: INT 10h requests enter through int10, which reads and
 * changes the caller's registers in place. Mode, cursors, active page and cursor shape live in the
 * BIOS data area of emulated memory, and characters and pixels in the video segment, so programs
 * that touch memory directly share the same state. A mode must be set, as power_on does, before
 * the other services have sound values to work from. Code that alters what is displayed ends in
 * changed, which tells the front end.
 */
#include "slotdisk/bios/video.hpp"

#include "slotdisk/bios/cp437.hpp"

#include <algorithm>

namespace slotdisk {

Video::Video(Machine& machine) : machine_(machine) {}

void Video::power_on() {
    border_ = 0;
    set_mode(mono_adapter() ? 7 : 3);
}

void Video::changed() {
    // The count goes up before the callback, so a front end that looks at it there already finds
    // the new value.
    ++generation_;
    machine_.frontend().screen_changed(machine_);
}

// A cell is two bytes, character then attribute, and a page starts every 1000h bytes. Page 1, row
// 1, column 0 is thus 1000h + columns * 2 bytes into the segment. Mode 7 has a single page, so the
// page number is ignored there.
std::uint32_t Video::cell_address(std::uint8_t page, int row, int col) const {
    const std::uint32_t page_base = mode() == 7 ? 0 : std::uint32_t(page & 3) * 0x1000;
    return std::uint32_t(segment()) * 16 + page_base + std::uint32_t((row * columns + col) * 2);
}

std::uint8_t Video::char_at(int row, int col) const {
    return machine_.memory().read8(cell_address(active_page(), row, col));
}

std::uint8_t Video::attr_at(int row, int col) const {
    return machine_.memory().read8(cell_address(active_page(), row, col) + 1);
}

int Video::cursor_row() const { return machine_.memory().read8(bda::cursor_positions + active_page() * 2u + 1); }
int Video::cursor_col() const { return machine_.memory().read8(bda::cursor_positions + active_page() * 2u); }

CursorShape Video::cursor_shape() const {
    return {machine_.memory().read8(bda::cursor_shape + 1), machine_.memory().read8(bda::cursor_shape)};
}

std::string Video::row_text(int row) const {
    std::uint8_t line[columns];
    // Graphics memory holds pixels, not character codes, so a graphics screen reads as blank rows.
    for (int c = 0; c < columns; ++c) line[c] = text_mode() ? char_at(row, c) : 0x20;
    return cp437_to_utf8(line);
}

std::string Video::screen_text() const {
    std::string out;
    for (int r = 0; r < rows; ++r) {
        std::string line = row_text(r);
        // 00h and FFh show as blanks; both trim like spaces.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // The no-break space takes two bytes in UTF-8, so both go at once. Spaces in front of it
        // are then trimmed too: "A", space, FFh, space ends as "A".
        while (line.size() >= 2 && line.ends_with("\xC2\xA0")) {
            line.resize(line.size() - 2);
            while (!line.empty() && line.back() == ' ') line.pop_back();
        }
        out += line;
        out += '\n';
    }
    return out;
}

void Video::set_mode(std::uint8_t requested) {
    // Bit 7 asks to keep the screen contents: 83h sets mode 3 without clearing.
    const bool keep_memory = requested & 0x80;
    const std::uint8_t m = requested & 0x7F;
    // A mono adapter knows only mode 7; a colour adapter everything but 7.
    const bool supported = mono_adapter() ? m == 7 : (m <= 6);
    // Leaving before the first write keeps the old mode and screen fully intact.
    if (!supported) return;
    Memory& mem = machine_.memory();
    mem.write8(bda::video_mode, m);
    const bool text = m == 7 || m <= 3;
    const std::uint16_t cols = (m == 0 || m == 1 || m == 4 || m == 5) ? 40 : 80;
    mem.write16(bda::video_columns, cols);
    mem.write16(bda::video_page_size, text ? 0x1000 : 0x4000);
    mem.write8(bda::active_page, 0);
    mem.write16(bda::crtc_port, m == 7 ? 0x3B4 : 0x3D4);
    mem.write8(bda::video_rows_minus_one, rows - 1);
    for (unsigned p = 0; p < 8; ++p) mem.write16(bda::cursor_positions + p * 2, 0);
    mem.write8(bda::cursor_shape + 1, m == 7 ? 11 : 6);
    mem.write8(bda::cursor_shape, m == 7 ? 12 : 7);
    std::uint16_t eq = mem.read16(bda::equipment_word);
    // Bits 4 and 5 tell programs the initial display type: 30h for mono, 20h for 80-column colour.
    // The other bits describe other hardware and must survive, so 0031h becomes 0021h in mode 3.
    mem.write16(bda::equipment_word, std::uint16_t((eq & ~0x30) | (m == 7 ? 0x30 : 0x20)));
    if (!keep_memory) {
        const std::uint32_t base = (m == 7 ? 0xB000u : 0xB800u) * 16;
        const std::uint32_t size = m == 7 ? 0x1000 : 0x4000;
        auto screen = mem.span(base, size);
        // In the colour text modes the 4000h bytes cover all four pages, so each starts with
        // blanks in grey on black (07h).
        if (text) {
            for (std::size_t i = 0; i < size; i += 2) {
                screen[i] = 0x20;
                screen[i + 1] = 0x07;
            }
        } else {
            std::fill(screen.begin(), screen.end(), std::uint8_t{0});
        }
    }
    changed();
}

void Video::set_cursor(std::uint8_t page, int row, int col) {
    Memory& mem = machine_.memory();
    const std::uint32_t at = bda::cursor_positions + (page & 7u) * 2;
    // An unmoved cursor is not reported, which spares the front end a redraw.
    if (mem.read8(at) == std::uint8_t(col) && mem.read8(at + 1) == std::uint8_t(row)) return;
    mem.write8(at, std::uint8_t(col));
    mem.write8(at + 1, std::uint8_t(row));
    changed();
}

void Video::scroll(bool up, int lines, std::uint8_t attr, int top, int left, int bottom, int right,
                   std::uint8_t page) {
    bottom = std::min(bottom, rows - 1);
    right = std::min(right, columns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // With lines equal to the height both copy loops run zero times and the whole window is
    // blanked.
    if (lines <= 0 || lines > height) lines = height;  // 0 clears the window
    Memory& mem = machine_.memory();
    auto copy_row = [&](int from, int to) {
        for (int c = left; c <= right; ++c) mem.write16(cell_address(page, to, c), mem.read16(cell_address(page, from, c)));
    };
    auto blank_row = [&](int r) {
        // The low byte goes to the lower address, so attribute 07h makes the word 0720h: space
        // first, then attribute.
        for (int c = left; c <= right; ++c) mem.write16(cell_address(page, r, c), std::uint16_t((attr << 8) | 0x20));
    };
    if (up) {
        // Going from the top down reads each row before it is overwritten. For rows 5 to 8 up by
        // 1: 6 to 5, 7 to 6, 8 to 7, then row 8 is blanked. Scrolling down needs the opposite
        // order.
        for (int r = top; r + lines <= bottom; ++r) copy_row(r + lines, r);
        for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r);
    } else {
        for (int r = bottom; r - lines >= top; --r) copy_row(r - lines, r);
        for (int r = top; r < top + lines; ++r) blank_row(r);
    }
    changed();
}

// Works out the new position in local variables and stores it once at the end. A printed character
// always moves the cursor or scrolls, so one of those two calls reports it.
void Video::teletype(std::uint8_t ch, std::uint8_t page) {
    Memory& mem = machine_.memory();
    if (mode() == 7) page = 0;
    int col = mem.read8(bda::cursor_positions + (page & 7u) * 2);
    int row = mem.read8(bda::cursor_positions + (page & 7u) * 2 + 1);
    switch (ch) {
    case 0x07:
        machine_.frontend().bell(machine_);
        return;
    case 0x08:
        // Backspace moves left without erasing and stops at column 0.
        if (col > 0) --col;
        break;
    case 0x0D:
        col = 0;
        break;
    case 0x0A:
        ++row;
        break;
    default:
        // The attribute byte is left alone, so text takes the colours already in the cell.
        if (text_mode()) mem.write8(cell_address(page, row, col), ch);
        ++col;
        break;
    }
    if (col >= columns) {
        col = 0;
        ++row;
    }
    if (row >= rows) {
        // The new line takes the attribute of the character at the cursor.
        const std::uint8_t attr = text_mode() ? mem.read8(cell_address(page, rows - 1, col) + 1) : 0;
        scroll(true, 1, attr, 0, 0, rows - 1, columns - 1, page);
        row = rows - 1;
    }
    set_cursor(page, row, col);
}

void Video::int10(Regs& r) {
    Memory& mem = machine_.memory();
    switch (r.ah()) {
    case 0x00:
        set_mode(r.al());
        break;
    case 0x01:
        // A program that sets the same shape again and again (a menu's clock)
        // gives the front end nothing to draw.
        if (mem.read8(bda::cursor_shape + 1) == r.ch() && mem.read8(bda::cursor_shape) == r.cl()) break;
        mem.write8(bda::cursor_shape + 1, r.ch());
        mem.write8(bda::cursor_shape, r.cl());
        changed();
        break;
    case 0x02:
        set_cursor(r.bh(), std::min<int>(r.dh(), 255), r.dl());
        break;
    case 0x03: {
        const unsigned page = r.bh() & 7u;
        r.set_dl(mem.read8(bda::cursor_positions + page * 2));
        r.set_dh(mem.read8(bda::cursor_positions + page * 2 + 1));
        r.set_ch(mem.read8(bda::cursor_shape + 1));
        r.set_cl(mem.read8(bda::cursor_shape));
        break;
    }
    case 0x05:
        if (mode() != 7 && text_mode()) {
            // Masking wraps the number into the four colour pages: 5 selects page 1.
            mem.write8(bda::active_page, r.al() & 3);
            changed();
        }
        break;
    case 0x06:
    case 0x07:
        if (text_mode())
            scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl(), active_page());
        break;
    case 0x08: {
        const unsigned page = mode() == 7 ? 0 : r.bh() & 3u;
        const int col = mem.read8(bda::cursor_positions + page * 2);
        const int row = mem.read8(bda::cursor_positions + page * 2 + 1);
        // set_cursor stores positions beyond the screen too, so they are tested here; such a
        // cursor yields AX = 0.
        if (text_mode() && row < rows && col < columns) {
            r.set_al(mem.read8(cell_address(std::uint8_t(page), row, col)));
            r.set_ah(mem.read8(cell_address(std::uint8_t(page), row, col) + 1));
        } else {
            r.ax = 0;
        }
        break;
    }
    case 0x09:
    case 0x0A: {
        if (!text_mode()) break;
        const std::uint8_t page = mode() == 7 ? 0 : r.bh() & 3;
        const int col = mem.read8(bda::cursor_positions + page * 2u);
        const int row = mem.read8(bda::cursor_positions + page * 2u + 1);
        // Repeats run on across rows but stop at the end of the page.
        bool differs = false;
        for (int i = 0, pos = row * columns + col; i < r.cx && pos < rows * columns; ++i, ++pos) {
            const std::uint32_t at = cell_address(page, pos / columns, pos % columns);
            // The comparison must come before the writes. Service 0Ah leaves attributes alone, so
            // BL counts for 09h only.
            differs = differs || mem.read8(at) != r.al() || (r.ah() == 0x09 && mem.read8(at + 1) != r.bl());
            mem.write8(at, r.al());
            if (r.ah() == 0x09) mem.write8(at + 1, r.bl());
        }
        if (differs) changed();
        break;
    }
    case 0x0B:
        if (r.bh() == 0) {
            border_ = r.bl() & 0x1F;
            changed();
        }
        break;
    case 0x0C:
    case 0x0D: {
        // CGA graphics: even scan lines from B800:0000, odd ones from B800:2000.
        const std::uint8_t m = mode();
        if (m < 4 || m > 6 || r.cx >= (m == 6 ? 640 : 320) || r.dx >= 200) break;
        const unsigned bits = m == 6 ? 1 : 2;
        const unsigned per_byte = 8 / bits;
        // In mode 4, x = 5 and y = 3 give B8000h + 2000h + 80 + 1 = BA051h. The leftmost pixel
        // sits in the highest bits, so shift is 8 - 2 * 2 = 4 and mask is 30h.
        const std::uint32_t at = 0xB8000u + (r.dx & 1u) * 0x2000u + (r.dx >> 1) * 80u + r.cx / per_byte;
        const unsigned shift = 8 - bits * (r.cx % per_byte + 1);
        const std::uint8_t mask = std::uint8_t(((1u << bits) - 1) << shift);
        const std::uint8_t old_byte = mem.read8(at);
        if (r.ah() == 0x0D) {
            r.set_al(std::uint8_t((old_byte & mask) >> shift));
            break;
        }
        const std::uint8_t pixel = std::uint8_t(((r.al() & ((1u << bits) - 1)) << shift) & mask);
        // Bit 7 of AL combines by XOR, so drawing the same pixel twice restores the old one;
        // otherwise the pixel's bits are replaced and its neighbours kept.
        mem.write8(at, (r.al() & 0x80) ? std::uint8_t(old_byte ^ pixel) : std::uint8_t((old_byte & ~mask) | pixel));
        changed();
        break;
    }
    case 0x0E:
        teletype(r.al(), r.bh());
        break;
    case 0x0F:
        r.set_al(mode());
        r.set_ah(std::uint8_t(mem.read16(bda::video_columns)));
        r.set_bh(active_page());
        break;
    default:
        break;  // services this adapter lacks leave the registers as they were
    }
}

}  // namespace slotdisk
