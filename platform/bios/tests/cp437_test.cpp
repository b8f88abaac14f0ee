/*
 * Checks the conversion between code page 437 and UTF-8 in both directions, and the lookup of BIOS
 * key words by key name or by character. A key word has the scan code in its high byte and the
 * character in its low byte: ENTER is 1C0Dh, scan code 1Ch and character 0Dh.
 */
#include "slotdisk/bios/cp437.hpp"
#include "slotdisk/bios/keys.hpp"

#include <gtest/gtest.h>

namespace slotdisk {
namespace {

TEST(Cp437, RoundTripsEveryVisibleByte) {
    // Byte 0 is left out because it is shown as a space and so cannot come back as itself.
    for (int b = 1; b < 256; ++b) {
        const auto back = utf8_to_cp437(cp437_to_utf8(std::uint8_t(b)));
        ASSERT_TRUE(back) << b;
        // Control bytes 01-1F and 7F show glyphs; the glyphs come back as the byte.
        EXPECT_EQ(std::uint8_t((*back)[0]), b) << b;
    }
}

TEST(Cp437, KnownCharacters) {
    struct Case {
        std::uint8_t byte;
        const char* utf8;
    };
    for (const Case& c : {Case{0xDE, "▐"}, Case{0xDD, "▌"}, Case{0x9C, "£"}, Case{0xC9, "╔"}, Case{0xB0, "░"},
                          Case{0xFF, "\u00A0"}, Case{0x00, " "}})
        EXPECT_EQ(cp437_to_utf8(c.byte), c.utf8) << int(c.byte);
    EXPECT_FALSE(utf8_to_cp437("€"));
    EXPECT_FALSE(utf8_to_cp437("\xC3"));  // cut short
    // Plain control characters in the text pass through as their own byte.
    EXPECT_EQ(*utf8_to_cp437("A\r"), "A\r");
}

TEST(Keys, KeyMap) {
    struct Case {
        const char* name;
        std::uint16_t word;
    };
    const Case cases[] = {{"ENTER", 0x1C0D}, {"ESC", 0x011B},  {"TAB", 0x0F09},   {"SHIFT-TAB", 0x0F00},
                          {"BACKSPACE", 0x0E08}, {"SPACE", 0x3920}, {"UP", 0x4800}, {"DOWN", 0x5000},
                          {"LEFT", 0x4B00},  {"RIGHT", 0x4D00}, {"INS", 0x5200},  {"DEL", 0x5300},
                          {"HOME", 0x4700},  {"END", 0x4F00},   {"F1", 0x3B00},   {"F10", 0x4400}};
    for (const auto& c : cases) {
        const auto k = key_by_name(c.name);
        ASSERT_TRUE(k) << c.name;
        EXPECT_EQ(k->word(), c.word) << c.name;
    }
    // A name outside the map gives an empty result, not a default key.
    EXPECT_FALSE(key_by_name("F11"));
    // Shift changes only the low byte: both letters keep scan code 1Eh.
    EXPECT_EQ(key_for_char('a').word(), 0x1E61);
    EXPECT_EQ(key_for_char('A').word(), 0x1E41);
    EXPECT_EQ(key_for_char('1').word(), 0x0231);
    EXPECT_EQ(key_for_char(':').word(), 0x273A);
    EXPECT_EQ(key_for_char('\r').word(), 0x1C0D);
    EXPECT_EQ(key_for_char(0x03).word(), 0x2E03);  // CTRL-C
}

}  // namespace
}  // namespace slotdisk
