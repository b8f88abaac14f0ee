/*
 * Compiles two 512-byte boot sectors into the program from included byte lists and hands them out
 * by const reference. Between the two steps, static assertions compare fixed offsets with expected
 * text and values, so a byte list that breaks one of them stops the build. The arrays have static
 * storage, so the references stay valid for the whole run; a caller that wants to change a sector
 * needs its own copy.
 */
#include "slotdisk/install/boot_images.hpp"

#include <string_view>

namespace slotdisk::install {
namespace {

constexpr SectorImage master_boot = {
#include "master_boot.inc"
};

constexpr SectorImage placeholder_boot = {
#include "placeholder_boot.inc"
};

// The cast lets bytes of 80h and above compare equal where char is signed.
constexpr bool text_at(const SectorImage& image, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (image[offset + i] != std::uint8_t(text[i])) return false;
    return true;
}

// The range is half open: 1BEh to 1EEh covers 48 bytes, the first three 16-byte partition entries.
constexpr bool zero_from(const SectorImage& image, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
        if (image[i] != 0) return false;
    return true;
}

// The fields other programs and the installer rely on; the sources may move
// code about, never these.
static_assert(text_at(master_boot, 0x093, std::string_view("Hard disk boot error -- \0", 25)));
// The explicit length of 24 takes in the closing NUL, which a view made from the bare literal
// would leave out.
static_assert(text_at(master_boot, 0x0AC, std::string_view("invalid partition table\0", 24)));
static_assert(text_at(master_boot, 0x0C4, std::string_view("operating system boot block read failure\0", 41)));
static_assert(text_at(master_boot, 0x0ED, std::string_view("invalid operating system boot block\0", 36)));
static_assert(text_at(master_boot, 0x111, "\r\n\nPlease insert a bootable diskette into drive A:\r\n"));
static_assert(zero_from(master_boot, 0x1BE, 0x1EE));
static_assert(text_at(master_boot, 0x1EE, "\x80\x01\x01\x00\x01\x03\x51\x30\x11\x00\x00\x00\xF3\x50\x00\x00"));
static_assert(master_boot[0x1FE] == 0x55 && master_boot[0x1FF] == 0xAA);

// The short jump is two bytes long, so its displacement of 1Dh lands on 1Fh, just past the byte
// checked next.
static_assert(text_at(placeholder_boot, 0x00, "\xEB\x1D\x90IBM  2.0"));
static_assert(placeholder_boot[0x1E] == 0x80);
static_assert(text_at(placeholder_boot, 0x43, " ****"));
static_assert(placeholder_boot[0x1C9] == 0);
static_assert(placeholder_boot[0x1FE] == 0x55 && placeholder_boot[0x1FF] == 0xAA);

}  // namespace

const SectorImage& master_boot_image() { return master_boot; }

const SectorImage& placeholder_boot_image() { return placeholder_boot; }

}  // namespace slotdisk::install
