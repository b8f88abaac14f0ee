/*
 * Runs short scripts on a simulated PC that boots from tiny test boot sectors, and compares how
 * each run ends. MachineFolder builds the folder with the diskette image and machine.ini, play()
 * opens a Pc on it and drives one script through ScriptPlayer, and the tests look only at the
 * Outcome copied out afterwards. Two tables cover scripts that reach their end and scripts that
 * must stop with a given reason; the tests after them cover time, write protection, the errorlevel
 * and screen files. A SimulatedClock supplies the time, so checks on it do not depend on the
 * host's clock.
 */
#include "slotdisk/script/player.hpp"

#include "slotdisk/disk/disk_image.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace slotdisk::script {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps bytes and line ends as they are, which boot sectors and newline counts need. A
// file that cannot be opened gives an empty string, not an error, so callers have to check what
// they got.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A machine folder with one diskette drive; boot.img in it carries the boot
// sector `boot` (a .bin built from tests/boot).
class MachineFolder {
public:
    // With `inserted` false, boot.img is still written and only its name is left out of
    // machine.ini, so drive A starts empty and a script can insert the image later.
    explicit MachineFolder(std::string_view boot, bool inserted = true) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep parallel test processes apart. Two folders in the same
        // test get the same path, so the first must be destroyed before the next is built, as the
        // table loops do.
        dir_ = fs::temp_directory_path() /
               ("slotdisk-script-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        disk::create_diskette_file(dir_ / "boot.img", 1440, false);
        const std::string sector = read_file(fs::path(SCRIPT_BOOT_DIR) / (std::string(boot) + ".bin"));
        // Also catches a missing .bin, because read_file returns an empty string for it.
        if (sector.size() != 512) throw std::runtime_error("boot sector " + std::string(boot) + " is missing");
        // Opening with `in` as well as `out` keeps the existing contents; `out` alone would cut
        // the image down to the 512 bytes written here. The write starts at offset 0, the boot
        // sector's place.
        std::fstream image(dir_ / "boot.img", std::ios::binary | std::ios::in | std::ios::out);
        image.write(sector.data(), std::streamsize(sector.size()));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // play() opens the folder. One drive means that only A exists, which the `insert b` case
        // depends on.
        std::ofstream(dir_ / "machine.ini") << "[pc]\nfloppy_drives = 1\n[a]\nimage = " << (inserted ? "boot.img" : "")
                                            << "\n";
    }
    ~MachineFolder() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// Holds plain copies, since the Pc and its clock are gone when play() returns. The initial status
// of -1 differs from both results the tests expect, 0 and 1.
struct Outcome {
    int status = -1;
    std::string failure;
    unsigned boots = 0;
    std::string screen;
    DateTime time;
    bool protected_a = false;
};

// An empty `errorlevel` leaves the player without a provider, and then expect-errorlevel fails
// with "no command processor to ask".
struct Options {
    std::function<int()> errorlevel;
    std::optional<fs::path> screen_path;
};

Outcome play(const MachineFolder& folder, std::string_view script, const Options& options = {}) {
    auto owned_clock = std::make_unique<SimulatedClock>();
    // Taken before the move: the unique_ptr changes hands but the clock stays at its address, so
    // the reference serves both the player and the reading of the time below.
    SimulatedClock& clock = *owned_clock;
    const auto pc = Pc::open_folder(folder.dir(), std::move(owned_clock));
    ScriptPlayer player(*pc, clock, parse_script(script, "test.script"));
    if (options.errorlevel) player.set_errorlevel_provider(options.errorlevel);
    player.screen_path = options.screen_path;
    Outcome o;
    o.status = player.run();
    o.failure = player.failure();
    o.boots = pc->machine().boots();
    o.screen = pc->video().screen_text();
    o.time = clock.now();
    auto* a = pc->diskette_drive(0).media();
    // An empty drive has null media and counts as not protected.
    o.protected_a = a && a->write_protected();
    return o;
}

// `boots` includes the first start, so 1 means that the machine never restarted.
struct Passing {
    std::string_view name, boot, script;
    unsigned boots;
};

TEST(ScriptPlayer, ScriptsThatRunToTheirEnd) {
    // Boot counts add up from the script. "A program's restart" gives 3: the first start, the
    // restart that typing "!" causes, and the `reset` after the diskette is back. The long `type`
    // texts exceed the 15 keys of a standard PC keyboard buffer, so they arrive whole only if the
    // player feeds them as the program reads.
    const Passing cases[] = {
        {"empty script", "echo", "", 1},
        {"type, wait and checks", "echo",
         "wait \"Name?\"\n"
         "expect-at 1 1 \"Echo ready\"\n"
         "expect-attr 2 1 1F\n"
         "expect-attr 1 1 07\n"
         "expect-at 2 1 \"X \"\n"
         "type \"Hello, this text is longer than the keyboard buffer\\r\"\n"
         "expect-at 3 1 \"Name? Hello, this text is longer than the keyboard buffer\"\n"
         "expect-not \"Goodbye\"\n"
         "key £ 3\n"
         "expect \"£££\"\n"
         "key CTRL-BREAK\n"
         "type \"next\"\n"
         "wait \"next\"\n",
         1},
        {"a halted machine keeps playing", "halt",
         "wait \"Stopped here\"\n"
         "type \"pointless\"\n"
         "key ENTER 30\n"
         "wait-gone \"Gone\"\n"
         "expect-not \"pointless\"\n",
         1},
        {"reset of a halted machine", "halt",
         "wait \"Stopped here\"\n"
         "reset\n"
         "wait \"Stopped here\"\n"
         "reset\n"
         "expect \"Stopped here\"\n",
         3},
        {"reset at a key wait, checks after the new boot", "echo",
         "type \"typed before\"\n"
         "reset\n"
         "expect-not \"typed before\"\n"
         "wait \"Name?\"\n",
         2},
        {"reset then wait-restart takes that restart", "echo",
         "reset\n"
         "wait-restart\n"
         "wait \"Name?\"\n",
         2},
        {"a program's restart, with a diskette change in between", "echo",
         "wait \"Name?\"\n"
         "type \"!\"\n"
         "wait-restart\n"
         "eject a\n"
         "wait \"No system disk\"\n"
         "insert a boot.img\n"
         "reset\n"
         "wait \"Name?\"\n"
         "wait-gone \"No system disk\"\n",
         3},
        {"a polling program", "poll",
         "type \"early\"\n"
         "wait \"Ready\"\n"
         "expect \"earlyReady\"\n"
         "type \"a text longer than the keyboard buffer\"\n"
         "expect \"Readya text longer than the keyboard buffer\"\n",
         1},
        {"power-off ends the run early", "echo", "power-off\nexpect \"not checked\"\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineFolder folder(c.boot);
        const Outcome o = play(folder, c.script);
        EXPECT_EQ(o.status, 0) << o.failure;
        EXPECT_EQ(o.failure, "");
        EXPECT_EQ(o.boots, c.boots);
    }
}

TEST(ScriptPlayer, FailedExpectGivesLineReasonAndScreen) {
    const MachineFolder folder("echo");
    const Outcome o = play(folder,
                           "wait \"Name?\"\n"
                           "type \"abc\"\n"
                           "expect \"abd\"  # a typo\n"
                           "screen after.txt\n");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.failure.starts_with("test.script:3: expect \"abd\": the screen does not show \"abd\"\n"))
        << o.failure;
    // The whole screen follows, all 25 lines.
    EXPECT_NE(o.failure.find(o.screen), std::string::npos) << o.failure;
    EXPECT_NE(o.failure.find("Name? abc"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.dir() / "after.txt"));
}

struct Failing {
    std::string_view name, boot, script, reason;
};

TEST(ScriptPlayer, ChecksThatFail) {
    // Each `reason` is a part of the failure text; some entries include file, line and command,
    // others only the cause. In the expect-at case "Echo ready" starts in column 1, so column 6
    // holds the "r" of "ready", and the capital in "Ready" shows that case matters.
    const Failing cases[] = {
        {"wait at a key wait", "echo", "wait \"never\"",
         "test.script:1: wait \"never\": the program waits for a key and the screen does not show \"never\""},
        {"wait on a polling program", "poll", "wait \"never\"",
         "test.script:1: wait \"never\": the program polls the keyboard and the screen does not show \"never\""},
        {"wait on a halted machine", "halt", "wait \"never\"",
         "test.script:1: wait \"never\": the machine has stopped (the program waits in a loop for ever) and the "
         "screen does not show \"never\""},
        // HLT with interrupts on waits as a keyboard poll does.
        {"wait on code that halts with interrupts on", "spin", "wait \"never\"",
         "test.script:1: wait \"never\": the program polls the keyboard and the screen does not show \"never\""},
        {"wait-gone", "echo", "wait-gone \"Name?\"", "the program waits for a key and the screen still shows \"Name?\""},
        {"wait-restart at a key wait", "echo", "wait-restart", "the program waits for a key instead of restarting"},
        {"wait-restart on a polling program", "poll", "wait-restart",
         "the program polls the keyboard instead of restarting"},
        {"wait-restart on a halted machine", "halt", "wait-restart", "instead of restarting"},
        {"expect-not", "echo", "expect-not \"Echo\"", "the screen shows \"Echo\""},
        {"expect-at", "echo", "expect-at 1 6 \"Ready\"",
         "expect-at 1 6 \"Ready\": row 1 column 6 shows \"ready\", not \"Ready\""},
        {"expect-attr", "echo", "expect-attr 2 1 07", "row 2 column 1 has attribute 1F, not 07"},
        {"expect-errorlevel with no command processor", "echo", "expect-errorlevel 0", "no command processor to ask"},
        {"insert a missing image", "echo", "insert a missing.img", "missing.img"},
        {"insert into a drive that is not fitted", "echo", "insert b boot.img",
         "the PC has no diskette drive B (floppy_drives = 1)"},
        {"protect an empty drive", "echo", "eject a\nprotect a on", "test.script:2: protect a on: no diskette in drive A"},
        {"fail a fixed disk that is not there", "echo", "fail c write 1", "fail c write 1: the PC has no drive C"},
        {"screen into a missing folder", "echo", "screen no/such/folder.txt", "cannot write the screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MachineFolder folder(c.boot);
        const Outcome o = play(folder, c.script);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.failure.find(c.reason), std::string::npos) << o.failure;
        EXPECT_NE(o.failure.find("\nThe screen:\n"), std::string::npos) << o.failure;
    }
}

TEST(ScriptPlayer, PollsAdvanceTheClockAndNeverSleep) {
    const MachineFolder folder("poll");
    const Outcome o = play(folder, "clock \"1990-01-01 00:00:00\"\nwait \"never\"");
    EXPECT_EQ(o.status, 1);
    // One 55 ms tick a poll: 100 polls until "Ready", then 2000 with nothing new.
    const int seconds = o.time.minute * 60 + o.time.second;
    EXPECT_EQ(o.time.hour, 0);
    // 2100 polls of 55 ms make 115.5 s from midnight, with about a second allowed either way. The
    // sum leaves out the hour, hence the separate check that it is 0.
    EXPECT_GE(seconds, 114);
    EXPECT_LE(seconds, 116);
}

TEST(ScriptPlayer, ClockAndProtect) {
    const MachineFolder folder("echo");
    const Outcome o = play(folder, "clock \"1990-02-03 04:05:06\"\nadvance 90\nprotect a on");
    EXPECT_EQ(o.status, 0) << o.failure;
    // 04:05:06 plus 90 minutes is 05:35:06. Exact equality also requires that the run adds no time
    // of its own.
    EXPECT_EQ(o.time, (DateTime{1990, 2, 3, 5, 35, 6, 0}));
    EXPECT_TRUE(o.protected_a);
    // The script turns protection on first, so that `off` has something to undo whatever the run
    // before left behind.
    EXPECT_FALSE(play(folder, "protect a on\nprotect a off").protected_a);
}

// The provider stands in for a command processor and always answers 3, so one run matches and the
// other has to report both the actual and the wanted value.
TEST(ScriptPlayer, ErrorlevelComesFromTheOwner) {
    const MachineFolder folder("echo");
    const Options three{[] { return 3; }, {}};
    EXPECT_EQ(play(folder, "expect-errorlevel 3", three).status, 0);
    const Outcome o = play(folder, "expect-errorlevel 4", three);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.failure.find("the errorlevel is 3, not 4"), std::string::npos) << o.failure;
}

