// Writes a line straight into text memory (B800h, or B000h in mode 7) and
// reads it back through INT 10h 08h at the cursor, as DOS programs that
// draw their own screens rely on the BIOS seeing what they wrote.
#include <dos16/dos.hpp>

#include <cstdint>
#include <string_view>

namespace {

void set_cursor(std::uint8_t page, std::uint16_t row_column) {
    dos16::Registers r;
    r.ax = 0x0200;
    r.bx = std::uint16_t(page << 8);
    r.dx = row_column;
    dos16::interrupt<0x10>(r);
}

}  // namespace

int main(int, char**) {
    dos16::Registers r;
    r.ax = 0x0F00;
    dos16::interrupt<0x10>(r);
    const std::uint8_t mode = r.al(), page = std::uint8_t(r.bx >> 8);
    const std::uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
    // Page 0 is the one shown; DOS leaves it active.
    if (page != 0) {
        dos16::print("active page is not 0\r\n");
        return 1;
    }

    constexpr std::string_view text = "Written to text memory";
    constexpr std::uint8_t row = 20, column = 30, attribute = 0x1E;
    for (std::size_t i = 0; i < text.size(); ++i)
        dos16::poke16(segment, std::uint16_t((row * 80 + column + i) * 2), std::uint16_t(attribute << 8 | std::uint8_t(text[i])));

    r = {};
    r.ax = 0x0300;
    dos16::interrupt<0x10>(r);
    const std::uint16_t cursor = r.dx;

    std::string_view verdict = "matches";
    dos16::print("BIOS reads back: ");
    for (std::size_t i = 0; i < text.size(); ++i) {
        set_cursor(0, std::uint16_t(row << 8 | (column + i)));
        r = {};
        r.ax = 0x0800;
        dos16::interrupt<0x10>(r);
        const char got[] = {char(r.al())};
        dos16::print({got, 1});
        if (r.al() != std::uint8_t(text[i]) || r.ah() != attribute) verdict = "differs";
    }
    set_cursor(0, cursor);
    dos16::print("\r\nattributes and characters ");
    dos16::print(verdict);
    dos16::print("\r\nfirst cell by far read: ");
    dos16::print_hex(dos16::peek16(segment, (row * 80 + column) * 2), 4);
    dos16::print("\r\n");
    return verdict == "matches" ? 0 : 3;
}
