/*
 * Reads a PSF font into 256 glyphs indexed by PC character. The whole file is first read into
 * memory, unpacked if need be, then the header is checked, and only then are glyphs and table
 * addressed by offset. If there is a Unicode table, it decides which glyph stands for each PC
 * byte; otherwise the file's own order holds. Each problem found on the way is thrown as a
 * std::runtime_error that names the path.
 */
#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/picture/picture.hpp"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace slotdisk::picture {
namespace {

// PSF version 1: two magic bytes, a mode byte, the glyph height; the glyphs;
// then, when the mode says so, each glyph's Unicode characters.
constexpr std::uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr std::uint8_t mode_512 = 0x01;
// Either bit means that a table follows the glyphs.
constexpr std::uint8_t mode_has_table = 0x02 | 0x04;
constexpr std::uint16_t table_sequence = 0xFFFE;  // combining sequences follow, up to the end mark
constexpr std::uint16_t table_end = 0xFFFF;

std::vector<std::uint8_t> read_gzip_or_plain(const std::filesystem::path& path) {
    // gzopen also opens files that are not compressed, and gzread then hands over their bytes
    // unchanged. The unique_ptr closes the file on the throwing paths too.
    const std::unique_ptr<gzFile_s, decltype(&gzclose)> file(gzopen(path.c_str(), "rb"), &gzclose);
    if (!file)
        throw std::runtime_error("cannot read the font " + path.string() + " (Debian's console-data package has it)");
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[16384];
    for (;;) {
        const int n = gzread(file.get(), buffer, sizeof buffer);
        if (n < 0) throw std::runtime_error("cannot read the font " + path.string());
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
        // Counts unpacked bytes, so a small compressed file cannot grow without limit in memory.
        // Checked after each block, so data passes 1 MiB by one buffer at most.
        if (data.size() > (1u << 20)) throw std::runtime_error(path.string() + " is too large for a font");
    }
    return data;
}

}  // namespace

Font load_font(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> data = read_gzip_or_plain(path);
    const auto bad = [&](const std::string& why) { return std::runtime_error(path.string() + ": " + why); };
    // The size comes first: the four header bytes may be read only once it holds.
    if (data.size() < 4 || data[0] != psf1_magic[0] || data[1] != psf1_magic[1]) throw bad("not a PSF font");
    const std::uint8_t mode = data[2];
    const std::size_t height = data[3];
    const std::size_t count = (mode & mode_512) ? 512 : 256;
    if (height != 16) throw bad("not a font of 8x16 glyphs");
    // 256 glyphs end at 4 + 256 * 16 = 4100, 512 glyphs at 8196. The table, if any, starts there.
    const std::size_t glyphs_end = 4 + count * height;
    if (data.size() < glyphs_end) throw bad("the font is cut short");

    // Does no range check: index must be below count, which the size check above has shown to be
    // present.
    const auto glyph = [&](std::size_t index) {
        std::array<std::uint8_t, 16> rows{};
        std::copy_n(data.begin() + std::ptrdiff_t(4 + index * height), height, rows.begin());
        return rows;
    };
    // Without a table the glyphs stand in PC order.
    std::vector<std::size_t> for_byte(256);
    for (std::size_t b = 0; b < 256; ++b) for_byte[b] = b;

    if (mode & mode_has_table) {
        std::vector<std::vector<char32_t>> shows(count);
        std::size_t at = glyphs_end;
        for (std::size_t g = 0; g < count; ++g) {
            // Starts anew for each glyph. Once a sequence mark is met, everything up to the end
            // mark is skipped, because those characters show the glyph only in combination.
            bool sequence = false;
            for (;;) {
                if (at + 2 > data.size()) throw bad("the font's Unicode table is cut short");
                // Table entries are stored low byte first.
                const std::uint16_t u = std::uint16_t(data[at] | data[at + 1] << 8);
                at += 2;
                if (u == table_end) break;
                if (u == table_sequence) sequence = true;
                if (!sequence) shows[g].push_back(u);
            }
        }
        const auto shows_char = [&](std::size_t g, char32_t c) { return std::ranges::find(shows[g], c) != shows[g].end(); };
        for (std::size_t b = 0; b < 256; ++b) {
            const char32_t c = cp437_to_unicode(std::uint8_t(b));
            // A glyph already in its PC place stays there, even if an earlier one shows the same
            // character. Otherwise the first match wins, and a character that no glyph shows keeps
            // the glyph at its own index.
            if (shows_char(b, c)) continue;
            for (std::size_t g = 0; g < count; ++g) {
                if (shows_char(g, c)) {
                    for_byte[b] = g;
                    break;
                }
            }
        }
    }
    Font font;
    for (std::size_t b = 0; b < 256; ++b) font.glyphs[b] = glyph(for_byte[b]);
    return font;
}

}  // namespace slotdisk::picture
