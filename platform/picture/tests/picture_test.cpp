/*
 * Checks pictures pixel by pixel against the font and against colours written out here, and the
 * PNG form by reading it back. Screens are built by hand with blank_screen and put, drawn by
 * render and looked at through cell_pixel. The PNG check goes through decode_png, a small reader
 * built on zlib that shares no code with encode_png's caller. The drawing tests need the font at
 * default_font_path, which vga_font loads and shares.
 */
#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/picture/picture.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

namespace slotdisk::picture {
namespace {

constexpr Rgb black{0, 0, 0}, grey{0xAA, 0xAA, 0xAA}, white{0xFF, 0xFF, 0xFF};
constexpr Rgb blue{0, 0, 0xAA}, yellow{0xFF, 0xFF, 0x55}, light_red{0xFF, 0x55, 0x55}, brown{0xAA, 0x55, 0};

const Font& vga_font() {
    // Loaded at the first call and kept for later ones. If load_font throws, the static stays
    // unset and the next call tries again.
    static const Font font = load_font();
    return font;
}

// x must be 0 to 7, as 8 would shift by a negative count; the caller tests x < 8 first.
bool glyph_bit(std::uint8_t ch, int x, int y) { return (vga_font().glyphs[ch][std::size_t(y)] >> (7 - x)) & 1; }

TextScreen blank_screen(bool mono) {
    TextScreen s;
    s.mono = mono;
    // A new TextScreen is all zero bytes, and attribute 0 is black on black, so the cells need
    // 0x07 before a character can show.
    for (std::size_t i = 0; i < s.cells.size(); i += 2) {
        s.cells[i] = 0x20;
        s.cells[i + 1] = 0x07;
    }
    return s;
}

void put(TextScreen& s, int row, int col, std::uint8_t ch, std::uint8_t attr) {
    const std::size_t at = std::size_t(row * Video::columns + col) * 2;
    s.cells[at] = ch;
    s.cells[at + 1] = attr;
}

// The colour of the pixel (x, y) of the cell at row, col.
Rgb cell_pixel(const Raster& r, int row, int col, int x, int y) {
    return r.at(col * cell_width + x, row * cell_height + y);
}

TEST(Font, VgaFontInPcOrder) {
    const Font& f = vga_font();
    for (const auto row : f.glyphs[0x20]) EXPECT_EQ(row, 0);
    for (const auto row : f.glyphs[0xDB]) EXPECT_EQ(row, 0xFF);  // full block
    EXPECT_EQ(f.glyphs['A'][5], 0xC6);                            // ##...##.
    EXPECT_EQ(f.glyphs[0xC4][7], 0xFF);                           // horizontal line
}

// A font whose glyphs stand in another order is put in PC order through its
// Unicode table: glyph g here shows PC byte 255 - g (and carries g in its first row).
TEST(Font, UnicodeTableOrdersTheGlyphs) {
    // A PSF version 1 header: two magic bytes, the flag for a Unicode table, then 16 bytes a
    // glyph.
    std::vector<std::uint8_t> psf = {0x36, 0x04, 0x02, 16};
    for (int g = 0; g < 256; ++g) {
        psf.push_back(std::uint8_t(g));
        psf.insert(psf.end(), 15, 0);
    }
    for (int g = 0; g < 256; ++g) {
        // Glyph 190 gets the character of byte 65, for example. Each entry is that character, then
        // FFFE, which opens a sequence of 41h and 301h, then FFFF, which ends the entry. If the
        // 41h inside counted as a character, each glyph would claim the place of A.
        const char32_t c = cp437_to_unicode(std::uint8_t(255 - g));
        // A combining sequence after the character must not count as one.
        for (const std::uint16_t u : {std::uint16_t(c), std::uint16_t(0xFFFE), std::uint16_t(0x0041),
                                      std::uint16_t(0x0301), std::uint16_t(0xFFFF)}) {
            psf.push_back(std::uint8_t(u));
            psf.push_back(std::uint8_t(u >> 8));
        }
    }
    const auto file = std::filesystem::path(testing::TempDir()) / "reversed.psf";
    // The unnamed stream is destroyed at the end of the statement, which writes the file out
    // before load_font opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(psf.data()), std::streamsize(psf.size()));
    const Font f = load_font(file);
    // 00h looks blank, as a space does.
    EXPECT_EQ(f.glyphs[0][0], 255 - 0x20);
    for (int b = 1; b < 256; ++b) EXPECT_EQ(f.glyphs[std::size_t(b)][0], 255 - b) << b;
}

TEST(Font, RefusesWhatIsNoFont) {
    const auto dir = std::filesystem::path(testing::TempDir());
    EXPECT_THROW(load_font(dir / "no-such-font.psf.gz"), std::runtime_error);
    std::ofstream(dir / "text.psf") << "not a font at all";
    EXPECT_THROW(load_font(dir / "text.psf"), std::runtime_error);
    // The glyphs cut short.
    std::ofstream(dir / "short.psf", std::ios::binary).write("\x36\x04\x00\x10\xFF\xFF", 6);
    // The header promises 256 glyphs of 16 bytes, 4,096 in all, and two bytes follow.
    EXPECT_THROW(load_font(dir / "short.psf"), std::runtime_error);
}

struct LookCase {
    bool mono;
    std::uint8_t attr;
    Rgb fg, bg;
    bool underline = false;
};

// Blinking (bit 7) is shown steady on both adapters, never as a bright background.
const LookCase look_cases[] = {
    {false, 0x07, grey, black},
    {false, 0x1E, yellow, blue},
    {false, 0x8C, light_red, black},
    {false, 0xF0, black, grey},
    {false, 0x76, brown, grey},
    {true, 0x07, grey, black},
    {true, 0x0F, white, black},
    {true, 0x70, black, grey},
    {true, 0xF0, black, grey},
    {true, 0x87, grey, black},
    {true, 0x01, grey, black, true},
    {true, 0x09, white, black, true},
    {true, 0x00, black, black},
    {true, 0x08, black, black},
};

TEST(Render, AttributesGiveTheAdaptersColours) {
    for (const LookCase& c : look_cases) {
        SCOPED_TRACE(testing::Message() << (c.mono ? "mono " : "colour ") << std::hex << int(c.attr));
        TextScreen s = blank_screen(c.mono);
        put(s, 3, 10, 'A', c.attr);
        const Raster r = render(s, vga_font());
        ASSERT_EQ(r.width, 720);
        ASSERT_EQ(r.height, 400);
        for (int y = 0; y < cell_height; ++y) {
            for (int x = 0; x < cell_width; ++x) {
                // A is outside C0h-DFh, so its ninth column is background except on the underline.
                // The ASSERT below ends the whole test at the first wrong pixel, which saves up to
                // 144 messages a cell.
                const bool set = (x < 8 && glyph_bit('A', x, y)) || (c.underline && y == cell_height - 1);
                ASSERT_EQ(cell_pixel(r, 3, 10, x, y), set ? c.fg : c.bg) << "x " << x << " y " << y;
            }
        }
        // The cells around it keep the plain look.
        EXPECT_EQ(cell_pixel(r, 3, 9, 4, 8), black);
        EXPECT_EQ(cell_pixel(r, 3, 11, 4, 8), black);
    }
}

// Line-drawing characters (C0h-DFh) run on into the ninth column; others leave it blank.
TEST(Render, NinthColumnJoinsLineDrawing) {
    TextScreen s = blank_screen(false);
    put(s, 0, 0, 0xC4, 0x07);  // ─
    put(s, 0, 1, 0xDB, 0x07);  // █
    put(s, 0, 2, 0xB3, 0x07);  // │ (outside the range)
    put(s, 0, 3, 0xFE, 0x07);  // ■
    const Raster r = render(s, vga_font());
    for (int y = 0; y < cell_height; ++y) {
        EXPECT_EQ(cell_pixel(r, 0, 0, 8, y), cell_pixel(r, 0, 0, 7, y)) << y;
        EXPECT_EQ(cell_pixel(r, 0, 1, 8, y), grey) << y;
        EXPECT_EQ(cell_pixel(r, 0, 2, 8, y), black) << y;
        EXPECT_EQ(cell_pixel(r, 0, 3, 8, y), black) << y;
    }
    // Row 7 is where C4h has its line. Without this check the loop would also pass if both columns
    // were blank.
    EXPECT_EQ(cell_pixel(r, 0, 0, 8, 7), grey);
}

TEST(Render, CursorInTheCellsForeground) {
    TextScreen s = blank_screen(false);
    // The last cell of the screen, holding a blank, so yellow can come from the cursor alone.
    put(s, 24, 79, 0x20, 0x1E);
    s.cursor_row = 24;
    s.cursor_col = 79;
    s.cursor = {6, 7};  // the colour adapter's underline cursor: its last quarter
    Raster r = render(s, vga_font());
    for (int y = 0; y < cell_height; ++y)
        EXPECT_EQ(cell_pixel(r, 24, 79, 3, y), y >= 12 ? yellow : blue) << y;

    s.cursor = {0x20, 7};  // hidden
    r = render(s, vga_font());
    EXPECT_EQ(cell_pixel(r, 24, 79, 3, 13), blue);

    s = blank_screen(true);
    s.cursor_row = 0;
    s.cursor_col = 0;
    s.cursor = {11, 12};  // the mono adapter's, in its 14-line cells
    r = render(s, vga_font());
    for (int y = 0; y < cell_height; ++y)
        EXPECT_EQ(cell_pixel(r, 0, 0, 0, y), y == 13 || y == 14 ? grey : black) << y;
}

std::uint32_t get32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Reads back what encode_png writes: chunks with good CRCs, IHDR first and
// IEND last, the rows inflated.
Raster decode_png(const std::vector<std::uint8_t>& png) {
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // EXPECT is used throughout, since ASSERT needs a function returning void. A bad signature
    // therefore records a failure and the walk goes on.
    EXPECT_TRUE(png.size() > 8 && std::equal(signature, signature + 8, png.begin()));
    Raster r;
    std::vector<std::uint8_t> packed;
    std::vector<std::string> types;
    for (std::size_t at = 8; at < png.size();) {
        const std::uint32_t length = get32(png, at);
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        const std::uint8_t* data = png.data() + at + 8;
        // The CRC covers type and data but not the length, hence length + 4 bytes from at + 4.
        EXPECT_EQ(get32(png, at + 8 + length), crc32(0, png.data() + at + 4, uInt(length + 4))) << type;
        types.push_back(type);
        if (type == "IHDR") {
            r.width = int(get32(png, at + 8));
            r.height = int(get32(png, at + 12));
            // Eight bits a sample, colour type 2 (RGB), then the standard compression and filter
            // methods and no interlacing.
            EXPECT_EQ(std::vector<std::uint8_t>(data + 8, data + 13), (std::vector<std::uint8_t>{8, 2, 0, 0, 0}));
        } else if (type == "IDAT") {
            packed.insert(packed.end(), data, data + length);
        }
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    const std::size_t stride = std::size_t(r.width) * 3;
    // Each PNG row has a filter byte in front: 400 rows of 1 + 2160 bytes make 864,400 for a full
    // screen.
    std::vector<std::uint8_t> rows((stride + 1) * std::size_t(r.height));
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    EXPECT_EQ(size, rows.size());
    for (int y = 0; y < r.height; ++y) {
        const auto row = rows.begin() + std::ptrdiff_t(std::size_t(y) * (stride + 1));
        // Filter 0 means the row is stored as it is, so it can be copied without undoing a filter.
        EXPECT_EQ(*row, 0);
        r.rgb.insert(r.rgb.end(), row + 1, row + 1 + std::ptrdiff_t(stride));
    }
    return r;
}

TEST(Png, DecodesToTheRaster) {
    TextScreen s = blank_screen(false);
    const std::string_view text = "Slotdisk \xC9\xCD\xBB \x01";
    // The attribute grows with i, from 0x10 to 0x1D over the 14 characters, so the picture holds
    // many colours.
    for (std::size_t i = 0; i < text.size(); ++i) put(s, 12, 30 + int(i), std::uint8_t(text[i]), std::uint8_t(0x10 + i));
    const Raster r = render(s, vga_font());
    const Raster back = decode_png(encode_png(r));
    EXPECT_EQ(back.width, 720);
    EXPECT_EQ(back.height, 400);
    EXPECT_TRUE(back.rgb == r.rgb);
}

TEST(Png, PictureNames) {
    EXPECT_TRUE(is_picture_name("menu.png"));
    EXPECT_TRUE(is_picture_name("dir/MENU.PNG"));
    EXPECT_FALSE(is_picture_name("menu.txt"));
    EXPECT_FALSE(is_picture_name("png"));
    EXPECT_FALSE(is_picture_name("menu.png.txt"));
    EXPECT_TRUE(is_cells_name("dir/MENU.CELLS"));
    EXPECT_FALSE(is_cells_name("menu.cells.txt"));
}

// What the adapter holds, the bytes a picture cannot show included (the
// foreground of a blank, the blink bit), then the cursor.
TEST(Cells, TextMemoryThenTheCursor) {
    TextScreen s = blank_screen(false);
    put(s, 0, 0, 'A', 0x1E);
    // Lands at (24 * 80 + 79) * 2 = 3998, the last pair of the cells.
    put(s, 24, 79, ' ', 0xF4);
    s.cursor_row = 24;
    s.cursor_col = 79;
    s.cursor = {6, 7};
    const std::vector<std::uint8_t> bytes = cell_bytes(s);
    ASSERT_EQ(bytes.size(), 4004u);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], 0x1E);
    EXPECT_EQ(bytes[3998], ' ');
    EXPECT_EQ(bytes[3999], 0xF4);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.end() - 4, bytes.end())), (std::vector<std::uint8_t>{24, 79, 6, 7}));
}

}  // namespace
}  // namespace slotdisk::picture
