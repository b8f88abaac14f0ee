// The menu shell on a PC of its own: what the screen and the adapter show
// that a script cannot see (video mode, cursor shape), and damaged menu data.
#include "menu_machine.hpp"

#include "slotdisk/kit/kit.hpp"

#include <gtest/gtest.h>

namespace slotdisk::sdm {
namespace {

using test::MenuMachine;

// The display test leaves a text mode of the adapter, and the cursor the
// Exit to DOS question shows has the adapter's scan lines.
TEST(MenuShell, DisplayTestAndCursorLines) {
    for (const bool mono : {false, true}) {
        MenuMachine machine(kit::delivered_menu_data(), mono);
        machine.press("F7");
        machine.type("n");
        std::vector<CursorShape> shapes;
        std::vector<int> modes;
        machine.on_key_wanted = [&] {
            shapes.push_back(machine.pc.video().cursor_shape());
            modes.push_back(machine.pc.video().mode());
        };
        EXPECT_EQ(machine.run(), -1);
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_EQ(modes[0], mono ? 7 : 3);
        // The menu hides the cursor; the question shows it.
        EXPECT_EQ(shapes[0].start & 0x20, 0x20) << mono;
        EXPECT_EQ(shapes[1].start, mono ? 12 : 7) << mono;
        EXPECT_EQ(shapes[1].end, mono ? 13 : 7) << mono;
        EXPECT_NE(machine.screen().find("Selection Number:"), std::string::npos);
        // No trace of the display test's box in text memory.
        EXPECT_EQ(machine.pc.machine().memory().read8(mono ? 0xB0000 : 0xB8000), ' ');
    }
}

// Exit to DOS ends the program with 0, the cursor back for DOS's prompt.
TEST(MenuShell, ExitEndsWithZeroAndTheCursorShown) {
    MenuMachine machine(kit::delivered_menu_data());
    machine.press("F7");
    machine.type("Y");
    EXPECT_EQ(machine.run(), 0);
    EXPECT_EQ(machine.pc.video().cursor_shape().start, 7);
    EXPECT_EQ(machine.screen(), std::string(25, '\n'));
}

// Menu data of every length, none at all included: the menu comes up with
// what the records hold, and a selection of zero bytes runs.
TEST(MenuShell, ShortOrMissingMenuData) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{800}, std::size_t{13429}}) {
        std::vector<std::uint8_t> data = kit::delivered_menu_data();
        data.resize(length);
        MenuMachine machine(data);
        std::vector<std::string> screens;
        machine.on_key_wanted = [&] { screens.push_back(machine.screen()); };
        machine.type("16\r");
        machine.press("ESC");
        EXPECT_EQ(machine.run(), -1) << length;
        ASSERT_EQ(screens.size(), 5u) << length;
        EXPECT_NE(screens[0].find("Selection Number:"), std::string::npos) << length;
        // Selection 16 asks for its diskette: a record past the end holds
        // 63 zero bytes a line and a 00h prompt flag.
        EXPECT_NE(screens[3].find("Diskette into Drive A."), std::string::npos) << length;
        EXPECT_NE(screens[4].find("Selection Number:"), std::string::npos) << length;
    }
}

}  // namespace
}  // namespace slotdisk::sdm
