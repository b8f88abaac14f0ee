/*
 * Drives the video BIOS through INT 10h as a program would, then checks the screen through the
 * PC's video object, video memory or the registers that come back. The fixture powers the machine
 * on first, so the vectors are in place and the screen starts in text mode.
 */
#include "pc_fixture.hpp"

#include <gtest/gtest.h>

namespace slotdisk {
namespace {

using test::PcFixture;

// Service 0Eh, one interrupt per character. Going through the vector matters: a test that replaces
// vector 10h catches this output too.
void tty(Machine& m, std::string_view text) {
    for (char c : text) {
        Regs r;
        r.ax = std::uint16_t(0x0E00 | std::uint8_t(c));
        m.interrupt(0x10, r);
    }
}

struct VideoTest : ::testing::Test, PcFixture {
    VideoTest() { pc.machine().power_on(); }
    Machine& m() { return pc.machine(); }
};

TEST_F(VideoTest, TeletypeHandlesControlCharactersAndWraps) {
    // Backspace only moves the cursor, so X lands on the C.
    tty(m(), "ABC\bX\r\nnext");
    EXPECT_EQ(pc.video().row_text(0).substr(0, 3), "ABX");
    EXPECT_EQ(pc.video().row_text(1).substr(0, 4), "next");
    EXPECT_EQ(pc.video().cursor_row(), 1);
    EXPECT_EQ(pc.video().cursor_col(), 4);
    tty(m(), "\a");
    EXPECT_EQ(frontend.bells, 1);
    EXPECT_EQ(pc.video().cursor_col(), 4);
    // The 81st character of a line goes to the next line.
    tty(m(), "\r" + std::string(80, '=') + "+");
    // The carriage return went to the start of row 1, the 80 signs filled that row over "next",
    // and the plus sign wrapped to row 2.
    EXPECT_EQ(pc.video().row_text(2).substr(0, 1), "+");
}

TEST_F(VideoTest, TeletypeScrollsAtTheBottomRow) {
    // The cursor would end on row 30, but the last row is 24, so the screen scrolls 30 - 24 = 6
    // times.
    for (int i = 0; i < 30; ++i) tty(m(), "line " + std::to_string(i) + "\r\n");
    // 30 lines and the empty one under them: lines 0..5 have gone.
    EXPECT_EQ(pc.video().row_text(0).substr(0, 6), "line 6");
    EXPECT_EQ(pc.video().row_text(23).substr(0, 7), "line 29");
    EXPECT_EQ(pc.video().cursor_row(), 24);
    EXPECT_EQ(pc.video().attr_at(24, 0), 0x07);
}

TEST_F(VideoTest, CursorPositionShapeAndMode) {
    Regs r;
    r.ax = 0x0200;
    r.dx = 0x0C28;  // row 12, column 40
    m().interrupt(0x10, r);
    r.ax = 0x0100;
    r.cx = 0x2000;  // hidden
    m().interrupt(0x10, r);
    // Cleared so that the position and shape read back cannot be left over from the calls that set
    // them.
    r = {};
    r.ax = 0x0300;
    m().interrupt(0x10, r);
    EXPECT_EQ(r.dx, 0x0C28);
    EXPECT_EQ(r.cx, 0x2000);
    EXPECT_TRUE(pc.video().cursor_shape().hidden());
    r.ax = 0x0F00;
    m().interrupt(0x10, r);
    EXPECT_EQ(r.al(), 3);
    EXPECT_EQ(r.ah(), 80);
    EXPECT_EQ(m().memory().read8(bda::video_mode), 3);
}

TEST_F(VideoTest, WriteCharacterAndAttributeRepeatsWithoutMovingTheCursor) {
    Regs r;
    r.ax = 0x0200;
    r.dx = 0x0304;
    m().interrupt(0x10, r);
    r.ax = 0x09DB;  // full block
    r.bx = 0x001E;
    r.cx = 3;
    m().interrupt(0x10, r);
    // Nine bytes are three characters, as the block takes three bytes in UTF-8.
    EXPECT_EQ(pc.video().row_text(3).substr(4, 9), "███");
    EXPECT_EQ(pc.video().attr_at(3, 6), 0x1E);
    // Three cells from column 4 are columns 4 to 6; column 7 keeps the default attribute.
    EXPECT_EQ(pc.video().attr_at(3, 7), 0x07);
    EXPECT_EQ(pc.video().cursor_col(), 4);
    // Service 08h reads the cell under the cursor, which works only because the cursor has not
    // moved: attribute 1Eh in AH, character DBh in AL.
    r.ax = 0x0800;
    r.bx = 0;
    m().interrupt(0x10, r);
    EXPECT_EQ(r.ax, 0x1EDB);
}

TEST_F(VideoTest, ScrollWindowUpAndDown) {
    // Rows 0 to 4 now hold a to e; rows 0 and 4 lie outside the window and must survive both
    // scrolls.
    for (int i = 0; i < 5; ++i) tty(m(), std::string(1, char('a' + i)) + "\r\n");
    Regs r;
    r.ax = 0x0601;  // up one line in rows 1..3
    // BH is the attribute for the emptied line; CX is the top left corner (row 1, column 0) and DX
    // the bottom right (row 3, column 79).
    r.bx = 0x4F00;
    r.cx = 0x0100;
    r.dx = 0x034F;
    m().interrupt(0x10, r);
    EXPECT_EQ(pc.video().screen_text().substr(0, 8), "a\nc\nd\n\ne");
    EXPECT_EQ(pc.video().attr_at(3, 0), 0x4F);
    r.ax = 0x0700;  // AL = 0 clears the window
    m().interrupt(0x10, r);
    EXPECT_EQ(pc.video().screen_text().substr(0, 6), "a\n\n\n\ne");
}

TEST_F(VideoTest, RevectoredInt10SwallowsOutput) {
    int swallowed = 0;
    const FarPtr silent = m().add_native("silent video", [&](Regs&) { ++swallowed; });
    // The old vector has to be saved before it is replaced, as it is put back for the second text.
    const FarPtr bios = m().vector(0x10);
    m().set_vector(0x10, silent);
    tty(m(), "hidden");
    m().set_vector(0x10, bios);
    tty(m(), "shown");
    EXPECT_EQ(swallowed, 6);
    // The blank after "shown" proves that no sixth letter of "hidden" was left on the screen.
    EXPECT_EQ(pc.video().row_text(0).substr(0, 6), "shown ");
}

TEST(Video, MonoAdapterRefusesGraphicsAndUsesB000) {
    PcFixture mono{test::config_with(1, true)};
    mono.pc.machine().power_on();
    Machine& m = mono.pc.machine();
    Regs r;
    // The refused graphics mode must leave mode 7 in force, with text still going to B000:0000.
    r.ax = 0x0004;
    m.interrupt(0x10, r);
    r.ax = 0x0F00;
    m.interrupt(0x10, r);
    EXPECT_EQ(r.al(), 7);
    r.ax = 0x0E41;
    m.interrupt(0x10, r);
    EXPECT_EQ(m.memory().read8(0xB0000), 'A');
    r.ax = 0x0000;
    m.interrupt(0x11, r);
    // Bits 4 and 5 of the equipment word both set mean a monochrome adapter.
    EXPECT_EQ(r.ax & 0x30, 0x30);

    PcFixture colour;
    colour.pc.machine().power_on();
    r.ax = 0x0004;
    colour.pc.machine().interrupt(0x10, r);
    EXPECT_EQ(colour.pc.video().mode(), 4);
    // The opposite case: the colour adapter refuses mode 7 and stays in the mode it had.
    r.ax = 0x0007;
    colour.pc.machine().interrupt(0x10, r);
    EXPECT_EQ(colour.pc.video().mode(), 4);
}

// Mode 4 pixels: two bits each, even lines at B800:0000, odd at B800:2000.
TEST_F(VideoTest, GraphicsPixelsWriteAndRead) {
    Regs r;
    r.ax = 0x0004;
    m().interrupt(0x10, r);
    const struct { std::uint16_t x, y; std::uint32_t at; std::uint8_t byte; } cases[] = {
        {0, 0, 0xB8000, 0x80}, {1, 0, 0xB8000, 0xA0}, {0, 1, 0xBA000, 0x80}, {5, 3, 0xBA051, 0x20},
    };
    // The order counts: the second case expects A0h because the pixel from the first is still in
    // the byte (80h + 20h).
    for (const auto& c : cases) {
        r = {};
        r.ax = 0x0C02;
        r.cx = c.x;
        r.dx = c.y;
        m().interrupt(0x10, r);
        EXPECT_EQ(m().memory().read8(c.at), c.byte) << c.x << "," << c.y;
        r.ax = 0x0D00;
        m().interrupt(0x10, r);
        EXPECT_EQ(r.al(), 2);
    }
    r.ax = 0x0003;  // text mode again: no trace of the pixels
    m().interrupt(0x10, r);
    // A blank cell: space 20h in the low byte, attribute 07h in the high one.
    EXPECT_EQ(m().memory().read16(0xB8000), 0x0720);
}

TEST(Video, EquipmentWordCountsDisketteDrives) {
    for (int drives = 1; drives <= 4; ++drives) {
        PcFixture f{test::config_with(drives)};
        f.pc.machine().power_on();
        Regs r;
        f.pc.machine().interrupt(0x11, r);
        // Bits 6 and 7 hold the number of drives less one, so four drives read as 3; bit 0 says
        // that there are drives.
        EXPECT_EQ(((r.ax >> 6) & 3) + 1, drives);
        EXPECT_EQ(r.ax & 1, 1);
    }
}

}  // namespace
}  // namespace slotdisk
