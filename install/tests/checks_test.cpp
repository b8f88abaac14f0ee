// Checks by file sum, and the fix-ups of system names, SDM3.DAT and COMSPEC.
#include "fixture.hpp"

#include <functional>

namespace slotdisk::install::test {
namespace {

// The card is current and its letter known, as after start-up.
void on_card(Installer& in, char letter = 'C') {
    in.state().card_letter = letter;
    // change_drive goes out as a command of its own, so a test that compares the whole command
    // list finds "C:" (or "E:") as its first element.
    in.change_drive(letter);
}

// Usable means a sum that exists and is not zero: two empty files add up to 0 and count as
// different. Equal sums suffice beyond that: "ab" and "ba" both give 97 + 98 = 195.
TEST(SameOnAAndCard, NeedsAUsableEqualSum) {
    struct Case {
        std::optional<std::string> a, card;
        bool same;
    } cases[] = {
        {"same bytes", "same bytes", true},
        {"same bytes", "other bytes", false},
        {"ab", "ba", true},  // a sum, not a comparison
        {"", "", false},
        {std::nullopt, std::nullopt, false},
        {"x", std::nullopt, false},
        {std::nullopt, "x", false},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        // nullopt leaves the file out, while an empty string makes a file of no bytes; the table
        // needs both kinds.
        if (c.a) write_host(f.a_dir() / "SYS.COM", *c.a);
        if (c.card) write_host(f.card_dir() / "SYS.COM", *c.card);
        // Starts as the opposite of what is expected, so a body that ends before the call cannot
        // pass. The other table tests here set up their results the same way.
        bool same = !c.same;
        f.run_with([&](Installer& in) {
            in.state().card_letter = 'C';
            // The lower-case name has to find the upper-case host file.
            same = in.same_on_a_and_card("sys.com");
        });
        EXPECT_EQ(same, c.same) << c.a.value_or("(none)") << " / " << c.card.value_or("(none)");
    }
}

// The BIOS file and the DOS file are each looked for under either name, so a mixed pair counts
// too. Both must be on both drives with equal sums.
TEST(SystemTransferred, EitherNamesOnBothDrives) {
    struct Case {
        std::string_view name;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes: on both drives
        std::string card_dos;  // MSDOS.SYS or IBMDOS.COM bytes on the card, when they differ
        bool transferred;
    } cases[] = {
        {"IBM names", {{"IBMBIO.COM", "bio"}, {"IBMDOS.COM", "dos"}}, "", true},
        {"Microsoft names", {{"IO.SYS", "bio"}, {"MSDOS.SYS", "dos"}}, "", true},
        {"mixed", {{"IBMBIO.COM", "bio"}, {"MSDOS.SYS", "dos"}}, "", true},
        {"DOS file differs", {{"IO.SYS", "bio"}, {"MSDOS.SYS", "dos"}}, "changed", false},
        {"no DOS file", {{"IO.SYS", "bio"}}, "", false},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        // Both drives get the same bytes first; a row that needs a difference makes it afterwards,
        // on the card alone.
        for (const auto& [name, bytes] : c.files) {
            write_host(f.a_dir() / name, bytes);
            write_host(f.card_dir() / name, bytes);
        }
        // Overwrites MSDOS.SYS and no other name, so a row that sets card_dos has to list that
        // file. "dos" sums to 326 and "changed" to 714, which makes the pair differ.
        if (!c.card_dos.empty()) write_host(f.card_dir() / "MSDOS.SYS", c.card_dos);
        bool transferred = !c.transferred;
        f.run_with([&](Installer& in) {
            in.state().card_letter = 'C';
            transferred = in.system_transferred();
        });
        EXPECT_EQ(transferred, c.transferred) << c.name;
    }
}

// The contents differ between the drives on purpose ("bio" against "old bio"): the renaming goes
// by the names found, not by sums.
TEST(MatchSystemFileNames, CardTakesTheDisketteNames) {
    InstallFixture f;
    write_host(f.a_dir() / "IO.SYS", "bio");
    write_host(f.a_dir() / "MSDOS.SYS", "dos");
    write_host(f.card_dir() / "IBMBIO.COM", "old bio");
    write_host(f.card_dir() / "IBMDOS.COM", "old dos");
    // The attributes asked for (43h, AL = 01h) on the way to DOS, by name.
    std::vector<std::pair<std::string, std::uint16_t>> attributes;
    // Puts a handler in front of INT 21h that notes the attribute calls and passes each call on.
    // It is installed inside the run, after on_card, so the list holds what
    // match_system_file_names asks for.
    auto spy = [&](Installer& in) {
        Machine& m = f.machine();
        // The old vector has to be read before the new one is set, or the spy would call itself
        // without end.
        const FarPtr dos = m.vector(0x21);
        // dos is captured by value because it is a local of spy, gone by the time the handler
        // runs; attributes is captured by reference and outlives the run.
        m.set_vector(0x21, m.add_native("attribute spy", [&attributes, &m, dos](Regs& r) {
            if (r.ax == 0x4301) {
                std::string name;
                // DS:DX points to a name that ends in a zero byte, and that zero ends the loop
                // through its condition. The cast keeps the offset in 16 bits, so the reading
                // stays within the segment.
                for (std::uint16_t i = 0; char c = char(m.memory().read8(FarPtr{r.ds, std::uint16_t(r.dx + i)})); ++i)
                    name.push_back(c);
                attributes.emplace_back(name, r.cx);
            }
            m.call_handler(dos, r);
        }));
    };
    EXPECT_EQ(f.run_with([&](Installer& in) {
        on_card(in);
        spy(in);
        in.match_system_file_names();
    }), 0);
    // One REN for each file, from the card's name to the diskette's. A name without a partner on
    // the other drive would leave a different list here.
    EXPECT_EQ(f.commands, (std::vector<std::string>{"C:", "ren C:ibmbio.com io.sys", "ren C:ibmdos.com msdos.sys"}));
    // 20h is the archive bit alone, so read-only, hidden and system are taken off. REN passes over
    // hidden files, which is why the attributes matter for the renaming.
    EXPECT_EQ(attributes, (std::vector<std::pair<std::string, std::uint16_t>>{{"C:ibmbio.com", 0x20}, {"C:ibmdos.com", 0x20}}));
    EXPECT_TRUE(fs::exists(f.card_dir() / "IO.SYS"));
    EXPECT_TRUE(fs::exists(f.card_dir() / "MSDOS.SYS"));
}

// With the same names on both drives neither file is renamed, and the drive change is the one
// command left.
TEST(MatchSystemFileNames, SamePairsChangeNothing) {
    InstallFixture f;
    for (const auto& dir : {f.a_dir(), f.card_dir()}) {
        write_host(dir / "IBMBIO.COM", "bio");
        write_host(dir / "IBMDOS.COM", "dos");
    }
    EXPECT_EQ(f.run_with([](Installer& in) { on_card(in); in.match_system_file_names(); }), 0);
    EXPECT_EQ(f.commands, std::vector<std::string>{"C:"});
}

// Either drive without a full pair ends the program with exit code 1 and a box that tells which
// drive it was. In each row the other drive has its full pair, so the two messages cannot be
// confused.
TEST(MatchSystemFileNames, MissingSystemEndsTheProgram) {
    struct Case {
        bool on_a, on_card;
        std::string_view text;
    } cases[] = {
        {false, true, "  Unable to locate system files on drive A."},
        {true, false, "  Unable to locate system files on Slotdisk."},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        // The comma puts both writes under the one if, so drive A has the whole pair or neither
        // file.
        if (c.on_a) write_host(f.a_dir() / "IO.SYS", "bio"), write_host(f.a_dir() / "MSDOS.SYS", "dos");
        // Half a pair is no pair.
        write_host(f.card_dir() / "IBMBIO.COM", "bio");
        if (c.on_card) write_host(f.card_dir() / "IBMDOS.COM", "dos");
        EXPECT_EQ(f.run_with([](Installer& in) { on_card(in); in.match_system_file_names(); }), 1);
        EXPECT_NE(f.row(2).find(c.text), std::string::npos) << f.row(2);
    }
}

// --- INSTALL.DAT ---------------------------------------------------------------

std::string entry(std::string_view name, std::uint32_t sum) {
    // The sum starts at column 17. "C:KIT.EXE" is 9 characters long and gets 8 blanks; the longest
    // name, 8 + 1 + 3 characters with the "C:" before it, is 14, so resize pads and does not cut.
    std::string line = "C:" + std::string(name);
    line.resize(17, ' ');
    char hex[16];
    // Eight digits with leading zeros: the bytes of "kit program" add up to 1120, written as
    // 00000460.
    std::snprintf(hex, sizeof hex, "%08X", sum);
    return line + hex + "\r\n";
}

// SetUp puts the two files of good_list on the card of f. Tests that need a fresh machine for each
// case build their own fixture and must write these files again.
struct InstallDatTest : ::testing::Test {
    InstallFixture f;
    void SetUp() override {
        write_host(f.card_dir() / "KIT.EXE", "kit program");
        write_host(f.card_dir() / "SDM3.DAT", "menu data");
    }
    static std::uint32_t sum(std::string_view s) {
        std::uint32_t total = 0;
        // The bytes are taken as unsigned, so one above 7Fh adds to the sum and does not lower it.
        for (unsigned char c : s) total += c;
        return total;
    }
    // The heading and the blank line are part of the test: neither is an entry, and the check has
    // to pass over both to reach the files.
    std::string good_list() {
        return "Slotdisk kit files\r\n\r\n" + entry("KIT.EXE", sum("kit program")) + entry("SDM3.DAT", sum("menu data"));
    }
};

TEST_F(InstallDatTest, EveryListedFileMatches) {
    // 1Ah is the end-of-file mark of DOS text files. It stands after the last entry and must not
    // be taken for one more name.
    write_host(f.card_dir() / "INSTALL.DAT", good_list() + "\x1A");
    EXPECT_EQ(f.run_with([](Installer& in) { on_card(in); in.verify_install_dat(0); }), 0);
}

// A bad entry ends the program with exit code 1, and the words and the flag choose the text. With
// " c" and flag 0 it is the kit's file that is missing, with " c r" a file on drive A, and with
// flag 1 a failed write to the card.
TEST_F(InstallDatTest, BadFilesEndTheProgram) {
    // The lists begin with the good entries, so the bad one is met only if reading goes on past
    // files that match. SDM3.DAT is then listed twice, first with its true sum 879 and then with
    // 5: a repeated name is checked again. An entry without a sum counts as missing although
    // KIT.EXE is there.
    struct Case {
        std::string_view name;
        std::string list;   // empty: no INSTALL.DAT at all
        std::string_view words;
        std::uint16_t flag;
        int row;
        std::string_view text;
    } cases[] = {
        {"wrong sum", good_list() + entry("SDM3.DAT", 5), " c", 0, 2, "  The Slotdisk file   SDM3.DAT   is missing"},
        {"missing file", good_list() + entry("GONE.COM", 5), " c", 0, 2, "  The Slotdisk file   GONE.COM   is missing"},
        {"no sum", good_list() + "C:KIT.EXE\r\n", " c", 0, 2, "  The Slotdisk file    KIT.EXE   is missing"},
        {"no list", "", " c", 0, 2, "  The Slotdisk file  INSTALL.DAT is missing"},
        {"reinstall wording", good_list() + entry("SDM3.DAT", 5), " c r", 0, 2,
         "  The file   SDM3.DAT   is missing from drive A"},
        {"after copying", good_list() + entry("SDM3.DAT", 5), " c", 1, 2, "  Error trying to write to Slotdisk."},
    };
    for (const auto& c : cases) {
        // Each case ends the program, so it gets a machine of its own instead of the shared f.
        InstallFixture fx;
        write_host(fx.card_dir() / "KIT.EXE", "kit program");
        write_host(fx.card_dir() / "SDM3.DAT", "menu data");
        if (!c.list.empty()) write_host(fx.card_dir() / "INSTALL.DAT", c.list);
        EXPECT_EQ(fx.run_with([&](Installer& in) { on_card(in); in.verify_install_dat(c.flag); }, c.words), 1)
            << c.name;
        EXPECT_NE(fx.row(c.row).find(c.text), std::string::npos) << c.name << ": " << fx.row(c.row);
    }
}

// The sum is shown in lower-case hex without leading zeros: "460" for KIT.EXE, where the list
// itself has 00000460.
TEST_F(InstallDatTest, DebugPrintsTheExpectedSums) {
    write_host(f.card_dir() / "INSTALL.DAT", good_list());
    f.run_with([](Installer& in) { on_card(in); in.verify_install_dat(0); }, " c debug");
    // The line break in the searched text closes the number, so a longer one that merely starts
    // with the same digits does not match.
    EXPECT_NE(f.screen().find("File = KIT.EXE, sum should be  " + [] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", sum("kit program"));
        return std::string(hex);
    }() + "\n"), std::string::npos) << f.screen();
}

// Each file is copied with a command of its own, in the order of the list, and its sum is then
// checked on the target drive. A false result is for the caller to act on: the program itself goes
// on and the run returns 0.
TEST_F(InstallDatTest, CopiesAreCheckedOnTheDiskette) {
    write_host(f.card_dir() / "INSTALL.DAT", good_list());
    EXPECT_EQ(f.run_with([](Installer& in) {
        on_card(in);
        EXPECT_TRUE(in.listed_files_copied('A'));
    }),
              0);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"C:", "copy KIT.EXE A:", "copy SDM3.DAT A:"}));
    EXPECT_TRUE(fs::exists(f.a_dir() / "SDM3.DAT"));

    InstallFixture bad;
    write_host(bad.card_dir() / "KIT.EXE", "kit program");
    write_host(bad.card_dir() / "SDM3.DAT", "menu data");
    write_host(bad.card_dir() / "INSTALL.DAT", good_list());
    bad.on_command = [&](dos::Process&, const std::string& line) {
        // One letter differs and the length stays the same: m to n turns the sum 1120 into 1121,
        // so this copy can be told from a good one by its sum but not by its size.
        if (line == "copy KIT.EXE A:") write_host(bad.a_dir() / "KIT.EXE", "kit progran");
    };
    EXPECT_EQ(bad.run_with([](Installer& in) {
        on_card(in);
        EXPECT_FALSE(in.listed_files_copied('A'));
    }),
              0);
    // The first bad copy ends the work, so SDM3.DAT is not tried.
    EXPECT_EQ(bad.commands, (std::vector<std::string>{"C:", "copy KIT.EXE A:"}));
}

