#pragma once
// Pictures of the PC's text screen: text memory drawn as a VGA shows it, with
// the PC's own 8x16 font, written as PNG.

#include "slotdisk/bios/video.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace slotdisk::picture {

// The VGA's 8x16 font in PC character order, as Debian's console-data
// package installs it.
constexpr std::string_view default_font_path = "/usr/share/consolefonts/default8x16.psf.gz";

// glyphs[byte][row], bit 7 the leftmost pixel.
struct Font {
    std::array<std::array<std::uint8_t, 16>, 256> glyphs{};
};
// Reads an 8x16 PSF (version 1) font, gzip-compressed or plain. A font with
// a Unicode table is put in PC order through it. Throws std::runtime_error.
Font load_font(const std::filesystem::path& path = default_font_path);

// What a picture shows: the 80x25 cells (character, attribute) of the shown
// page and the cursor.
struct TextScreen {
    std::array<std::uint8_t, 2 * Video::columns * Video::rows> cells{};
    bool mono = false;  // mode 7: grey on black
    int cursor_row = 0, cursor_col = 0;
    CursorShape cursor{0x20, 0};  // hidden
};
// The screen as it stands (blank outside the text modes).
TextScreen text_screen(const Video& video);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Cells of 9x16 pixels, as a VGA draws its 80x25 text modes: 720x400.
constexpr int cell_width = 9;
constexpr int cell_height = 16;

struct Raster {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // rows top down, 3 bytes a pixel
    Rgb at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Raster render(const TextScreen& screen, const Font& font);
// An 8-bit RGB PNG of the raster.
std::vector<std::uint8_t> encode_png(const Raster& raster);

// A name ending in .png (any case) asks for a picture.
bool is_picture_name(const std::filesystem::path& path);
// A name ending in .cells (any case) asks for text memory as it stands.
bool is_cells_name(const std::filesystem::path& path);
// The screen's cells: for each cell row by row its character and its
// attribute byte (4,000 bytes), then the cursor's row and column and the
// first and last lines of its shape (0x20 first: hidden).
std::vector<std::uint8_t> cell_bytes(const TextScreen& screen);
// Writes the screen to `path`: a PNG picture when is_picture_name(path),
// the cell bytes when is_cells_name(path), otherwise 25 lines of UTF-8
// text. Throws std::runtime_error.
void write_screen(const Video& video, const std::filesystem::path& path);

}  // namespace slotdisk::picture
