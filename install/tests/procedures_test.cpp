// The procedures' texts and the order of their commands, with a stand-in
// command processor; the whole installation runs in the scenario scripts.
#include "fixture.hpp"

namespace slotdisk::install::test {
namespace {

TEST(SecondPhaseCommand, CarriesReinstallAndDebug) {
    struct Case {
        std::string_view tail;
        std::string_view text;
    } cases[] = {
        {" c", "install c +"},
        {" D r", "install d + r"},
        {" c debug", "install c + debug"},
        {" c r debug", "install c + r debug"},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        std::string text;
        f.run_with(
            [&](Installer& in) {
                in.state().command_templates.fill_card_letter(in.state().words[0][0]);
                text = second_phase_command(in.state());
            },
            c.tail);
        EXPECT_EQ(text, c.text) << c.tail;
    }
}

// The restart between the phases is a warm one: 1234h at 0000:0472 when
// control reaches the restart entry.
TEST(Restart, WarmStartFlagIsSetWhenTheRestartEntryIsReached) {
    InstallFixture f;
    f.machine().memory().write16(bda::reset_flag, 0);
    bool restarted = false;
    try {
        f.run_with([](Installer& in) { in.reboot_machine(); });
    } catch (const MachineRestart&) {
        restarted = true;
    }
    EXPECT_TRUE(restarted);
    EXPECT_EQ(f.machine().memory().read16(bda::reset_flag), 0x1234);
}

TEST(ReinstalBat, TwoLinesWithTheUsersWords) {
    EXPECT_EQ(reinstal_bat_text, "echo off\r\ninstall %1 r %2 %3\r\n");
}

// A DOS diskette without SYS.COM stops the first phase before the card is
// touched: nothing was run but the drive changes.
TEST(FirstPhase, MissingDosProgramStopsBeforeTheCardChanges) {
    InstallFixture f;
    f.pc().insert_diskette(0, std::make_shared<disk::MemoryImage>(disk::Geometry{80, 2, 18}));
    write_host(f.a_dir() / "FORMAT.COM", dos::make_program_file("FORMAT"));
    f.keys = {Keystroke{'\r', 0x1C}};
    EXPECT_EQ(f.run_install(" c"), 1);
    EXPECT_NE(f.screen().find("The Slotdisk install requires the file    SYS.COM   in drive A."), std::string::npos)
        << f.screen();
    EXPECT_EQ(f.commands, (std::vector<std::string>{"A:", "A:"}));
}

// CTRL-BREAK at the welcome box ends the program with code 1 at once.
TEST(FirstPhase, BreakAtTheWelcomeBoxLeaves) {
    InstallFixture f;
    f.keys = {Break{}};
    EXPECT_EQ(f.run_install(" c"), 1);
    EXPECT_EQ(f.commands, (std::vector<std::string>{"A:"}));
}

}  // namespace
}  // namespace slotdisk::install::test
