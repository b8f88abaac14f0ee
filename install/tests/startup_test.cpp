// Start-up: words, drive identification, the checks with their boxes, and the ways out.
#include "fixture.hpp"

namespace slotdisk::install::test {
namespace {

// The welcome box's last line: start-up passed and the first phase began.
// A CTRL-BREAK at its wait then ends the program with code 1.
constexpr std::string_view dispatched = "Press ENTER when ready to continue.  Press CTRL-BRK to exit.";

// The name of the native handler that vector n points to. A vector still set to a handler of
// INSTALL's would give another name than the ones expected below.
std::string vector_name(InstallFixture& f, std::uint8_t n) {
    return f.machine().native_name(f.machine().vector(n).linear());
}

// Every ending leaves drive A current and the vectors as DOS had them.
void expect_left_cleanly(InstallFixture& f, bool commands_run = true) {
    // MS-DOS puts back INT 22h to 24h itself when a program ends, but not 10h and 1Bh, which would
    // go on pointing into memory that has been freed.
    EXPECT_EQ(vector_name(f, 0x10), "INT 10h video");
    EXPECT_EQ(vector_name(f, 0x1B), "DOS INT 1Bh");
    EXPECT_EQ(vector_name(f, 0x23), "DOS INT 23h");
    EXPECT_EQ(f.dos().current_drive(), 0);
    // The refusal test passes false when COMSPEC is empty or begins with a colon; the recorded
    // commands are then not looked at, but the vectors and the drive still are.
    if (!commands_run) return;
    // back() on an empty vector is undefined, so this must leave the helper first. It does not end
    // the test that called the helper.
    ASSERT_FALSE(f.commands.empty());
    EXPECT_EQ(f.commands.back(), "A:");
}

TEST(StartUp, RefusalsShowTheirBoxAndEndWithCodeOne) {
    struct Case {
        std::string_view name;
        Options options;
        std::string_view tail;
        int row;  // the box's first text line is screen row 3 (from 1)
        std::string_view text;
    } cases[] = {
        {"no word", {}, "", 2, "  Cannot install drive.  The format of the install"},
        {"two letters", {}, " cc", 2, "  Cannot install drive.  The format of the install"},
        {"letter and colon", {}, " c:", 2, "  Cannot install drive.  The format of the install"},
        {"letter A", {}, " A", 2, "  Cannot install drive.  The format of the install"},
        {"letter G", {}, " G", 2, "  Cannot install drive.  The format of the install"},
        {"reinstall usage", {}, " g r", 2, "  Cannot reinstall drive.  The format of the reinstall"},
        {"three diskette drives take C", {.floppy_drives = 3, .card_letter = 'D'}, " c", 2,
         "  Drive C is NOT a hard disk."},
        {"past the fixed disks", {}, " d", 2, "  Drive D is NOT a hard disk."},
        {"booted from C", {.comspec = "C:\\COMMAND.COM"}, " c", 2,
         "  DOS must be booted from drive A in order to run INSTALL."},
        {"booted from C, reinstall", {.comspec = "C:\\COMMAND.COM"}, " c r", 2,
         "  To run REINSTAL, the system must be booted from the"},
        {"no COMSPEC", {.comspec = ""}, " c", 2, "  DOS must be booted from drive A in order to run INSTALL."},
        {"colon first", {.comspec = ":A\\COMMAND.COM"}, " c", 2,
         "  DOS must be booted from drive A in order to run INSTALL."},
        {"DOS 1", {.version = {1, 10, 0}}, " c", 2, "  The Slotdisk installation requires DOS 2.0 or later.  Replace"},
        {"DOS 1, reinstall", {.version = {1, 10, 0}}, " c r", 3, "  To run REINSTAL, the system must be booted from the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f(c.options);
        EXPECT_EQ(f.run_install(c.tail), 1);
        const std::string row = f.row(c.row);
        EXPECT_NE(row.find(std::string("*") + std::string(c.text)), std::string::npos) << row;
        // The top border is on row 1 and must start at the same column as the asterisk of the text
        // row, which checks the indent without listing it for each case.
        EXPECT_EQ(f.row(1).find_first_not_of(' '), row.find('*'));
        EXPECT_EQ(f.screen().find("child output"), std::string::npos);
        const std::string& comspec = c.options.comspec;
        expect_left_cleanly(f, !comspec.empty() && comspec[0] != ':');
    }
}

TEST(StartUp, AcceptedLettersReachTheDispatch) {
    struct Case {
        std::string_view name;
        Options options;
        std::string_view tail;
        char letter;
        // 80h plus the distance from the first letter after the diskette drives. With two drives
        // that letter is C, so D on the second fixed disk is 81h; with three it is D, so D is 80h.
        std::uint16_t bios_drive;
    } cases[] = {
        {"lower case", {}, " c", 'C', 0x80},
        {"upper case", {}, " C", 'C', 0x80},
        {"COMSPEC with a lower-case a", {.comspec = "a:\\COMMAND.COM"}, " c", 'C', 0x80},
        {"tab and extra words", {}, "\tC  whatever words", 'C', 0x80},
        {"three diskette drives", {.floppy_drives = 3, .card_letter = 'D'}, " d", 'D', 0x80},
        {"second fixed disk", {.fixed_disks = 2, .card_letter = 'D'}, " D", 'D', 0x81},
        {"Compaq check skipped with two diskette drives", {.fixed_disks = 2, .version = {3, 31, 0}}, " c", 'C', 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f(c.options);
        std::optional<InstallerState> seen;
        const auto code = f.run_with(
            [&](Installer& in) {
                in.start_up();
                seen = in.state();
            },
            c.tail);
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->card_bios_drive, c.bios_drive);
        EXPECT_EQ(seen->card_letter, c.letter);
        // The letter goes into the command in lower case: 'D' - 'A' + 'a' is 'd', so "sys d:" is
        // expected even for the word "D".
        EXPECT_EQ(seen->command_templates.sys, std::string("sys ") + char(c.letter - 'A' + 'a') + ":");
        EXPECT_TRUE(f.commands.empty());  // no VER run, nothing else either

        // Then the whole program. A refusal would also end with code 1, so the welcome box's last
        // line is what tells that the checks were passed.
        InstallFixture whole(c.options);
        whole.keys = {Break{}};
        EXPECT_EQ(whole.run_install(c.tail), 1);
        EXPECT_NE(whole.screen().find(dispatched), std::string::npos);
        expect_left_cleanly(whole);
    }
}

TEST(StartUp, CardParametersComeFromTheBios) {
    InstallFixture f({.fixed_disks = 2});
    std::optional<InstallerState> seen;
    f.run_with([&](Installer& in) {
        in.start_up();
        seen = in.state();
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->hard_drive_count, 2);
    // As INT 13h function 08h returns them: DH is the highest head number, CH the low eight bits
    // of the highest cylinder, and CL the sectors in bits 0 to 5 with cylinder bits 8 and 9 above.
    // 13h is 19; 11h is 17 with both high bits zero.
    EXPECT_EQ(seen->card_geometry.dh, 3);           // 4 heads
    EXPECT_EQ(seen->card_geometry.cx, 0x1311);      // cylinder 19, 17 sectors
    EXPECT_EQ(seen->floppy_letters, 2);
    EXPECT_EQ(seen->major_dos_version, 3);
}

TEST(StartUp, Words) {
    struct Case {
        std::string_view tail;
        // debug is a count, 2 for the word given twice. Words match whole and in either case, so
        // "debugx" and "+x" set nothing, and "r" and "+" may come in either order.
        std::uint16_t reinstall, debug, second;
    } cases[] = {
        {" c", 0, 0, 0},
        {" C R", 1, 0, 0},
        {" c debug DEBUG", 0, 2, 0},
        {" c + r", 1, 0, 1},
        {" c r +", 1, 0, 1},
        {" r", 1, 0, 0},
        {" c debugx +x", 0, 0, 0},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        std::optional<InstallerState> seen;
        // start_up() is not called: the words are already parsed when the body begins.
        f.run_with([&](Installer& in) { seen = in.state(); }, c.tail);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->reinstall_mode, c.reinstall) << c.tail;
        EXPECT_EQ(seen->debug_mode, c.debug) << c.tail;
        EXPECT_EQ(seen->second_phase, c.second) << c.tail;
    }
}

TEST(StartUp, CommandTemplatesAndThePlainFormat) {
    CommandTemplates t;
    t.fill_card_letter('e');
    EXPECT_EQ(t.sys, "sys e:");
    EXPECT_EQ(t.install, "install e +");
    EXPECT_EQ(t.prepare, "prepare e");
    EXPECT_EQ(t.sformat, "sformat e: <temp");
    t.use_plain_format();
    // The second call must change nothing: taking one more letter off would turn "format e:" into
    // "ormat e:".
    t.use_plain_format();
    EXPECT_EQ(t.copy_sformat, "copy  format.com a:");
    EXPECT_EQ(t.sformat, "format e: <temp");
    EXPECT_EQ(t.sformat_file, "FORMAT.COM");
}

struct CompaqTest : ::testing::Test {
    // A PC on which INSTALL runs VER. With the same DOS 3.31 and two fixed disks but two diskette
    // drives the check is skipped, and NoCheckUnderDos2 expects DOS 2.10 to skip it too.
    static Options compaq() { return {.floppy_drives = 3, .fixed_disks = 2, .version = {3, 31, 0}, .card_letter = 'D'}; }
    static void ver_says(InstallFixture& f, std::string text) {
        // Plays VER's redirected output. line[5] is the drive letter right after "ver >", which
        // picks the host folder. The text is captured by value because the handler outlives this
        // call; f is held by reference and must outlive the handler.
        f.on_command = [&f, text](dos::Process&, const std::string& line) {
            if (line.starts_with("ver >")) write_host(line[5] == 'a' ? f.a_dir() / "VER" : f.card_dir() / "VER", text);
        };
    }
};

TEST_F(CompaqTest, WarningEndsAtOnce) {
    InstallFixture f(compaq());
    ver_says(f, "\r\nCOMPAQ Personal Computer DOS Version 3.31\r\n");
    // No key is queued, so a box that waited for one would give nullopt here instead of 1.
    EXPECT_EQ(f.run_install(" d"), 1);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"ver >d:ver", "del d:ver", "A:"}));
    EXPECT_EQ(f.row(2), std::string(8, ' ') + "* WARNING --" + std::string(48, ' ') + "*");
    EXPECT_EQ(f.row(14), std::string(8, ' ') + std::string(61, '*'));
    EXPECT_FALSE(fs::exists(f.card_dir() / "VER"));
    expect_left_cleanly(f);
}