TEST(ScriptPlayer, ScreenFiles) {
    const MachineFolder folder("echo");
    const fs::path final_screen = folder.dir() / "final.txt";
    // The script's screen is taken at its point; --screen at the end, even after a failure.
    const Outcome o = play(folder, "wait \"Name?\"\nscreen mid.txt\ntype \"xyz\"\nexpect \"fails\"",
                           Options{{}, final_screen});
    EXPECT_EQ(o.status, 1);
    const std::string mid = read_file(folder.dir() / "mid.txt");
    // The newline right after "Name?" requires that trailing blanks are cut from a row, while the
    // count of 25 below requires that blank rows are kept.
    EXPECT_NE(mid.find("\nName?\n"), std::string::npos) << mid;
    EXPECT_EQ(std::count(mid.begin(), mid.end(), '\n'), 25);
    EXPECT_EQ(read_file(final_screen), o.screen);
    EXPECT_NE(o.screen.find("Name? xyz"), std::string::npos);
}

// The start without a diskette counts as a boot too, so the `reset` after `insert` makes 2.
TEST(ScriptPlayer, InsertBootsWhatWasInserted) {
    const MachineFolder folder("echo", /*inserted=*/false);
    const Outcome o = play(folder,
                           "wait \"No system disk\"\n"
                           "insert a \"boot.img\"\n"
                           "reset\n"
                           "wait \"Name?\"\n");
    EXPECT_EQ(o.status, 0) << o.failure;
    EXPECT_EQ(o.boots, 2u);
}

}  // namespace
}  // namespace slotdisk::script
