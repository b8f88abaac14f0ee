// EXEC, environment, exit codes, program end, memory and inherited handles.

#include "dos_fixture.hpp"

namespace slotdisk::dos::test {
namespace {

// Reads one byte at a time and keeps zeros, so what it returns is compared with strings built with
// an explicit length; a plain literal would end at its first zero.
std::string bytes_at(Memory& mem, FarPtr p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(char(mem.read8(p + std::uint16_t(i))));
    return s;
}

// The parent runs MIDDLE, which runs CHILD, each exec returning only when its program has ended.
// The programs store what they see in the test's locals, and the checks follow once all three are
// done.
TEST(Process, ExecThreeDeepEnvironmentReachesChildrenButNotParents) {
    DosFixture f;
    std::optional<std::string> child_sees, parent_sees_after, middle_sees_after;
    std::string child_tail, child_tail_bytes, child_path, child_comspec;
    std::uint16_t child_psp_word = 0, middle_env = 0, child_env = 0;

    f.install("\\MIDDLE.COM", "MIDDLE", [&](Process& p) {
        EXPECT_TRUE(p.setenv("FOO", "from middle"));
        middle_env = p.environment_segment();
        auto code = p.exec("A:\\CHILD.COM", " one two");
        EXPECT_TRUE(code.ok());
        middle_sees_after = p.getenv("FOO");
        return 0;
    });
    f.install("\\CHILD.COM", "CHILD", [&](Process& p) {
        child_sees = p.getenv("FOO");
        child_comspec = p.getenv("COMSPEC").value_or("");
        child_tail = p.command_tail();
        // The tail in the PSP is a count byte, the text and a carriage return. " one two" has 8
        // characters, so 1 + 8 + 1 = 10 bytes are read; the count leaves out the carriage return.
        child_tail_bytes = bytes_at(p.machine().memory(), FarPtr{p.psp(), 0x80}, 10);
        child_psp_word = p.machine().memory().read16(FarPtr{p.psp(), 0});
        child_env = p.environment_segment();
        child_path = p.program_path();
        // Comes after child_sees is taken, and MIDDLE reads FOO again only after exec returns, so
        // a shared block would show up there as "from child".
        EXPECT_TRUE(p.setenv("FOO", "from child"));
        return 0;
    });
    const int code = f.run([&](Process& p) {
        EXPECT_TRUE(p.exec("A:\\MIDDLE.COM", "").ok());
        parent_sees_after = p.getenv("FOO");
        return 0;
    });

    EXPECT_EQ(code, 0);
    EXPECT_EQ(child_sees, "from middle");
    EXPECT_EQ(middle_sees_after, "from middle");  // the child changed only its own copy
    EXPECT_EQ(parent_sees_after, std::nullopt);
    EXPECT_EQ(child_comspec, "A:\\COMMAND.COM");
    EXPECT_EQ(child_tail, " one two");
    EXPECT_EQ(child_tail_bytes, std::string("\x08 one two\r", 10));
    // A PSP begins with the bytes CD 20, an INT 20h, which read as a little-endian word are 20CDh.
    EXPECT_EQ(child_psp_word, 0x20CD);
    // MIDDLE's block is still allocated while CHILD runs, so a copy has to lie in another segment.
    EXPECT_NE(child_env, middle_env);
    EXPECT_EQ(child_path, "A:\\CHILD.COM");
}

TEST(Process, EnvironmentBlockEndsWithTheProgramPath) {
    DosFixture f;
    std::string block;
    f.install("\\SHOW.COM", "SHOW", [&](Process& p) {
        block = bytes_at(p.machine().memory(), FarPtr{p.environment_segment(), 0}, 64);
        return 0;
    });
    // Lower case and no backslash on purpose: the path stored in the environment must still come
    // out full and in upper case.
    f.run([&](Process& p) { return p.exec("a:show.com", "").ok() ? 0 : 1; });
    // Each variable ends in a zero and one more zero ends the list; then come the word 0001h and
    // the path. That is 23 + 9 + 1 + 2 + 12 = 47 bytes, given as the length because the text has
    // zeros inside. The 64 bytes read above reach past it, so only the front is compared.
    const std::string expected = std::string("COMSPEC=A:\\COMMAND.COM\0PATH=A:\\\0\0\x01\0A:\\SHOW.COM\0", 47);
    EXPECT_EQ(block.substr(0, expected.size()), expected);
}

// Ending a program, by exit() or by INT 21h function 4Ch, must leave its function at that point
// and resume the parent just after its exec. The "after exit" entries and the return values 9 and
// 0 are there to show up if control came back.
TEST(Process, ExitEndsExactlyTheRunningProgram) {
    DosFixture f;
    std::vector<std::string> trace;
    f.install("\\MIDDLE.COM", "MIDDLE", [&](Process& p) {
        auto word = p.exec("A:\\LEAF.COM", "");
        trace.push_back("middle after leaf");
        // exec's word has the way the program ended in its high byte and the exit code in its low
        // byte: 0005h is a normal end with code 5. FFFFh marks an exec that failed.
        EXPECT_EQ(word.ok() ? *word : 0xFFFF, 0x0005);
        p.exit(3);
        trace.push_back("middle after exit");
        return 9;
    });
    f.install("\\LEAF.COM", "LEAF", [&](Process& p) {
        Regs r;
        r.ax = 0x4C05;
        p.int21(r);
        trace.push_back("leaf after exit");
        return 0;
    });
    std::uint16_t word = 0;
    f.run([&](Process& p) {
        auto w = p.exec("A:\\MIDDLE.COM", "");
        word = w.ok() ? *w : 0xFFFF;
        trace.push_back("parent");
        return 0;
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"middle after leaf", "parent"}));
    EXPECT_EQ(word, 0x0003);
}

TEST(Process, ExitCodesThrough4Dh) {
    DosFixture f;
    f.install("\\SEVEN.COM", "SEVEN", [](Process&) { return 7; });
    f.install("\\BREAK.COM", "BREAK", [](Process& p) {
        Regs r;
        r.ax = 0x0100;  // read a key: CTRL-C ends the program
        p.int21(r);
        return 0;
    });
    // Queued before the run, so the read finds it at once. SEVEN reads no keys, which leaves it
    // for BREAK.
    f.frontend.keys.push_back({0x03, 0x2E});
    std::vector<std::uint16_t> words;
    f.run([&](Process& p) {
        for (auto path : {"A:\\SEVEN.COM", "A:\\BREAK.COM"}) {
            EXPECT_TRUE(p.exec(path, "").ok());
        }
        Regs r;
        r.ax = 0x4D00;
        words.push_back(p.int21(r).ax);  // given once
        return 0;
    });
    // BREAK's word has already gone into exec's result, so a later 4Dh finds nothing left and
    // answers 0.
    EXPECT_EQ(words, std::vector<std::uint16_t>{0});
    EXPECT_NE(f.screen().find("^C"), std::string::npos);

    // The same two programs on a fresh machine, now looking at the words exec returns. BREAK reads
    // with function 08h, which does not echo but still acts on CTRL-C.
    DosFixture g;
    g.install("\\SEVEN.COM", "SEVEN", [](Process&) { return 7; });
    g.install("\\BREAK.COM", "BREAK", [](Process& p) {
        Regs r;
        r.ax = 0x0800;
        p.int21(r);
        return 0;
    });
    g.frontend.keys.push_back({0x03, 0x2E});
    std::vector<std::uint16_t> got;
    g.run([&](Process& p) {
        for (auto path : {"A:\\SEVEN.COM", "A:\\BREAK.COM"}) {
            auto w = p.exec(path, "");
            got.push_back(w.ok() ? *w : 0xFFFF);
        }
        return 0;
    });
    // 0100h is 1 in the high byte, ended by CTRL-C, with exit code 0.
    EXPECT_EQ(got, (std::vector<std::uint16_t>{0x0007, 0x0100}));
}

TEST(Process, ExecRefusesWhatItCannotRun) {
    DosFixture f;
    // The text is 32 bytes long, and its "to" at offset 08h reads as a header of 6F74h paragraphs,
    // far past the end of the file.
    put_file(*f.diskette, "\\DAMAGED.EXE", "MZ, and too short for its header");
    struct Case {
        const char* path;
        DosError error;
    };
    const Case cases[] = {
        {"A:\\DAMAGED.EXE", DosError::invalid_format},
        {"A:\\MISSING.COM", DosError::file_not_found},
        {"A:\\NODIR\\X.COM", DosError::path_not_found},
    };
    f.run([&](Process& p) {
        for (const auto& c : cases) {
            auto r = p.exec(c.path, "");
            EXPECT_FALSE(r.ok()) << c.path;
            EXPECT_EQ(r.error(), c.error) << c.path;
        }
        return 0;
    });
}

TEST(Process, MemoryAllocationProbeAndRelease) {
    DosFixture f;
    std::uint16_t largest_before = 0, largest_after = 0;
    f.install("\\HOG.COM", "HOG", [](Process& p) {
        Regs r;
        r.ax = 0x4800;
        r.bx = 0x1000;
        EXPECT_FALSE(p.int21(r).carry());  // never freed: the end of the program frees it
        return 0;
    });
    f.run([&](Process& p) {
        // Asks for FFFFh paragraphs, more than there can be. The call fails with error 8 and
        // allocates nothing, but BX tells the largest free block.
        auto largest = [&] {
            Regs r;
            r.ax = 0x4800;
            r.bx = 0xFFFF;
            r = p.int21(r);
            EXPECT_TRUE(r.carry());
            EXPECT_EQ(r.ax, 8);
            return r.bx;
        };
        largest_before = largest();
        EXPECT_GE(largest_before, 1088);

        Regs r;
        r.ax = 0x4800;
        r.bx = 0x100;
        r = p.int21(r);
        EXPECT_FALSE(r.carry());
        const std::uint16_t block = r.ax;
        // The block costs its 100h paragraphs and one more for the control block in front of it.
        EXPECT_EQ(largest(), largest_before - 0x101);

        Regs grow;
        grow.ax = 0x4A00;
        grow.es = block;
        grow.bx = 0xF000;  // more than there is: BX gives the most it can have
        grow = p.int21(grow);
        EXPECT_TRUE(grow.carry());
        EXPECT_EQ(grow.ax, 8);
        // The block can grow over all that is free behind it: its own 100h, the next control
        // block's 1 and the remaining largest - 101h add up to the largest block from before.
        EXPECT_EQ(grow.bx, largest_before);

        Regs free_it;
        free_it.ax = 0x4900;
        free_it.es = block;
        EXPECT_FALSE(p.int21(free_it).carry());
        EXPECT_EQ(p.int21(free_it).ax, 9);  // not a block any more

        EXPECT_TRUE(p.exec("A:\\HOG.COM", "").ok());
        largest_after = largest();
        return 0;
    });
    EXPECT_EQ(largest_after, largest_before);
}

// The parent points handle 0 at a file, runs READER and puts the console back. READER inherits the
// handle and opens nothing itself.
TEST(Process, RedirectedStandardInputReachesTheChild) {
    DosFixture f;
    put_file(*f.diskette, "\\ANSWERS", "yn\r\nrest");
    std::string got;
    std::string tail_of_file;
    f.install("\\READER.COM", "READER", [&](Process& p) {
        Regs r;
        for (int i = 0; i < 2; ++i) {
            r.ax = 0x0800;  // console input follows standard input
            got.push_back(char(p.int21(r).al()));
        }
        std::vector<std::uint8_t> rest(16);
        // Goes on at the file position the two 08h calls left, so those must take just one byte
        // each. Of the 16 bytes asked for, the 6 of "\r\nrest" arrive.
        auto n = p.read(0, rest);
        tail_of_file.assign(rest.begin(), rest.begin() + std::ptrdiff_t(n.ok() ? *n : 0));
        return 0;
    });
    std::uint16_t info_file = 0, info_con = 0;
    f.run([&](Process& p) {
        auto h = p.open("A:\\ANSWERS");
        EXPECT_TRUE(h.ok());
        Regs save;
        save.ax = 0x4500;
        save.bx = 0;
        // A duplicate of handle 0 keeps the console reachable while 46h makes handle 0 refer to
        // the file.
        const std::uint16_t saved = p.int21(save).ax;
        Regs force;
        force.ax = 0x4600;
        force.bx = *h;
        force.cx = 0;
        EXPECT_FALSE(p.int21(force).carry());
        Regs info;
        info.ax = 0x4400;
        info.bx = 0;
        info_file = p.int21(info).dx;
        EXPECT_TRUE(p.exec("A:\\READER.COM", "").ok());
        // CX still names handle 0, so this second 46h gives it back the console.
        force.bx = saved;
        p.int21(force);
        info_con = p.int21(info).dx;
        return 0;
    });
    EXPECT_EQ(got, "yn");
    EXPECT_EQ(tail_of_file, "\r\nrest");
    EXPECT_EQ(info_file & 0x80, 0);  // a file, drive A
    EXPECT_EQ(info_con & 0x83, 0x83);  // the console: device, stdin, stdout
}

TEST(Process, HandlesOfAnEndedProgramAreClosed) {
    DosFixture f;
    // Ten files a run make 50 over the five runs, more than the table holds unless each program's
    // end closes its own.
    f.install("\\LEAKY.COM", "LEAKY", [](Process& p) {
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(p.create("A:\\F" + std::to_string(i)).ok());
        return 0;
    });
    f.run([&](Process& p) {
        // Forty system file table entries in all: four runs would run out if handles leaked.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(p.exec("A:\\LEAKY.COM", "").ok());
        Regs r;
        r.ax = 0x4D00;
        EXPECT_EQ(p.int21(r).ax, 0);
        return 0;
    });
}

TEST(Process, StartFileRunsAProgramFileAndSystemServicesAnswer) {
    DosFixture f;
    // Set before make_dos() builds the DOS from the configuration.
    f.config.version = DosVersion{3, 30, 0};
    std::vector<std::uint16_t> got;
    f.install("\\COMMAND.COM", "COMMAND", [&](Process& p) {
        Regs r;
        r.ax = 0x3000;
        got.push_back(p.int21(r).ax);
        r.ax = 0x3700;
        got.push_back(p.int21(r).dx & 0xFF);
        r.ax = 0x0E00;
        r.dx = 0;
        got.push_back(p.int21(r).al());
        r.ax = 0x6200;
        got.push_back(p.int21(r).bx == p.psp());
        return 4;
    });
    auto code = f.make_dos().start_file("A:\\COMMAND.COM", " /P");
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 4);
    // Version 3.30 comes back with the major number in AL and the minor in AH: 30 is 1Eh, hence
    // 1E03h. Then follow the switch character, the number of drives from 0Eh, and 1 for 62h giving
    // the program's own PSP.
    EXPECT_EQ(got, (std::vector<std::uint16_t>{0x1E03, '/', 3, 1}));
}

TEST(Process, VersionOneHasNoVersionCall) {
    DosFixture f;
    f.config.version = DosVersion{1, 10, 0};
    // Starts as FFFFh so that the 0 checked below can only come from the call. AL 0 is how
    // programs tell a DOS older than 2.0.
    std::uint16_t ax = 0xFFFF;
    f.run([&](Process& p) {
        Regs r;
        r.ax = 0x3000;
        ax = p.int21(r).ax;
        return 0;
    });
    EXPECT_EQ(ax, 0);
}

}  // namespace
}  // namespace slotdisk::dos::test
