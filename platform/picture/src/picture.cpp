/*
 * Turns the PC's text screen into a file. text_screen takes a copy of the cells and cursor from
 * Video; render paints that copy cell by cell, using look to turn an attribute byte into colours
 * and the font for the shape; write_screen picks picture, raw cells or text from the file name.
 * Nothing is kept between calls.
 */
#include "slotdisk/picture/picture.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace slotdisk::picture {
namespace {

// The colour adapter's sixteen colours (brown's green halved, as on a real one).
constexpr std::array<Rgb, 16> palette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};
constexpr Rgb black{0x00, 0x00, 0x00};
constexpr Rgb grey{0xAA, 0xAA, 0xAA};
constexpr Rgb white{0xFF, 0xFF, 0xFF};

// The mono adapter draws its underline on a cell's last line.
constexpr int underline_row = cell_height - 1;

struct Look {
    Rgb fg, bg;
    bool underline = false;
};

// Bit 7 is blinking on both adapters, shown steady here.
Look look(std::uint8_t attr, bool mono) {
    // 0x1E gives palette[14] on palette[1], yellow on blue. The mask 0x07 leaves out bit 7, so
    // 0xF0 has grey behind it, not white.
    if (!mono) return {palette[attr & 0x0F], palette[(attr >> 4) & 0x07]};
    const int fg = attr & 0x07, bg = (attr >> 4) & 0x07;
    // Must come before the next test: 0x70 also has foreground 0 and would otherwise come out
    // black on black.
    if (bg == 7 && fg == 0) return {black, grey};  // inverse
    if (fg == 0) return {black, black};             // not shown
    // The background bits have no say here, so 0x17 is plain grey on black. Foreground 1
    // underlines: 0x09 gives underlined white.
    return {(attr & 0x08) ? white : grey, black, fg == 1};
}

// The line-drawing characters reach into the ninth column so that lines join.
bool joins_right(std::uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

}  // namespace

TextScreen text_screen(const Video& video) {
    TextScreen s;
    s.mono = video.mode() == 7;
    if (!video.text_mode()) {
        // Just the characters are set. The attributes stay 0 and the cursor stays hidden, so the
        // picture is black.
        for (std::size_t i = 0; i < s.cells.size(); i += 2) s.cells[i] = 0x20;
        return s;
    }
    std::ranges::copy(video.cells(), s.cells.begin());
    s.cursor_row = video.cursor_row();
    s.cursor_col = video.cursor_col();
    s.cursor = video.cursor_shape();
    return s;
}

Raster render(const TextScreen& screen, const Font& font) {
    Raster r{.width = Video::columns * cell_width, .height = Video::rows * cell_height, .rgb = {}};
    r.rgb.resize(std::size_t(r.width) * std::size_t(r.height) * 3);
    const auto put = [&](int x, int y, Rgb c) {
        const std::size_t i = (std::size_t(y) * std::size_t(r.width) + std::size_t(x)) * 3;
        r.rgb[i] = c.r;
        r.rgb[i + 1] = c.g;
        r.rgb[i + 2] = c.b;
    };
    // The cursor's lines are counted in the adapter's own cell height.
    const int adapter_lines = screen.mono ? 14 : 8;
    const int cursor_start = screen.cursor.start & 0x1F, cursor_end = screen.cursor.end & 0x1F;
    for (int row = 0; row < Video::rows; ++row) {
        for (int col = 0; col < Video::columns; ++col) {
            const std::size_t at = std::size_t(row * Video::columns + col) * 2;
            const std::uint8_t ch = screen.cells[at];
            const Look l = look(screen.cells[at + 1], screen.mono);
            const bool cursor_here = !screen.cursor.hidden() && row == screen.cursor_row && col == screen.cursor_col;
            for (int y = 0; y < cell_height; ++y) {
                // Moves the eight font pixels to bits 8 to 1, leaving bit 0, the ninth column,
                // blank. For a joining character the next line copies the eighth pixel into it.
                std::uint16_t bits = std::uint16_t(font.glyphs[ch][std::size_t(y)] << 1);
                if (joins_right(ch)) bits |= (bits >> 1) & 1;
                if (l.underline && y == underline_row) bits = 0x1FF;
                const int line = y * adapter_lines / cell_height;
                if (cursor_here && line >= cursor_start && line <= cursor_end) bits = 0x1FF;
                for (int x = 0; x < cell_width; ++x)
                    put(col * cell_width + x, row * cell_height + y, (bits >> (cell_width - 1 - x)) & 1 ? l.fg : l.bg);
            }
        }
    }
    return r;
}

namespace {

bool has_extension(const std::filesystem::path& path, std::string_view wanted) {
    std::string ext = path.extension().string();
    // tolower is undefined for a negative char, hence the cast.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == wanted;
}

}  // namespace

bool is_picture_name(const std::filesystem::path& path) { return has_extension(path, ".png"); }
bool is_cells_name(const std::filesystem::path& path) { return has_extension(path, ".cells"); }

std::vector<std::uint8_t> cell_bytes(const TextScreen& screen) {
    std::vector<std::uint8_t> bytes(screen.cells.begin(), screen.cells.end());
    for (int v : {screen.cursor_row, screen.cursor_col}) bytes.push_back(std::uint8_t(v));
    // Copied unmasked, so the hidden mark 0x20 stays readable.
    bytes.push_back(screen.cursor.start);
    bytes.push_back(screen.cursor.end);
    return bytes;
}

void write_screen(const Video& video, const std::filesystem::path& path) {
    // Made before the file is opened, so that a missing font leaves no empty file.
    std::string bytes;
    if (is_picture_name(path)) {
        const std::vector<std::uint8_t> png = encode_png(render(text_screen(video), load_font()));
        bytes.assign(png.begin(), png.end());
    } else if (is_cells_name(path)) {
        const std::vector<std::uint8_t> cells = cell_bytes(text_screen(video));
        bytes.assign(cells.begin(), cells.end());
    } else {
        bytes = video.screen_text();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes what is still buffered, so a failed write as well as a failed open shows in
    // the test below.
    out.close();
    if (!out) throw std::runtime_error("cannot write the screen to " + path.string());
}

}  // namespace slotdisk::picture
