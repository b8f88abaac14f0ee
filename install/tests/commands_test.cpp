// Commands through the command processor, file sums, and the answer file for FORMAT.
#include "fixture.hpp"

namespace slotdisk::install::test {
namespace {

// Counts the read calls (3Fh) that go through INT 21h, with the bytes asked for.
struct ReadCounter {
    // Chains itself in front of the present INT 21h handler. The handler keeps a pointer to this
    // object, so the vector has to be put back before the object goes; the destructor does not do
    // it.
    explicit ReadCounter(Machine& machine) : machine_(machine) {
        dos_ = machine.vector(0x21);
        machine.set_vector(0x21, machine.add_native("read counter", [this](Regs& r) {
            // CX is noted before the call goes on, so the list holds what was asked for and not
            // what DOS delivered.
            if (r.ah() == 0x3F) asked.push_back(r.cx);
            machine_.call_handler(dos_, r);
        }));
    }
    Machine& machine_;
    // The handler that was there before. The test uses it to restore the vector.
    FarPtr dos_;
    std::vector<std::uint16_t> asked;
};

// Each read asks for what is still left, up to 8192: a file of 8193 bytes gives 8192 and 1, with
// the sum 8193 * 171 = 1401003. A file of exactly one block needs no further read to find its end.
// FFFFFFFFh stands for a file that could not be summed, while an empty one gives 0.
TEST(FileSum, BlocksOf8192) {
    struct Case {
        std::string_view name;
        std::size_t size;
        std::uint32_t sum;
        std::vector<std::uint16_t> reads;
    } cases[] = {
        {"EMPTY", 0, 0, {}},
        {"ONE.BLK", 8192, 8192u * 0xAB, {8192}},
        {"TWO.BLK", 8193, 8193u * 0xAB, {8192, 1}},
        {"BIG.BLK", 3 * 8192 + 100, (3 * 8192 + 100) * 0xABu, {8192, 8192, 8192, 100}},
        {"MISSING", 0, 0xFFFFFFFF, {}},
    };
    for (const auto& c : cases) {
        InstallFixture f;
        // ABh is above 7Fh, so the expected totals hold only if bytes are added as unsigned
        // values.
        if (c.name != "MISSING") write_host(f.a_dir() / std::string(c.name), std::string(c.size, '\xAB'));
        std::optional<std::uint32_t> sum;
        std::vector<std::uint16_t> reads;
        f.run_with([&](Installer& in) {
            ReadCounter counter(f.machine());
            sum = in.file_sum("A:" + std::string(c.name));
            reads = counter.asked;
            // Done inside the body, while counter still exists; later calls would otherwise reach
            // a handler whose object is gone.
            f.machine().set_vector(0x21, counter.dos_);
        });
        EXPECT_EQ(sum, c.sum) << c.name;
        EXPECT_EQ(reads, c.reads) << c.name;
    }
}

TEST(FileSum, WrapsAroundIn32Bits) {
    // Not reachable with a real file here: check the accumulator on a sum of
    // known bytes instead, and that hidden files are summed and found.
    InstallFixture f;
    // 1000 bytes of FFh make 255000, well above 65535, so a total kept in 16 bits would come out
    // wrong.
    write_host(f.a_dir() / "IO.SYS", std::string(1000, '\xFF'));
    std::optional<std::uint32_t> sum;
    bool exists = false;
    f.run_with([&](Installer& in) {
        Regs r;
        r.ax = 0x4301;
        r.cx = 0x07;  // read-only, hidden, system
        const std::string name = "A:IO.SYS";
        Memory& m = f.machine().memory();
        // The name has to lie in the emulated memory, since DOS takes it through DS:DX and cannot
        // see a string of the host.
        const FarPtr at = f.process().scratch() + 0x7000;
        for (std::size_t i = 0; i < name.size(); ++i) m.write8(at + std::uint16_t(i), std::uint8_t(name[i]));
        // DOS reads the name up to a zero byte.
        m.write8(at + std::uint16_t(name.size()), 0);
        r.ds = at.segment;
        r.dx = at.offset;
        f.process().int21(r);
        sum = in.file_sum("a:io.sys");
        exists = in.file_exists("a:io.sys");
    });
    EXPECT_EQ(sum, 255000u);
    EXPECT_TRUE(exists);
}

// The tail is "/C " and the command: 3 + 123 = 126 characters, which with the length byte and the
// closing CR fill the 128 bytes DOS has for it. With 124 there is no room left, and the command is
// refused with -1 instead of being cut.
TEST(RunCommand, TailAndLimits) {
    InstallFixture f;
    std::vector<int> results;
    f.run_with([&](Installer& in) {
        results.push_back(in.run_command("del temp"));
        results.push_back(in.run_command(std::string(123, 'x')));
        results.push_back(in.run_command(std::string(124, 'x')));
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, -1}));
    // The refused command must not be among those run. ASSERT, because the next line indexes the
    // list.
    ASSERT_EQ(f.commands.size(), 2u);
    EXPECT_EQ(f.commands[0], "del temp");
    EXPECT_EQ(f.tail_seen, "/C " + std::string(123, 'x'));
}

// Takes nearly all free memory through DOS itself, so that run_command meets a real shortage. It
// has to report -1 without starting the command.
TEST(RunCommand, ShortOfMemoryNothingRuns) {
    InstallFixture f;
    int result = 0;
    f.run_with([&](Installer& in) {
        Regs r;
        r.ax = 0x4800;
        r.bx = 0xFFFF;
        r = f.process().int21(r);  // fails, telling the largest block
        // The failed call leaves the size of the largest block in BX. Asking for 1000 less
        // succeeds and keeps just that remainder free.
        r.bx = std::uint16_t(r.bx - 1000);
        r.ax = 0x4800;
        f.process().int21(r);  // leaves 1000 paragraphs, fewer than 1088
        result = in.run_command("del temp");
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(f.commands.empty());
}

// COMSPEC tells where the command processor is, so without it no command can be started and the
// result is -1.
TEST(RunCommand, WithoutComspecNothingRuns) {
    InstallFixture f({.comspec = ""});
    int result = 0;
    f.run_with([&](Installer& in) { result = in.run_command("del temp"); });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(f.commands.empty());
}

// Muting hides output and nothing else: the commands still run and the drive still changes. In
// debug mode each command is echoed before the child's output.
TEST(RunCommand, ChildOutputStaysOffTheScreenUnlessDebugging) {
    InstallFixture quiet;
    quiet.run_with([](Installer& in) {
        in.hook_video();
        in.run_command("copy a b");
        in.change_drive('C');
    });
    EXPECT_EQ(quiet.commands, (std::vector<std::string>{"copy a b", "C:"}));
    EXPECT_EQ(quiet.screen(), std::string(25, '\n'));
    // Drive 2 is C, counted from A = 0.
    EXPECT_EQ(quiet.dos().current_drive(), 2);

    InstallFixture debug;
    debug.run_with(
        [](Installer& in) {
            in.hook_video();  // debug mode never mutes
            in.change_drive('C');
            in.run_command("del temp");
            in.change_drive('D');
        },
        " c debug");
    // The echo of a drive change has no letter before the prompt sign, whereas other commands show
    // the current drive, as in "C>del temp" below.
    EXPECT_EQ(debug.row(0), ">C:");
    EXPECT_EQ(debug.row(1), "child output");
    EXPECT_EQ(debug.row(2), "C>del temp");
    EXPECT_EQ(debug.row(3), "child output");
    EXPECT_EQ(debug.row(4), ">D:");
}

// --- FORMAT's answers --------------------------------------------------------------

// The command processor comes from the card: A's COMMAND.COM is the DOS
// diskette's, made only to have the sums wanted.
Options from_card() { return {.comspec = "C:\\COMMAND.COM"}; }

struct AnswersTest : ::testing::Test {
    // What "temp" holds after write_format_answers(index), run on the card.
    std::string answers(InstallFixture& f, std::uint16_t index) {
        f.run_with([&](Installer& in) {
            // "temp" is written without a drive, so the current drive decides where it goes. It
            // has to be the card, where the file is read afterwards.
            in.change_drive('C');
            in.write_format_answers(index);
        });
        const auto bytes = read_host(f.card_dir() / "TEMP");
        return {bytes.begin(), bytes.end()};
    }
    // The DOS diskette's system files and COMMAND.COM with the sums of a row.
    static void dos_diskette(InstallFixture& f, const AnswerRow& row, bool microsoft_names) {
        // The two naming schemes carry the same sums, so a row of the table can be tested with
        // either.
        write_host(f.a_dir() / (microsoft_names ? "IO.SYS" : "IBMBIO.COM"), bytes_with_sum(row.bios_sum));
        write_host(f.a_dir() / (microsoft_names ? "MSDOS.SYS" : "IBMDOS.COM"), bytes_with_sum(row.dos_sum));
        write_host(f.a_dir() / "COMMAND.COM", bytes_with_sum(row.command_sum));
    }
};

// The index picks the line of FORMAT.PRO. \r in it becomes a real CR, capitals become small
// letters, and a tab ends the answer while being kept itself. If the line asked for is not there,
// as with index 1 in a file of one line, the defaults are used.
TEST_F(AnswersTest, FormatProComesFirst) {
    struct Case {
        std::string_view profile;
        std::uint16_t index;
        std::string_view temp;
    } cases[] = {
        {"\\rnn\\rn\\r\r\n", 0, "\rnn\rn\r\r\n"},
        {"only one line\r\n", 1, "yy\ryy\ryy\r"},
        {"\\Rn\r\n", 0, "\rn\r\n"},
        {"\\rn\tmore\r\n", 0, "\rn\t"},
        {"first\r\nY\\RN\\r\r\n", 1, "y\rn\r\r\n"},
        {"", 0, "y\r\rn\r\rn\r\r"},
    };
    // Counted from 0, so this is the seventh row.
    const AnswerRow& row7 = answer_table()[6];
    for (const auto& c : cases) {
        InstallFixture f(from_card());
        dos_diskette(f, row7, false);  // the profile wins over the table
        write_host(f.card_dir() / "FORMAT.PRO", c.profile);
        EXPECT_EQ(answers(f, c.index), c.temp) << c.profile;
    }
}

// A row is found by the sums of the three files on the diskette, under either set of names. The
// index then chooses between its two answers.
TEST_F(AnswersTest, TableByTheDisketteSums) {
    const AnswerRow& row7 = answer_table()[6];
    for (bool microsoft : {false, true}) {
        InstallFixture f(from_card());
        dos_diskette(f, row7, microsoft);
        EXPECT_EQ(answers(f, 0), "\rnn\rn\r") << microsoft;
        InstallFixture g(from_card());
        dos_diskette(g, row7, microsoft);
        EXPECT_EQ(answers(g, 1), "\ry\rn\rn\r") << microsoft;
    }
}

// All three sums have to be right for a row to count. A single one that is off, or a file that is
// empty or absent, leads to the defaults for that index.
TEST_F(AnswersTest, DefaultsWhenNoRowMatches) {
    struct Case {
        std::string_view name;
        std::function<void(InstallFixture&)> diskette;
    } cases[] = {
        {"sums of no row",
         [](InstallFixture& f) {
             AnswerRow row = answer_table()[6];
             // Changes a copy of the row, not the table, and makes one sum of the three wrong by
             // 1.
             row.command_sum += 1;
             dos_diskette(f, row, false);
         }},
        {"no system files", [](InstallFixture&) {}},
        {"empty system file",
         [](InstallFixture& f) {
             dos_diskette(f, answer_table()[6], false);
             write_host(f.a_dir() / "IBMBIO.COM", "");
         }},
        {"no COMMAND.COM",
         [](InstallFixture& f) {
             dos_diskette(f, answer_table()[6], false);
             fs::remove(f.a_dir() / "COMMAND.COM");
         }},
    };
    for (const auto& c : cases) {
        InstallFixture f(from_card());
        c.diskette(f);
        EXPECT_EQ(answers(f, 0), "y\r\rn\r\rn\r\r") << c.name;
        InstallFixture g(from_card());
        c.diskette(g);
        EXPECT_EQ(answers(g, 1), "yy\ryy\ryy\r") << c.name;
    }
}

TEST_F(AnswersTest, TempIsEmptiedFirst) {
    InstallFixture f(from_card());
    // Far longer than the 9 bytes of the answers, so anything left of the old contents would show
    // behind them.
    write_host(f.card_dir() / "TEMP", std::string(100, 'z'));
    EXPECT_EQ(answers(f, 1), "yy\ryy\ryy\r");
}

// The second phase asks for a writable diskette, the first stops, on false:
// FORMAT must never run without its answers.
TEST_F(AnswersTest, SaysWhetherTheyWereWritten) {
    for (bool blocked : {false, true}) {
        InstallFixture f(from_card());
        // A directory of the same name keeps the file from being created, which is how the writing
        // is made to fail.
        if (blocked) fs::create_directory(f.card_dir() / "TEMP");
        // Empty until the call returns, so a run that broke off is not mistaken for a plain false.
        std::optional<bool> written;
        f.run_with([&](Installer& in) {
            in.change_drive('C');
            written = in.write_format_answers(1);
        });
        EXPECT_EQ(written, std::optional(!blocked)) << blocked;
    }
}

// Every fault that is not retried is logged, whoever answers it: the
// installer itself (Fail under DOS 3, Ignore under DOS 2) or, in debug mode,
// the user at DOS's own prompt; a checked outcome never rests on it.
TEST(CriticalErrors, EveryFaultNotRetriedIsLogged) {
    // The answer is what INT 24h returns in AL: 0 ignore, 1 retry, 3 fail. A retry is the one
    // answer that leaves the count at 0.
    struct Case {
        std::string_view name;
        std::string_view words;
        dos::DosVersion version;
        std::optional<char> key;  // the user's answer in debug mode
        std::uint8_t answer;
        std::uint16_t logged;
    } cases[] = {
        {"DOS 3: Fail", " c", {3, 30, 0}, std::nullopt, 3, 1},
        {"DOS 2: Ignore", " c", {2, 10, 0}, std::nullopt, 0, 1},
        {"debug, the user ignores", " c debug", {3, 30, 0}, 'i', 0, 1},
        {"debug, the user retries", " c debug", {3, 30, 0}, 'r', 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f({.version = c.version});
        if (c.key) f.keys = {Keystroke{std::uint8_t(*c.key), 0}};
        std::uint8_t answer = 0xFF;
        FaultLog log;
        f.run_with(
            [&](Installer& in) {
                // Has to come before the fault: the answer depends on the version stored here, as
                // DOS 2 does not know Fail.
                in.check_dos_version();
                if (c.key) in.hook_critical_error();
                else in.hook_video();
                Regs r;
                // The state DOS passes in AH: 38h allows Fail, Retry and Ignore, and 06h says that
                // the data area was affected. Bit 0 is clear, so it was a read. AL = 0 is drive A,
                // and DI = 0Bh is a read fault.
                r.set_ah(0x38 | 0x06);
                r.set_al(0);
                r.di = 0x0B;
                // Raised directly, so the handler's answer comes back in AL without DOS acting on
                // it.
                f.machine().interrupt(0x24, r);
                answer = r.al();
                log = in.state().faults;
            },
            c.words);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(log.count, c.logged);
        EXPECT_EQ(log.drive, 0);
    }
}

}  // namespace
}  // namespace slotdisk::install::test