// A read fault is no end of the list: on drive A (a reinstallation) the
// list is read again, to its end, and a fault that stays gets the
// diskette's box before ENTER lets it be read once more.
TEST_F(InstallDatTest, AReadFaultIsNoEndOfTheList) {
    // One fault is got over by reading again, without a box. Three use up the tries and bring the
    // box; after ENTER no faults are left, the list is read whole and the run returns 0.
    struct Case {
        std::string_view name;
        int faults;
        bool gone;  // the list also names a file that is missing
        int exit;
        bool boxed;
    } cases[] = {
        {"a passing fault, a missing file", 1, true, 1, false},
        {"a fault that stays", 3, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture fx;
        // The files are put on drive A although the entries say "C:". In a reinstallation the
        // letter in the list therefore does not decide where a file is looked for.
        write_host(fx.a_dir() / "KIT.EXE", "kit program");
        write_host(fx.a_dir() / "SDM3.DAT", "menu data");
        write_host(fx.a_dir() / "INSTALL.DAT", good_list() + (c.gone ? entry("GONE.COM", 5) : ""));
        // A key is ready in every case. Whether it is still there at the end shows whether a box
        // waited for it.
        fx.keys = {Keystroke{'\r', 0x1C}};
        EXPECT_EQ(fx.run_with(
                      [&](Installer& in) {
                          // Drives count from 0 here: 0 is A, 2 is C. The fault is tied to reads
                          // (3Fh) of this one file, so the sums of the listed files are not
                          // disturbed.
                          fx.fail({.ah = 0x3F, .name = "INSTALL.DAT", .times = c.faults, .drive = 0});
                          in.hook_critical_error();
                          in.state().card_letter = 'C';
                          // The list is taken from the current drive, so this test goes to A
                          // itself instead of calling on_card.
                          in.change_drive('A');
                          in.verify_install_dat(0);
                      },
                      " c r"),
                  c.exit);
        if (c.gone) {
            // GONE.COM is the last entry. Its name in the box proves that the reading after the
            // fault went on to the end and did not stop at what it had before.
            EXPECT_NE(fx.row(2).find("GONE.COM"), std::string::npos) << fx.row(2);
        }
        // Only the box waits for the ENTER.
        EXPECT_EQ(fx.keys.empty(), c.boxed);
    }
}

// Making the reinstallation diskette: a list cut short by a fault would
// leave the kit only on the card that is about to be wiped. A passing fault
// on the card's list is read past on the next try; one that stays gets the
// card's box.
TEST_F(InstallDatTest, AReadFaultStopsTheCopiesToTheDiskette) {
    // One fault is made good by the next try and the run returns 0. Three outlast the tries, and
    // the program ends with 1.
    for (const int faults : {1, 3}) {
        SCOPED_TRACE(faults);
        InstallFixture fx;
        write_host(fx.card_dir() / "KIT.EXE", "kit program");
        write_host(fx.card_dir() / "SDM3.DAT", "menu data");
        write_host(fx.card_dir() / "INSTALL.DAT", good_list());
        const bool stays = faults == 3;
        EXPECT_EQ(fx.run_with([&](Installer& in) {
            fx.fail({.ah = 0x3F, .name = "INSTALL.DAT", .times = faults, .drive = 2});
            in.hook_critical_error();
            on_card(in);
            // The copying is handed over as a function so that it can be started again from the
            // top of the list after a fault.
            in.copied_to_reinstall_diskette_or_stop([&] { return in.listed_files_copied('A'); });
        }),
                  stays ? 1 : 0);
        EXPECT_EQ(fx.row(2).find("Error trying to write to Slotdisk.") != std::string::npos, stays) << fx.screen();
        // KIT.EXE is the first entry, so its absence shows that no copy was begun from a list that
        // could not be read.
        EXPECT_EQ(fs::exists(fx.a_dir() / "KIT.EXE"), !stays);
    }
}

// RETOOL that met a fault made nothing that says "no pattern": it runs
// again, and only a clean run's word brings the plain FORMAT.
TEST(MakeSformat, OnlyACleanRunDecides) {
    // Three runs are tried before a box. Two faults are therefore still made good by the third
    // run, while three on the card end the program with 1. Three on the diskette bring its box,
    // and after ENTER the fourth run succeeds.
    struct Case {
        std::string_view name;
        int faulty_runs;          // the first runs meet a fault and make nothing
        std::uint8_t fault_drive;
        bool makes;               // a clean run makes SFORMAT.COM
        std::optional<int> exit;  // nullopt: the body returns
        // The two blanks before format.com are meant: a blank stands in for the s, so both
        // commands have the same length.
        std::string_view copy;    // the diskette's copy command after it
        int runs;
    } cases[] = {
        {"clean run, a pattern", 0, 2, true, std::nullopt, "copy sformat.com a:", 1},
        {"clean run, no pattern", 0, 2, false, std::nullopt, "copy  format.com a:", 1},
        {"a passing fault", 1, 2, true, std::nullopt, "copy sformat.com a:", 2},
        {"a passing fault, no pattern", 2, 2, false, std::nullopt, "copy  format.com a:", 3},
        {"a fault on the card that stays", 3, 2, true, 1, "", 3},
        {"a fault on the diskette that stays, then mended", 3, 0, true, std::nullopt, "copy sformat.com a:", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        int runs = 0;
        f.on_command = [&](dos::Process&, const std::string& line) {
            // Other commands pass through here as well, the drive change among them, and must not
            // be counted as runs.
            if (line != "retool") return;
            // runs is raised before the comparison: with faulty_runs = 2, runs 1 and 2 raise a
            // fault and run 3 is the first clean one. A clean run that makes no file is the answer
            // "no pattern".
            if (++runs <= c.faulty_runs) f.raise_fault(c.fault_drive);
            else if (c.makes) write_host(f.card_dir() / "SFORMAT.COM", "patched");
        };
        f.keys = {Keystroke{'\r', 0x1C}};
        std::string copy;
        const auto exit = f.run_with([&](Installer& in) {
            in.hook_critical_error();
            on_card(in);
            in.make_sformat();
            // Read after make_sformat has returned, since that call settles which FORMAT the
            // template names. When the program ends inside the call this line is not reached and
            // copy stays empty.
            copy = in.state().command_templates.copy_sformat;
        });
        // A body that returns gives 0 as the exit code, so nullopt in the table stands for 0 here.
        EXPECT_EQ(exit, c.exit ? *c.exit : 0);
        EXPECT_EQ(runs, c.runs);
        if (c.exit) {
            EXPECT_NE(f.row(2).find("Error trying to write to Slotdisk."), std::string::npos);
        } else {
            EXPECT_EQ(copy, c.copy);
        }
        // Only the diskette's box waits for a key.
        EXPECT_EQ(f.keys.empty(), c.fault_drive == 0);
    }
}

// A DEL that a fault undid runs again; one that keeps failing gets its box.
TEST(DeleteFiles, RunsUntilDosSaysTheFileIsGone) {
    // One failure is cured by the second DEL without a box. Three bring the box, and the fourth
    // DEL after ENTER removes the file.
    for (const int failing : {1, 3}) {
        SCOPED_TRACE(failing);
        InstallFixture f;
        write_host(f.a_dir() / "TEMP", "answers");
        int runs = 0;
        f.on_command = [&](dos::Process&, const std::string& line) {
            // The order of the two tests matters: runs is raised for "del temp" alone, because a
            // different command returns before the count.
            if (line != "del temp" || ++runs > failing) return;
            // Puts the file back and then raises the fault, which leaves the state of a deletion
            // that did not take place.
            write_host(f.a_dir() / "TEMP", "answers");
            f.raise_fault(0, true);
        };
        f.keys = {Keystroke{'\r', 0x1C}};
        EXPECT_EQ(f.run_with([&](Installer& in) {
            in.hook_critical_error();
            in.state().card_letter = 'C';
            // The command and the name carry no drive, so both refer to the current one, which has
            // to be A.
            in.change_drive('A');
            in.delete_files("del temp", "temp");
        }), 0);
        EXPECT_FALSE(fs::exists(f.a_dir() / "TEMP"));
        EXPECT_EQ(runs, failing + 1);
        // The diskette's box and its wait, only for a fault that stays.
        EXPECT_EQ(f.keys.empty(), failing == 3);
    }
}

// Only DOS's "not found" is absence: a look that meets a fault looks again,
// and one that keeps failing gets the diskette's box before the next look
// (the second phase takes the plain FORMAT for the card on an absence).
TEST(FilePresence, AFaultIsNoAbsence) {
    for (const int faults : {1, 3}) {
        SCOPED_TRACE(faults);
        InstallFixture f;
        write_host(f.a_dir() / "SFORMAT.COM", "patched");
        f.keys = {Keystroke{'\r', 0x1C}};
        // Neither answer of a completed look, so the check below can be met only by a result that
        // file_presence gave.
        Presence seen = Presence::unknown;
        EXPECT_EQ(f.run_with([&](Installer& in) {
            in.hook_critical_error();
            in.state().card_letter = 'C';
            in.change_drive('A');
            // The fault is set on opening (3Dh). One is passed by looking again; three use up the
            // tries and lead to the box, whose ENTER the last line checks.
            f.fail({.ah = 0x3D, .name = "SFORMAT.COM", .times = faults, .drive = 0});
            seen = in.file_presence("SFORMAT.COM");
        }),
                  0);
        EXPECT_EQ(seen, Presence::present);
        EXPECT_EQ(f.keys.empty(), faults == 3);
    }
}

// What the second phase checks before it calls the card installed.
TEST(InstallationComplete, WhatMustAndMustNotBeThere) {
    const std::string menu = "menu data";
    struct Case {
        std::string_view name;
        std::function<void(const fs::path& a, const fs::path& card)> change;
        // The size SDM3.DAT should have. "menu data" has 9 bytes, so 10 must fail although the
        // file is there and its sum is not zero.
        std::uint32_t menu_size;
        bool complete;
    } cases[] = {
        {"complete", [](auto&, auto&) {}, 9, true},
        {"menu data of another size, with a usable sum", [](auto&, auto&) {}, 10, false},
        {"the rename of SHELL.BAT failed",
         [](auto&, const fs::path& card) {
             // Leaves the card without AUTOEXEC.BAT, the state before the rename.
             fs::rename(card / "AUTOEXEC.BAT", card / "SHELL.BAT");
         },
         9, false},
        {"FORMAT's answers left on the card", [](auto&, const fs::path& card) { write_host(card / "TEMP", "y"); }, 9,
         false},
        {"the installer left", [](auto&, const fs::path& card) { write_host(card / "INSTALL.COM", "i"); }, 9, false},
        {"its list left", [](auto&, const fs::path& card) { write_host(card / "INSTALL.DAT", "i"); }, 9, false},
        {"REINSTAL.BAT left", [](auto&, const fs::path& card) { write_host(card / "REINSTAL.BAT", "r"); }, 9, false},
        {"the DOS diskette's own TEMP",
         [](const fs::path& a, const fs::path& card) {
             // TEMP on the card is a leftover only if drive A has no TEMP. If it has one, the file
             // on the card came with the copied utilities and does not count against the
             // installation.
             write_host(a / "TEMP", "t");
             write_host(card / "TEMP", "t");
         },
         9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        write_host(f.card_dir() / "AUTOEXEC.BAT", "sdm\r\n");
        write_host(f.card_dir() / "SDM3.DAT", menu);
        c.change(f.a_dir(), f.card_dir());
        bool complete = !c.complete;
        f.run_with([&](Installer& in) {
            InstallerState& s = in.state();
            s.card_geometry = {3, 0x1311};
            s.major_dos_version = 3;
            s.card_bios_drive = 0x80;
            // ASSERT leaves just this lambda. complete then keeps the wrong value it began with,
            // so the row fails below as well.
            ASSERT_EQ(in.write_boot_records(), 0);
            std::array<std::uint8_t, 512> boot{}, fat{};
            // Read first, so that what write_boot_records left in the sector stays as it is
            // outside the fields set next.
            f.pc().fixed_disk(0).read(17, boot);
            // The fields of a FAT boot sector, low byte first: 0200h = 512 bytes in a sector, 1
            // reserved sector, 2 FATs, media byte F8h, 1 sector for each FAT. With the boot sector
            // at 17 the FATs lie at 17 + 1 = 18 and at 19.
            boot[0x0B] = 0x00, boot[0x0C] = 0x02, boot[0x0E] = 1, boot[0x10] = 2, boot[0x15] = 0xF8, boot[0x16] = 1;
            // A FAT starts with the media byte, which has to agree with the F8h in the boot
            // sector, followed here by two bytes of FFh.
            fat[0] = 0xF8, fat[1] = fat[2] = 0xFF;
            f.pc().fixed_disk(0).write(17, boot);
            f.pc().fixed_disk(0).write(18, fat);
            // The second FAT is an exact copy of the first, as the two FATs promised in the boot
            // sector should be.
            f.pc().fixed_disk(0).write(19, fat);
            on_card(in);
            complete = in.installation_complete(c.menu_size);
        });
        EXPECT_EQ(complete, c.complete);
    }
}

// All of SUB1 to SUB16 have to be there. The failing case lacks just the last one, so a check that
// stopped at fifteen would be caught.
TEST(PreparedDirectories, EverySubdirectoryToSixteen) {
    for (const bool last : {true, false}) {
        InstallFixture f;
        for (int n = 1; n <= 16; ++n)
            if (n < 16 || last) fs::create_directories(f.card_dir() / ("SUB" + std::to_string(n)));
        bool prepared = !last;
        f.run_with([&](Installer& in) {
            on_card(in);
            prepared = in.prepared_directories();
        });
        EXPECT_EQ(prepared, last);
    }
}

// A write that DOS calls done must also read back: the second phase's
// AUTOEXEC.BAT and REINSTAL.BAT are checked by what the file then holds.
TEST(WriteTextFile, ReadsBackWhatWasWritten) {
    // Both names go through the same call, once with the write kept and once with it lost. In the
    // second case success reported by DOS is not enough: the result has to be false.
    for (const char* name : {"AUTOEXEC.BAT", "REINSTAL.BAT"}) {
        for (const bool lost : {false, true}) {
            SCOPED_TRACE(std::string(name) + (lost ? " lost" : ""));
            InstallFixture f;
            bool written = lost;
            f.run_with([&](Installer& in) {
                // Set before the call, because the loss has to strike the writing that
                // write_text_file itself does.
                if (lost) f.lose_writes({name});
                written = in.write_text_file(std::string("a:") + name, "install c +");
            });
            EXPECT_EQ(written, !lost);
        }
    }
}

// --- the DOS utilities -----------------------------------------------------------------

// Every file of drive A's root must be on the card with its size and sum.
TEST(UtilitiesCopied, EveryFileOfDriveAWithItsSizeAndSum) {
    // "XCOPY" has the size of "xcopy" but a sum lower by 5 * 32 = 160, so that row needs the sum;
    // "xco" is shorter. Files that are on the card alone do not matter, as the search starts from
    // drive A.
    struct Case {
        std::string_view name;
        std::function<void(const fs::path& card)> spoil;
        bool copied;
    } cases[] = {
        {"all there", [](const fs::path&) {}, true},
        {"one missing", [](const fs::path& card) { fs::remove(card / "XCOPY.EXE"); }, false},
        {"cut short", [](const fs::path& card) { write_host(card / "XCOPY.EXE", "xco"); }, false},
        {"same size, other bytes", [](const fs::path& card) { write_host(card / "XCOPY.EXE", "XCOPY"); }, false},
        {"an empty one missing", [](const fs::path& card) { fs::remove(card / "EMPTY.TXT"); }, false},
        {"more on the card", [](const fs::path& card) { write_host(card / "SDM3.DAT", "menu"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        write_host(f.a_dir() / "XCOPY.EXE", "xcopy");
        // An empty file has size 0 and sum 0 and still has to be there. Here a sum of 0 is a good
        // match, unlike in same_on_a_and_card.
        write_host(f.a_dir() / "EMPTY.TXT", "");
        // COMMAND.COM is already on drive A without being written here, so it has to be copied
        // too, or even the row "all there" would fail.
        for (const char* name : {"COMMAND.COM", "XCOPY.EXE", "EMPTY.TXT"})
            fs::copy_file(f.a_dir() / name, f.card_dir() / name, fs::copy_options::overwrite_existing);
        c.spoil(f.card_dir());
        bool copied = !c.copied;
        f.run_with([&](Installer& in) {
            on_card(in);
            copied = in.utilities_copied();
        });
        EXPECT_EQ(copied, c.copied);
    }
}

// --- sdm3.dif ----------------------------------------------------------------------

struct MenuDataTest : ::testing::Test {
    // Each byte holds its own offset, so a changed byte stands out and an untouched one is known
    // without a second table.
    static std::string menu() {
        std::string data(64, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i);
        return data;
    }
    // Runs the patch with the given card letter and returns what SDM3.DAT holds afterwards. The
    // letter has to be the one the fixture was built with.
    static std::vector<std::uint8_t> patched(InstallFixture& f, char letter) {
        f.run_with([&](Installer& in) {
            on_card(in, letter);
            in.patch_menu_data();
        });
        return read_host(f.card_dir() / "SDM3.DAT");
    }
};

// A record is an offset and four values in hex, for the letters C to F. For E the third value
// counts: "2 43 44 45 46" puts 45h at offset 2, and of 145h the low byte 45h is stored.
TEST_F(MenuDataTest, EachRecordSetsTheByteForTheCardLetter) {
    InstallFixture f({.card_letter = 'E'});
    write_host(f.card_dir() / "SDM3.DAT", menu());
    // The other forms a record may take: a prefix 0x or 0X, small letters, and -1 in places not
    // used for this letter. "20 1 2" has no third value, so for E it is passed over and byte 20h
    // stays.
    write_host(f.card_dir() / "SDM3.DIF", "2 43 44 45 46\r\n10 143 144 145 146\r\n3F 0 0 AA 0\r\n0x3e -1 -1 0XBB -1\r\n20 1 2\r\n");
    const auto data = patched(f, 'E');
    // The size is checked with ASSERT because the lines below index into the data.
    ASSERT_EQ(data.size(), 64u);
    EXPECT_EQ(data[0x02], 0x45);
    EXPECT_EQ(data[0x10], 0x45);
    EXPECT_EQ(data[0x3F], 0xAA);
    EXPECT_EQ(data[0x3E], 0xBB);
    EXPECT_EQ(data[0x20], 0x20);
    // No DEL or REN appears: putting the new file in place of the old one does not go through the
    // command processor.
    EXPECT_EQ(f.commands, (std::vector<std::string>{"E:", "copy sdm3.dat sdm3.tmp"}));
    EXPECT_FALSE(fs::exists(f.card_dir() / "SDM3.TMP"));
    EXPECT_TRUE(fs::exists(f.card_dir() / "SDM3.DIF"));
}

// The data is 64 = 40h bytes long, so 41h lies past its end, and so does FFFFFFFFh. The first
// record is good by itself; because the work is done on sdm3.tmp, giving up leaves no half-patched
// SDM3.DAT.
TEST_F(MenuDataTest, AFailedSeekLeavesTheDataAlone) {
    for (std::string_view dif : {"2 43 44 45 46\r\n41 1 1 1 1\r\n", "2 43 44 45 46\r\nFFFFFFFF 1 1 1 1\r\n"}) {
        InstallFixture f;
        write_host(f.card_dir() / "SDM3.DAT", menu());
        write_host(f.card_dir() / "SDM3.DIF", dif);
        const auto data = patched(f, 'C');
        EXPECT_EQ(std::string(data.begin(), data.end()), menu()) << dif;
        EXPECT_FALSE(fs::exists(f.card_dir() / "SDM3.TMP")) << dif;
        EXPECT_EQ(f.commands, (std::vector<std::string>{"C:", "copy sdm3.dat sdm3.tmp", "del sdm3.tmp"}));
    }
}

// SDM3.DAT is deleted only for a whole replacement: a copy that came up
// short (the card full, a read fault) leaves it as it was.
TEST_F(MenuDataTest, ACopyCutShortLeavesTheDataAlone) {
    // Offset 2 lies within a copy of 10 bytes, so the patch could succeed on it. The short copy
    // has to be recognised by its length and not by a failed write.
    for (std::size_t kept : {std::size_t(0), std::size_t(10)}) {
        InstallFixture f;
        write_host(f.card_dir() / "SDM3.DAT", menu());
        write_host(f.card_dir() / "SDM3.DIF", "2 43 44 45 46\r\n");
        f.on_command = [&](dos::Process&, const std::string& line) {
            // Replaces the copy with its first bytes, which is what a COPY that broke off leaves
            // behind.
            if (line == "copy sdm3.dat sdm3.tmp") write_host(f.card_dir() / "SDM3.TMP", menu().substr(0, kept));
        };
        const auto data = patched(f, 'C');
        EXPECT_EQ(std::string(data.begin(), data.end()), menu()) << kept;
        EXPECT_FALSE(fs::exists(f.card_dir() / "SDM3.TMP")) << kept;
        EXPECT_EQ(f.commands, (std::vector<std::string>{"C:", "copy sdm3.dat sdm3.tmp", "del sdm3.tmp"}));
    }
}

// A record at the very end would grow the file by a byte, which the
// completion check then takes for a damaged SDM3.DAT: it counts as a seek
// that failed.
TEST_F(MenuDataTest, AByteRightAfterTheEndLeavesTheDataAsItIs) {
    InstallFixture f;
    write_host(f.card_dir() / "SDM3.DAT", menu());
    // 3Fh is the last of the 64 bytes and could be patched; 40h is the first one beyond. The
    // second record undoes the whole list, so byte 3Fh keeps its value too.
    write_host(f.card_dir() / "SDM3.DIF", "3F 7 8 9 A\r\n40 7 8 9 A\r\n");
    const auto data = patched(f, 'C');
    EXPECT_EQ(std::string(data.begin(), data.end()), menu());
    EXPECT_FALSE(fs::exists(f.card_dir() / "SDM3.TMP"));
}

// In debug mode the replacement shows as the commands it stands for.
TEST_F(MenuDataTest, DebugModeEchoesTheReplacement) {
    InstallFixture f;
    write_host(f.card_dir() / "SDM3.DAT", menu());
    write_host(f.card_dir() / "SDM3.DIF", "2 43 44 45 46\r\n");
    f.run_with(
        [&](Installer& in) {
            on_card(in);
            EXPECT_TRUE(in.patch_menu_data());
        },
        " c debug");
    const std::string screen = f.screen();
    EXPECT_NE(screen.find("C>del sdm3.dat"), std::string::npos) << screen;
    EXPECT_NE(screen.find("C>ren sdm3.tmp sdm3.dat"), std::string::npos) << screen;
    // For C the first of the four values counts, here 43h.
    EXPECT_EQ(read_host(f.card_dir() / "SDM3.DAT").at(2), 0x43);
}

TEST_F(MenuDataTest, NoListNoWork) {
    InstallFixture f;
    write_host(f.card_dir() / "SDM3.DAT", menu());
    EXPECT_EQ(std::string(patched(f, 'C').size(), 'x'), std::string(64, 'x'));
    EXPECT_EQ(f.commands, std::vector<std::string>{"C:"});
}

// --- COMSPEC --------------------------------------------------------------------------

TEST(PatchComspec, PointsTheCommandProcessorAtTheCard) {
    // A result of 0 means that the drive letter was replaced, 1 that COMSPEC was left as it was.
    // The path after the colon is kept: A:\DOS\COMMAND.COM becomes C:\DOS\COMMAND.COM.
    struct Case {
        std::string_view name;
        std::string comspec;
        // The long value puts at least 5 + 110 + 1 = 116 bytes before COMSPEC, counting "LONG="
        // and the closing zero. That is too far for the patch, which then has to change nothing.
        std::string before;  // a variable ahead of COMSPEC
        int result;
        std::string after;
    } cases[] = {
        {"usual", "A:\\COMMAND.COM", "", 0, "C:\\COMMAND.COM"},
        {"path before the drive", "A:\\DOS\\COMMAND.COM", "X=1", 0, "C:\\DOS\\COMMAND.COM"},
        // Not the next variable's colon (PATH=A:\ follows).
        {"no colon", "\\COMMAND.COM", "", 1, "\\COMMAND.COM"},
        {"too far in", "A:\\COMMAND.COM", "LONG=" + std::string(110, 'v'), 1, "A:\\COMMAND.COM"},
        // The text COMSPEC inside other variables is not the variable.
        {"in a value ahead", "A:\\COMMAND.COM", "PROMPT=COMSPEC$g", 0, "C:\\COMMAND.COM"},
        {"in a name ahead", "A:\\COMMAND.COM", "XCOMSPEC=x", 0, "C:\\COMMAND.COM"},
        {"in a value with a colon", "A:\\COMMAND.COM", "NOTE=COMSPEC:B", 0, "C:\\COMMAND.COM"},
    };
    for (const auto& c : cases) {
        InstallFixture f({.comspec = c.comspec});
        // Neither 0 nor 1, so a call that was not reached shows up as a wrong result.
        int result = -1;
        std::optional<std::string> after, path;
        f.run_with([&](Installer& in) {
            if (!c.before.empty()) {
                // Put the variable first: take COMSPEC out and back in after it.
                f.process().setenv("COMSPEC", "");
                // Split at the first equals sign: "PROMPT=COMSPEC$g" gives the name PROMPT and the
                // value COMSPEC$g.
                f.process().setenv(c.before.substr(0, c.before.find('=')), c.before.substr(c.before.find('=') + 1));
                f.process().setenv("COMSPEC", c.comspec);
            }
            result = in.patch_comspec('C');
            after = f.process().getenv("COMSPEC");
            path = f.process().getenv("PATH");
        });
        // PATH holds a drive letter and a colon of its own. It is checked in every row, because a
        // search that ran past the end of COMSPEC would change it.
        EXPECT_EQ(path, "A:\\") << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(after, c.after) << c.name;
    }
}

TEST(SqueezeSpaces, OnlyBlanksGo) {
    // Blanks at the start, in a row, inside the extension and at the end, and a tab that has to
    // stay.
    std::string text = " SETUP  .E XE\t ";
    squeeze_spaces(text);
    EXPECT_EQ(text, "SETUP.EXE\t");
}

}  // namespace
}  // namespace slotdisk::install::test
