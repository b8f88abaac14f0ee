// The field editor driven by key sequences on the DOS commands screen
// (twelve lines of 63 cells, rows 6 to 17 from column 18, every line can
// split) and the modify menu (lines split from command line 2 on): the
// lines' texts and the cursor cell after the keys.
#include "menu_machine.hpp"

#include "slotdisk/kit/kit.hpp"
#include "slotdisk/sdm/menu_data.hpp"

#include <gtest/gtest.h>

namespace slotdisk::sdm {
namespace {

using test::MenuMachine;

// "abc<LEFT><INS>x": characters, and key names in angle brackets.
void feed(MenuMachine& machine, std::string_view keys) {
    while (!keys.empty()) {
        if (keys.front() == '<') {
            const auto end = keys.find('>');
            machine.press(keys.substr(1, end - 1));
            keys.remove_prefix(end + 1);
        } else {
            machine.type(keys.substr(0, 1));
            keys.remove_prefix(1);
        }
    }
}

struct Final {
    std::vector<std::string> lines;  // rows 6 to 17 from column 18, empty cells as blanks, trailing ones cut
    int row = 0, column = 0;         // the cursor, from 1
    std::string screen;
};

Final after_keys(std::string_view opening, std::string_view keys, int first_row = 6, int column = 18) {
    MenuMachine machine(kit::delivered_menu_data());
    feed(machine, opening);
    feed(machine, keys);
    Final last;
    machine.on_key_wanted = [&] {
        last = {};
        Video& v = machine.pc.video();
        for (int r = first_row; r < first_row + 12; ++r) {
            std::string line;
            for (int c = column; c <= 80; ++c) {
                const std::uint8_t ch = v.char_at(r - 1, c - 1);
                line += ch == empty_cell ? ' ' : char(ch);
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            last.lines.push_back(line);
        }
        last.row = v.cursor_row() + 1;
        last.column = v.cursor_col() + 1;
        last.screen = machine.screen();
    };
    machine.run();
    return last;
}

TEST(FieldEditor, KeySequences) {
    const std::string x63(63, 'x');
    const struct {
        const char* name;
        std::string keys;
        std::vector<std::string> lines;  // the first lines; the rest must be empty
        int row, column;
    } cases[] = {
        {"overwrite typing", "dir", {"dir"}, 6, 21},
        {"insert in the middle", "abc<LEFT><LEFT><INS>x", {"axbc"}, 6, 20},
        {"right arrow stops at the first empty cell", "ab<LEFT><LEFT><RIGHT><RIGHT><RIGHT>", {"ab"}, 6, 20},
        {"backspace deletes to the left", "abc<LEFT><BACKSPACE>", {"ac"}, 6, 19},
        {"backspace at the first cell does nothing", "ab<LEFT><LEFT><BACKSPACE>", {"ab"}, 6, 18},
        {"split in insert mode", "abcdef<LEFT><LEFT><LEFT><INS><ENTER>", {"abc", "def"}, 7, 18},
        {"split at the first cell moves the line down", "abc<DOWN>xyz<UP><INS><ENTER>", {"", "abc", "xyz"}, 7, 18},
        {"del on an empty line pulls the lines up", "abc<DOWN><DOWN>xyz<UP><DEL>", {"abc", "xyz"}, 7, 18},
        {"del on blanks then empty cells removes the line", "a<DOWN>  <DOWN>b<UP><DEL>", {"a", "b"}, 7, 18},
        {"del on text deletes one character", "abc<LEFT><LEFT><DEL>", {"ac"}, 6, 19},
        {"up on the first line goes to the last", "<UP>z", {"", "", "", "", "", "", "", "", "", "", "", "z"}, 17, 19},
        {"down on the last line goes to the first", "<UP><DOWN>q", {"q"}, 6, 19},
        {"shift-tab as up", "<SHIFT-TAB>z", {"", "", "", "", "", "", "", "", "", "", "", "z"}, 17, 19},
        {"tab leaves the line in overwrite mode", "ab<TAB>c", {"ab", "c"}, 7, 19},
        {"enter on the last line wraps without splitting", "<UP>abc<LEFT><INS><ENTER>q",
         {"q", "", "", "", "", "", "", "", "", "", "", "abc"}, 6, 19},
        {"a full line ignores insert typing until tab", x63 + "<ENTER><UP><INS>yy<TAB>y",
         {"y" + std::string(62, 'x')}, 6, 19},
        {"the last cell waits; enter goes on", x63 + "z<ENTER>q", {x63, "q"}, 7, 19},
    };
    for (const auto& c : cases) {
        const Final got = after_keys("<F4>", c.keys);
        ASSERT_EQ(got.lines.size(), 12u) << c.name;
        for (std::size_t i = 0; i < 12; ++i)
            EXPECT_EQ(got.lines[i], i < c.lines.size() ? c.lines[i] : "") << c.name << ", line " << i + 1;
        EXPECT_EQ(got.row, c.row) << c.name;
        EXPECT_EQ(got.column, c.column) << c.name;
    }
}

// The message of a full line stays until the next key that is not a
// character, and ENTER takes it away by moving on.
TEST(FieldEditor, TooManyCharacters) {
    const std::string x63(63, 'x');
    Final got = after_keys("<F4>", x63 + "z");
    EXPECT_NE(got.screen.find("Too many characters.  Please reenter."), std::string::npos) << got.screen;
    got = after_keys("<F4>", x63 + "z<ENTER>");
    EXPECT_EQ(got.screen.find("Too many characters."), std::string::npos) << got.screen;
    got = after_keys("<F4>", x63 + "z<LEFT>");
    EXPECT_EQ(got.screen.find("Too many characters."), std::string::npos) << got.screen;
    EXPECT_EQ(got.column, 18 + 61);
}

// In the modify menu the title, the prompt flag and command line 1 never
// split; the prompt flag takes only Y, N, y and n.
TEST(FieldEditor, ModifyMenuSplitsFromCommandLineTwo) {
    // Selection 3 as delivered: "C:" and "CHDIR\SUB3"; rows 9 to 20 from column 18.
    Final got = after_keys("<F5>3", "<DOWN><DOWN><RIGHT><INS><ENTER>", 9, 18);
    EXPECT_EQ(got.lines[0], "C:");
    EXPECT_EQ(got.lines[1], "CHDIR\\SUB3");
    EXPECT_EQ(got.row, 10);  // on to command line 2, nothing split
    got = after_keys("<F5>3", "<DOWN><DOWN><DOWN><RIGHT><RIGHT><INS><ENTER>", 9, 18);
    EXPECT_EQ(got.lines[1], "CH");
    EXPECT_EQ(got.lines[2], "DIR\\SUB3");
    EXPECT_EQ(got.row, 11);
    got = after_keys("<F5>3", "<DOWN>x", 9, 18);
    EXPECT_NE(got.screen.find("(Y/N):\xE2\x96\x8CN"), std::string::npos) << got.screen;
    got = after_keys("<F5>3", "<DOWN>y", 9, 18);
    EXPECT_NE(got.screen.find("(Y/N):\xE2\x96\x8Cy"), std::string::npos) << got.screen;
}

}  // namespace
}  // namespace slotdisk::sdm

namespace slotdisk::sdm {
namespace {

// A help closing over the DOS commands screen gives the lines back with the
// cursor shown at the start of line 1.
TEST(FieldEditor, CursorShownAfterAHelp) {
    MenuMachine machine(kit::delivered_menu_data());
    feed(machine, "<F4>ab<F1><ESC>");
    CursorShape shape{};
    int row = 0, column = 0;
    machine.on_key_wanted = [&] {
        shape = machine.pc.video().cursor_shape();
        row = machine.pc.video().cursor_row() + 1;
        column = machine.pc.video().cursor_col() + 1;
    };
    machine.run();
    EXPECT_FALSE(shape.hidden());
    EXPECT_EQ(shape.start, 7);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(column, 18);
    EXPECT_NE(machine.screen().find("DOS Command 1:\xE2\x96\x8C ab"), std::string::npos) << machine.screen();
}

}  // namespace
}  // namespace slotdisk::sdm
