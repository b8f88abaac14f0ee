/*
 * Fetches both boot sectors through their public functions and compares them with contents spelled
 * out again here. Small helpers cut byte ranges and little-endian words out of an image, and the
 * tests walk tables of offsets and expected values with them. The placeholder's message is rebuilt
 * line by line, so its length and its place in the sector are tested as well as its text.
 */
#include "slotdisk/install/boot_images.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::install {
namespace {

// The length comes from the view, so a NUL inside the view is copied like any other byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Nothing checks the range here: offset + n must not exceed 512.
std::vector<std::uint8_t> at(const SectorImage& image, std::size_t offset, std::size_t n) {
    return {image.begin() + std::ptrdiff_t(offset), image.begin() + std::ptrdiff_t(offset + n)};
}

// The low byte comes first: 55h, AAh at 1FEh reads as AA55h.
std::uint16_t word_at(const SectorImage& image, std::size_t offset) {
    return std::uint16_t(image[offset] | image[offset + 1] << 8);
}

struct Field {
    std::size_t offset;
    std::vector<std::uint8_t> value;
};

TEST(MasterBootImage, FixedFields) {
    const SectorImage& mbr = master_boot_image();
    using namespace std::string_view_literals;
    // The sv suffix keeps the written \0 in the view, so the terminator of each message is
    // compared too.
    const Field fields[] = {
        {0x093, bytes("Hard disk boot error -- \0"sv)},
        {0x0AC, bytes("invalid partition table\0"sv)},
        {0x0C4, bytes("operating system boot block read failure\0"sv)},
        {0x0ED, bytes("invalid operating system boot block\0"sv)},
        {0x111, bytes("\r\n\nPlease insert a bootable diskette into drive A:\r\n"
                      "and press CTRL-ALT-DEL to boot the floppy system...\0"sv)},
        {0x1BE, std::vector<std::uint8_t>(48, 0)},
        {0x1EE, {0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x51, 0x30, 0x11, 0x00, 0x00, 0x00, 0xF3, 0x50, 0x00, 0x00}},
        {0x1FE, {0x55, 0xAA}},
    };
    for (const Field& f : fields) EXPECT_EQ(at(mbr, f.offset, f.value.size()), f.value) << std::hex << f.offset;
    EXPECT_EQ(0x111 + 104, 0x179);  // the last message fills its place to the byte
}

TEST(PlaceholderBootImage, JumpNameAndParameterBlock) {
    const SectorImage& boot = placeholder_boot_image();
    EXPECT_EQ(at(boot, 0, 11), bytes("\xEB\x1D\x90IBM  2.0"));
    struct Value {
        std::size_t offset, size;
        unsigned value;
    };
    // The values agree with the master boot image's partition entry: it starts at sector 17 (11h)
    // and has 20723 (50F3h) sectors. Together they make 20740, which is 305 cylinders of 4 heads
    // by 17 sectors.
    const Value block[] = {
        {0x0B, 2, 512}, {0x0D, 1, 8},    {0x0E, 2, 1}, {0x10, 1, 2},   {0x11, 2, 512}, {0x13, 2, 20723},
        {0x15, 1, 0xF8}, {0x16, 2, 8},   {0x18, 2, 17}, {0x1A, 2, 4},  {0x1C, 2, 17},  {0x1E, 1, 0x80},
    };
    for (const Value& v : block)
        EXPECT_EQ(v.size == 1 ? boot[v.offset] : word_at(boot, v.offset), v.value) << std::hex << v.offset;
    EXPECT_EQ(word_at(boot, 0x1FE), 0xAA55);
}

TEST(PlaceholderBootImage, FiveLinesOfSeventySixCharacters) {
    const SectorImage& boot = placeholder_boot_image();
    const std::string stars = " " + std::string(75, '*');
    const std::string lines[] = {
        stars,
        " * The Slotdisk in your system has not been installed.  Please place a DOS *",
        " * diskette into drive A:, type <ctrl>-<alt>-<del> to boot the DOS system, *",
        " * and follow the instructions in your Slotdisk installation guide.        *",
        stars,
    };
    std::string message;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 76u) << line;
        message += line + "\r\n";
    }
    message += '\0';
    EXPECT_EQ(at(boot, 0x43, message.size()), bytes(message));
    // Five lines of 78 bytes with CR and LF, plus the NUL, are 391 bytes; from 43h they end just
    // before 1CAh.
    EXPECT_EQ(0x43 + message.size(), 0x1CAu);
}

}  // namespace
}  // namespace slotdisk::install
