// Boxes, the progress line, the wait for ENTER and the bell, drawn on the PC's text memory.
#include "fixture.hpp"

namespace slotdisk::install::test {
namespace {

// The expected row of a box in the form row() returns it: the text is padded to width - 2 and set
// between two asterisks, so width counts both of them. framed(8, "ab", 6) gives eight blanks and
// "*ab  *". resize() also cuts a text longer than width - 2.
std::string framed(int indent, std::string_view text, int width) {
    std::string inner(text);
    inner.resize(std::size_t(width - 2), ' ');
    std::string line = std::string(std::size_t(indent), ' ') + "*" + inner + "*";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Takes the same indent and width as framed(), so the two line up: border(8, 53) ends at column
// 61, as does a text row framed with 8 and 53.
std::string border(int indent, int width) { return std::string(std::size_t(indent), ' ') + std::string(std::size_t(width), '*'); }

TEST(BoxCatalogue, EveryLineFitsItsFrame) {
    for (const BoxTemplate& layout : box_catalogue()) {
        for (const BoxLine& line : layout.lines) {
            if (line.kind == BoxLine::Kind::raw) continue;
            EXPECT_LE(line.text.size(), layout.width - 2u) << layout.name << ": " << line.text;
        }
        for (const std::string& line : build_box(layout)) {
            if (line.find('*') == std::string::npos) continue;  // the blank lines before a border
            // build_box() keeps the indent in the line, so a full line is indent + width long: 7 +
            // 65 = 72 for the welcome box.
            EXPECT_EQ(line.size(), std::size_t(layout.indent) + layout.width) << layout.name;
            EXPECT_EQ(line.find_first_not_of(' '), layout.indent) << layout.name;
        }
    }
}

TEST(BoxCatalogue, WelcomeCarriesOurNotice) {
    const BoxLines box = build_box(box_catalogue()[box_welcome_install]);
    EXPECT_EQ(box[4], framed(7, "  (C) Slotdisk. All rights reserved.", 65));
}

struct ScreenTest : ::testing::Test {
    InstallFixture f;
};

TEST_F(ScreenTest, BoxStartsOnTheSecondRow) {
    f.run_with([](Installer& in) {
        in.hook_video();
        in.show_box(box_usage_install);
    });
    EXPECT_EQ(f.row(0), "");
    EXPECT_EQ(f.row(1), border(8, 53));
    EXPECT_EQ(f.row(2), framed(8, "  Cannot install drive.  The format of the install", 53));
    EXPECT_EQ(f.row(3), framed(8, "  command is X:INSTALL X where X is C, D, E or F.", 53));
    EXPECT_EQ(f.row(4), border(8, 53));
    // The bottom border is on row 4 and two line feeds follow it, which leaves the cursor at the
    // start of row 6.
    EXPECT_EQ(f.pc().video().cursor_row(), 6);
    EXPECT_EQ(f.pc().video().cursor_col(), 0);
}

TEST_F(ScreenTest, TallBoxScrollsByOneRow) {
    f.run_with([](Installer& in) { in.show_box(box_welcome_install); });
    // 23 lines on rows 2 to 24, then two line feeds: one row scrolls away.
    EXPECT_EQ(f.row(0), border(7, 65));
    // The borders were drawn on rows 1 and 23, counted from 0; the scroll moves them to 0 and 22.
    // The cursor would stand on row 23 + 2 = 25, and the scroll holds it on 24, the last row.
    EXPECT_EQ(f.row(22), border(7, 65));
    EXPECT_EQ(f.row(23), "");
    EXPECT_EQ(f.pc().video().cursor_row(), 24);
}

TEST_F(ScreenTest, ReinstallCompleteStartsWithBlankLines) {
    const BoxLines box = build_box(box_catalogue()[box_reinstall_complete]);
    // 73 is the indent of 7 plus the width of 66: build_box() keeps trailing blanks, while row()
    // drops them.
    EXPECT_EQ(box[0], std::string(73, ' '));
    EXPECT_EQ(box[1], std::string(73, ' '));
    EXPECT_EQ(box[2], border(7, 66));
}

TEST_F(ScreenTest, FileNamesLandInTheBlanks) {
    struct Case {
        std::string_view words;
        std::string_view name;
        bool require;  // require_file, else report_bad_file
        int first, last;  // characters of line 2, counted from 1
    } cases[] = {
        {" c", "COMMAND.COM", true, 51, 61},
        {" c", "SYS.COM", true, 53, 59},
        {" c r", "COMMAND.COM", true, 50, 60},
        {" c", "COMMAND.COM", false, 30, 40},
        {" c r", "INSTALL.DAT", false, 16, 26},
    };
    for (const auto& c : cases) {
        InstallFixture fx;
        // Drive C is the card's folder here, so a COMMAND.COM left in it would let require_file()
        // succeed and the box would not appear.
        fs::remove(fx.card_dir() / "COMMAND.COM");
        const auto code = fx.run_with(
            [&](Installer& in) {
                in.change_drive('C');  // where none of the names is
                if (c.require) in.require_file(c.name);
                else in.report_bad_file(c.name, 1);
            },
            c.words);
        // A body that returns gives code 0, so 1 shows that the call ended the program itself.
        EXPECT_EQ(code, 1);
        const std::string line = fx.pc().video().row_text(2);
        EXPECT_EQ(line.substr(std::size_t(c.first - 1), c.name.size()), c.name) << c.name;
        // first and last count from 1 and the string from 0, so first - 2 is the character before
        // the name and last the one after it. For 51 to 61 these are indexes 49 and 61, and the
        // name fills 50 to 60.
        EXPECT_EQ(line[std::size_t(c.first - 2)], ' ');
        EXPECT_EQ(line[std::size_t(c.last)], ' ');
    }
}

TEST_F(ScreenTest, RequireFilePassesWhenTheFileIsThere) {
    write_host(f.a_dir() / "SYS.COM", "x");
    EXPECT_EQ(f.run_with([](Installer& in) {
        in.change_drive('A');
        in.require_file("SYS.COM");
    }), 0);
}

TEST_F(ScreenTest, WelcomeBoxesGetVersionAndLetter) {
    f.run_with([](Installer& in) {
        in.state().card_letter = 'D';
        in.show_welcome();
    });
    EXPECT_NE(f.screen().find("Slotdisk Installation Ver 3.0  --------"), std::string::npos);

    InstallFixture r;
    r.run_with(
        [](Installer& in) {
            in.state().card_letter = 'D';
            in.show_welcome();
        },
        " d r");
    EXPECT_NE(r.screen().find("Slotdisk Reinstallation Ver 3.0  --------"), std::string::npos);
    EXPECT_NE(r.screen().find("All data on drive D will be DESTROYED."), std::string::npos);
}

TEST_F(ScreenTest, ProgressTextsStandAtTheirColumns) {
    struct Case {
        std::string_view text;
        int marker, text_column, second_marker;  // screen columns from 1
    } cases[] = {
        {progress_transferring_system, 14, 24, 57}, {progress_formatting_diskette, 15, 25, 56},
        {progress_copying_to_diskette, 12, 22, 59}, {progress_rebooting, 14, 24, 56},
        {progress_reformatting, 19, 29, 52},        {progress_copying_to_card, 17, 27, 54},
        {progress_copying_utilities, 19, 29, 52},   {progress_verifying, 17, 27, 53},
    };
    for (const auto& c : cases) {
        InstallFixture fx;
        fx.run_with([&](Installer& in) {
            in.hook_video();
            in.show_progress(c.text);
        });
        Video& v = fx.pc().video();
        const std::string row = v.row_text(11);
        EXPECT_EQ(row.substr(std::size_t(c.marker - 1), 10), "++++++++  ") << c.text;
        EXPECT_EQ(row.substr(std::size_t(c.text_column - 1), c.text.size() + 2), std::string(c.text) + "  ");
        EXPECT_EQ(row.substr(std::size_t(c.second_marker - 1), 8), "++++++++") << c.text;
        // Index second_marker + 7 is the first one past the eight plus signs: a marker at column
        // 57 fills indexes 56 to 63, and the search begins at 64.
        EXPECT_EQ(row.find('+', std::size_t(c.second_marker + 7)), std::string::npos);
        // In a text attribute bit 7 is blink and 07h is light grey on black, so the plus signs
        // checked here blink while the text stands still.
        EXPECT_EQ(v.attr_at(11, c.marker - 1), 0x87);
        EXPECT_EQ(v.attr_at(11, c.second_marker + 6), 0x87);
        EXPECT_EQ(v.attr_at(11, c.text_column - 1), 0x07);
        EXPECT_EQ(v.cursor_row(), 13);
        EXPECT_EQ(v.cursor_col(), 0);
    }
}

TEST_F(ScreenTest, DebugModeDrawsBelowWhatIsThere) {
    f.run_with(
        [this](Installer& in) {
            f.process().print("earlier text\r\n");
            in.show_box(box_usage_install);
            in.show_progress(progress_verifying);
            f.process().print("after");
        },
        " c debug");
    EXPECT_EQ(f.row(0), "earlier text");
    // The earlier text leaves the cursor at the start of row 1 and the box begins one row below
    // that, so its four lines fill rows 2 to 5.
    EXPECT_EQ(f.row(1), "");
    EXPECT_EQ(f.row(2), border(8, 53));
    // The progress line goes on the cursor's row, two rows below the box, and
    // two line feeds follow it.
    EXPECT_EQ(f.row(7).substr(16, 8), "++++++++");
    EXPECT_EQ(f.row(9), "after");
}

TEST_F(ScreenTest, WaitForEnterBellsForOtherKeys) {
    f.keys = {Keystroke{'x', 0x2D}, key_by_name("F1").value(), Keystroke{'\r', 0x1C}};
    bool returned = false;
    const auto code = f.run_with([&](Installer& in) {
        in.hook_video();
        in.show_box(box_usage_install);
        in.wait_for_enter();
        returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(returned);
    EXPECT_EQ(f.bells(), 3);  // one for x, two for F1 (zero, then its scan code)
    // Twenty-five empty rows: the box is gone once ENTER has ended the wait.
    EXPECT_EQ(f.screen(), std::string(25, '\n'));
}

TEST_F(ScreenTest, BreakAtAWaitEndsWithCodeOne) {
    // Read before hook_video() runs, so that the comparison after the program's end shows the
    // vector was put back.
    const FarPtr video = f.machine().vector(0x10);
    f.keys = {Keystroke{'x', 0x2D}, Break{}};
    bool returned = false;
    const auto code = f.run_with([&](Installer& in) {
        in.hook_video();
        in.hook_break();
        in.wait_for_enter();
        returned = true;
    });
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(f.machine().vector(0x10), video);
    EXPECT_EQ(f.commands, std::vector<std::string>{"A:"});
    EXPECT_EQ(f.dos().current_drive(), 0);
}

TEST_F(ScreenTest, BreakBeforeTheWaitIsForgotten) {
    // This key has to end the wait. Without it the machine would be powered off and run_with()
    // would give nullopt; a break remembered from before the wait would give 1.
    f.keys = {Keystroke{'\r', 0x1C}};
    const auto code = f.run_with([&](Installer& in) {
        in.hook_video();
        in.hook_break();
        f.machine().press_break();
        EXPECT_EQ(in.state().break_flag, 1);
        in.wait_for_enter();
    });
    EXPECT_EQ(code, 0);
}

TEST_F(ScreenTest, BeepRingsThroughTheMutedScreen) {
    f.run_with([](Installer& in) {
        in.hook_video();
        in.beep(3);
    });
    EXPECT_EQ(f.bells(), 3);
}

}  // namespace
}  // namespace slotdisk::install::test