TEST_F(CompaqTest, WorkFileOnTheDisketteWhenReinstalling) {
    InstallFixture f(compaq());
    ver_says(f, "Compaq DOS 3.31");
    EXPECT_EQ(f.run_install(" d r"), 1);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"ver >a:ver", "del a:ver", "A:"}));
    EXPECT_NE(f.screen().find("WARNING --"), std::string::npos);
}

TEST_F(CompaqTest, OtherDosGoesOn) {
    // None of these holds COMPAQ as a word of its own: one letter joined to either end is enough
    // to miss.
    for (std::string_view text : {"IBM Personal Computer DOS Version 3.30", "COMPAQS 3.31", "xcompaq"}) {
        InstallFixture f(compaq());
        ver_says(f, std::string(text));
        f.keys = {Break{}};
        EXPECT_EQ(f.run_install(" d"), 1);
        EXPECT_EQ(f.screen().find("WARNING"), std::string::npos) << text;
        EXPECT_NE(f.screen().find(dispatched), std::string::npos) << text;
        EXPECT_EQ(f.commands, (std::vector<std::string>{"ver >d:ver", "del d:ver", "A:"}));
    }
}

TEST_F(CompaqTest, NoCheckUnderDos2) {
    Options o = compaq();
    o.version = {2, 10, 0};
    InstallFixture f(o);
    ver_says(f, "COMPAQ");
    f.keys = {Break{}};
    EXPECT_EQ(f.run_install(" d"), 1);
    EXPECT_EQ(f.commands, std::vector<std::string>{"A:"});
}

TEST(Endings, AllocFailureRestoresVectorsAndEndsWithSeven) {
    InstallFixture f;
    const auto code = f.run_with([&](Installer& in) {
        in.hook_video();
        in.hook_break();
        Regs r;
        r.ax = 0x4800;
        // FFFFh paragraphs are almost 1 MB, more than DOS can have free, so the call fails and BX
        // comes back as the largest free block. The second call passes that BX on unchanged; AX is
        // set again because it now holds the error code. file_sum() is then left without the
        // memory it asks for.
        r.bx = 0xFFFF;
        r = f.process().int21(r);  // fails, telling the largest block
        r.ax = 0x4800;
        r = f.process().int21(r);  // takes it
        in.file_sum("COMMAND.COM");
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(f.row(0), "ALLOC");
    EXPECT_EQ(vector_name(f, 0x10), "INT 10h video");
    EXPECT_EQ(vector_name(f, 0x1B), "DOS INT 1Bh");
    EXPECT_EQ(vector_name(f, 0x23), "DOS INT 23h");
}

TEST(Endings, DebugEchoesTheLastDriveChange) {
    InstallFixture f;
    f.keys = {Break{}};
    EXPECT_EQ(f.run_install(" c debug"), 1);
    // Nothing muted: the children's own output shows too.
    EXPECT_NE(f.screen().find(dispatched), std::string::npos) << f.screen();
    EXPECT_NE(f.screen().find("\nA>A:\nchild output\n"), std::string::npos) << f.screen();
}

TEST(Endings, BreakDuringACommandIsForgotten) {
    InstallFixture f;
    f.keys = {Keystroke{'\r', 0x1C}};
    bool returned = false;
    f.on_command = [&](dos::Process& p, const std::string& line) {
        // The break arrives while the command runs, with both hooks in place: break_flag is still
        // 1 after run_command(), and the wait that follows must ignore it and end on ENTER.
        if (line == "copy x y") p.machine().press_break();
    };
    const auto code = f.run_with([&](Installer& in) {
        in.hook_video();
        in.hook_break();
        in.run_command("copy x y");
        EXPECT_EQ(in.state().break_flag, 1);
        in.wait_for_enter();
        returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace slotdisk::install::test
