// Console input and output, muting through INT 10h, critical errors through INT 24h.

#include "dos_fixture.hpp"

namespace slotdisk::dos::test {
namespace {

// Makes the DOS call directly, so max is the raw size byte and includes the carriage return,
// unlike in Process::read_line. It also checks that the carriage return follows the text without
// being counted.
std::string buffered_input(Process& p, std::uint8_t max) {
    Memory& mem = p.machine().memory();
    const FarPtr buffer = p.scratch() + 0x7000;
    mem.write8(buffer, max);
    Regs r;
    r.ax = 0x0A00;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    p.int21(r);
    std::string line;
    const std::uint8_t count = mem.read8(buffer + 1);
    for (std::uint8_t i = 0; i < count; ++i) line.push_back(char(mem.read8(buffer + std::uint16_t(2 + i))));
    EXPECT_EQ(mem.read8(buffer + std::uint16_t(2 + count)), 0x0D);
    return line;
}

TEST(Console, BufferedInputEditsTheLine) {
    struct Case {
        std::vector<Keystroke> keys;
        std::uint8_t max;
        std::string line;
    };
    // A keystroke is a character and a scan code. F1 has no character, so only its scan code
    // identifies it.
    const Keystroke enter{0x0D, 0x1C}, bs{0x08, 0x0E}, esc{0x1B, 0x01}, f1{0x00, 0x3B};
    auto k = [](char c) { return key_for_char(std::uint8_t(c)); };
    // The third case presses backspace on an empty line and F1 without an earlier line to copy
    // from; neither may change the text. In the last one the size of 3 leaves room for two
    // characters, so '3' and '4' are refused while ENTER is still taken.
    const std::vector<Case> cases = {
        {{k('a'), k('b'), k('c'), bs, k('d'), enter}, 10, "abd"},
        {{k('x'), k('y'), esc, k('o'), k('k'), enter}, 10, "ok"},
        {{bs, k('a'), f1, enter}, 10, "a"},
        {{k('1'), k('2'), k('3'), k('4'), enter}, 3, "12"},  // room for two and the CR
    };
    for (const auto& c : cases) {
        // Every case gets a fixture of its own, so that unread keys and old screen text cannot
        // affect the next one.
        DosFixture f;
        f.frontend.keys.assign(c.keys.begin(), c.keys.end());
        std::string line;
        f.run([&](Process& p) {
            line = buffered_input(p, c.max);
            return 0;
        });
        EXPECT_EQ(line, c.line);
    }
}

TEST(Console, CtrlPAndCtrlSAtTheLineAreDosControlsNotText) {
    const Keystroke enter{0x0D, 0x1C}, ctrl_p{0x10, 0x19}, ctrl_s{0x13, 0x1F};
    auto k = [](char c) { return key_for_char(std::uint8_t(c)); };
    // The first CTRL-P turns the echo on and reports the absent printer, the second turns it off.
    // In the last case CTRL-P is the key that follows CTRL-S, and the notice shows that it still
    // works as a toggle there, where a plain 'x' is merely swallowed.
    const struct {
        std::vector<Keystroke> keys;
        std::string line;
        std::vector<std::string> notices;
    } cases[] = {
        {{ctrl_p, k('d'), k('i'), k('r'), enter}, "dir", {"CTRL-P: no printer"}},
        {{ctrl_p, k('a'), ctrl_p, enter}, "a", {"CTRL-P: no printer", "CTRL-P: echo off"}},
        // The key after CTRL-S only ends the pause.
        {{ctrl_s, k('x'), k('o'), k('k'), enter}, "ok", {}},
        {{ctrl_s, ctrl_p, k('a'), enter}, "a", {"CTRL-P: no printer"}},
    };
    for (const auto& c : cases) {
        DosFixture f;
        f.frontend.keys.assign(c.keys.begin(), c.keys.end());
        std::string line;
        f.run([&](Process& p) {
            line = buffered_input(p, 20);
            return 0;
        });
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(f.frontend.notices, c.notices);
        EXPECT_EQ(f.screen().find('^'), std::string::npos) << "nothing echoed as ^P or ^S";
    }
}

TEST(Console, CtrlSTypedAheadPausesOutputUntilTheNextKey) {
    DosFixture f;
    std::string before_key;
    f.frontend.on_wait = [&](Machine&) {
        // Keeps the screen of the first wait only, which is the pause itself; a later wait for
        // read_key would already show the second text.
        if (before_key.empty()) before_key = f.screen();
    };
    // The 'z' ends the pause and is lost, so the 'n' is what read_key must return.
    f.frontend.keys = {key_for_char('z'), key_for_char('n')};
    std::uint8_t read_after = 0;
    f.run([&](Process& p) {
        p.print("first ");
        // Goes straight into the keyboard buffer, so that CTRL-S is already there when the next
        // output starts.
        p.machine().keyboard().push({0x13, 0x1F});
        p.print("second");
        read_after = p.read_key();
        return 0;
    });
    EXPECT_NE(before_key.find("first"), std::string::npos);
    EXPECT_EQ(before_key.find("second"), std::string::npos) << "output waits at CTRL-S";
    EXPECT_NE(f.screen().find("first second"), std::string::npos);
    EXPECT_EQ(read_after, 'n') << "the key that ended the pause is taken";

    // CTRL-P typed ahead toggles the echo and is not read by the program.
    DosFixture g;
    g.frontend.keys = {key_for_char('y')};
    g.run([&](Process& p) {
        p.machine().keyboard().push({0x10, 0x19});
        p.print("text");
        read_after = p.read_key();
        return 0;
    });
    EXPECT_EQ(read_after, 'y');
    EXPECT_EQ(g.frontend.notices, std::vector<std::string>{"CTRL-P: no printer"});
}

TEST(Console, OutputGoesThroughInt10hSoMutingReachesChildren) {
    for (bool mute : {false, true}) {
        DosFixture f;
        // The child writes once through a handle and once through function 09h, whose text ends at
        // the dollar sign. Both ways have to reach the screen through INT 10h for the muting to
        // work on the whole line.
        f.install("\\TALK.COM", "TALK", [](Process& p) {
            p.print("child speaks");
            const FarPtr text = p.scratch();
            const std::string_view s = " and more$";
            for (std::size_t i = 0; i < s.size(); ++i) p.machine().memory().write8(text + std::uint16_t(i), std::uint8_t(s[i]));
            Regs r;
            r.ax = 0x0900;
            r.ds = text.segment;
            r.dx = text.offset;
            p.int21(r);
            return 0;
        });
        int silent_calls = 0;
        f.run([&](Process& p) {
            Machine& m = p.machine();
            const FarPtr saved = m.vector(0x10);
            // The replacement draws nothing and only counts. The count shows that the output
            // really came through the vector and was not just lost elsewhere.
            if (mute) m.set_vector(0x10, m.add_native("silent video", [&](Regs&) { ++silent_calls; }));
            EXPECT_TRUE(p.exec("A:\\TALK.COM", "").ok());
            // The vector goes back before the parent ends, so nothing after the child runs against
            // the silent handler.
            m.set_vector(0x10, saved);
            return 0;
        });
        // Checks both directions at once: the text must be on the screen when not muted and must
        // be absent when muted.
        EXPECT_EQ(f.screen().find("child speaks and more") != std::string::npos, !mute);
        EXPECT_EQ(silent_calls > 0, mute);
    }
}

TEST(Console, HandleReadOfTheConsoleReadsALine) {
    DosFixture f;
    f.frontend.type("hi\r");
    std::string got;
    f.run([&](Process& p) {
        // The buffer is smaller than the line on purpose. The typed line becomes the four bytes
        // "hi\r\n"; the first read takes "hi" and the second gets the remaining "\r\n" without any
        // new key.
        std::vector<std::uint8_t> buffer(2);
        for (int i = 0; i < 2; ++i) {
            auto n = p.read(0, buffer);
            got.append(buffer.begin(), buffer.begin() + std::ptrdiff_t(*n));
        }
        return 0;
    });
    EXPECT_EQ(got, "hi\r\n");
    EXPECT_NE(f.screen().find("hi"), std::string::npos);
}

// Function 06h with DL = 0xFF does not wait: the zero flag means that no key was there, otherwise
// AL holds the character. The three results are therefore 1 for the empty buffer, 'q', and 1
// again.
TEST(Console, DirectInputAndKeyboardFlush) {
    DosFixture f;
    std::vector<std::uint16_t> got;
    f.run([&](Process& p) {
        Regs r;
        r.ax = 0x0600;
        r.dx = 0xFF;
        r = p.int21(r);
        got.push_back(r.zero());  // nothing typed yet
        p.machine().keyboard().push(key_for_char('q'));
        p.machine().keyboard().push(key_for_char('w'));
        r = Regs{};
        r.ax = 0x0600;
        r.dx = 0xFF;
        got.push_back(p.int21(r).al());
        r = Regs{};
        // AH = 0Ch empties the buffer and then runs the function in AL, here 06h. The 'w' is still
        // waiting at this point, so without the flush the zero flag would be clear.
        r.ax = 0x0C06;  // flush, then look again
        r.dx = 0xFF;
        r = p.int21(r);
        got.push_back(r.zero());
        return 0;
    });
    EXPECT_EQ(got, (std::vector<std::uint16_t>{1, 'q', 1}));
}

TEST(CriticalError, DefaultHandlerAsksAndAbortEndsTheProgram) {
    DosFixture f;
    f.pc.eject_diskette(0);
    f.frontend.keys.push_back(key_for_char('A'));
    bool after = false;
    // The program comes from the configuration and not from a diskette, so it can start although
    // drive A is empty.
    f.config.programs.add("PROBE", [&](Process& p) {
        (void)p.open("A:\\X.TXT");
        after = true;
        return 0;
    });
    // The start itself counts as successful even though the program is aborted; how it ended shows
    // only in last_exit, whose high byte is 2.
    EXPECT_EQ(f.make_dos().start("PROBE"), 0);
    // Abort must not return into the program, so the line after the open never runs.
    EXPECT_FALSE(after);
    EXPECT_EQ(f.dos->last_exit(), 0x0200);  // ended by a critical error
    const std::string screen = f.screen();
    EXPECT_NE(screen.find("Not ready error reading drive A"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Abort, Retry, Ignore? A"), std::string::npos) << screen;
}

TEST(CriticalError, RetryAfterTheDisketteIsInserted) {
    DosFixture f;
    auto diskette = f.diskette;
    put_file(*diskette, "\\HERE.TXT", "here");
    f.pc.eject_diskette(0);
    // The user puts the diskette in and presses R at the prompt.
    f.frontend.on_wait = [&](Machine&) {
        // Acts only once the prompt is on the screen and while the drive is still empty. After the
        // insertion the second condition fails, so a later wait does not press R again.
        if (f.screen().find("Abort, Retry, Ignore?") != std::string::npos && !f.pc.diskette_drive(0).media()) {
            f.pc.insert_diskette(0, diskette);
            f.frontend.keys.push_back(key_for_char('r'));
        }
    };
    bool opened = false;
    f.run([&](Process& p) {
        opened = p.open("A:\\HERE.TXT").ok();
        return 0;
    });
    EXPECT_TRUE(opened);
}

// The handler learns the kind of error from its registers: bit 7 of AH is clear for a disk, bit 0
// is set for a write, AL is the drive and the low byte of DI the error code. The error the program
// sees is 0x13 plus that code, so not ready (2) becomes 0x15 and write protect (0) stays 0x13.
TEST(CriticalError, OwnHandlerFailsTheCall) {
    struct Case {
        const char* name;
        bool eject, protect;
        std::uint16_t ax;  // the call
        std::uint16_t error;
        std::uint8_t code, write_bit;
    };
    const Case cases[] = {
        {"not ready", true, false, 0x3D00, 0x15, 2, 0},
        {"write protect", false, true, 0x3C00, 0x13, 0, 1},
    };
    for (const auto& c : cases) {
        DosFixture f;
        if (c.eject) f.pc.eject_diskette(0);
        if (c.protect) f.pc.set_diskette_protected(0, true);
        std::vector<Regs> seen;
        Regs result;
        f.run([&](Process& p) {
            Machine& m = p.machine();
            m.set_vector(0x24, m.add_native("own INT 24h", [&](Regs& r) {
                seen.push_back(r);
                r.set_al(3);  // fail
            }));
            result = call_with_path(p, c.ax, "A:\\FILE.TXT");
            return 0;
        });
        // Exactly one call: after the answer "fail" DOS must not try the access again.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0].ah() & 0x80, 0) << c.name;
        EXPECT_EQ(seen[0].ah() & 0x01, c.write_bit) << c.name;
        EXPECT_EQ(seen[0].al(), 0) << c.name;  // drive A
        EXPECT_EQ(seen[0].di & 0xFF, c.code) << c.name;
        EXPECT_TRUE(result.carry()) << c.name;
        EXPECT_EQ(result.ax, c.error) << c.name;
        // The program's handler takes the place of the default one, so the usual prompt must not
        // appear.
        EXPECT_EQ(f.screen().find("Abort"), std::string::npos) << c.name;
    }
}

// An open file waits out the diskette taken from the drive and goes on when
// the same diskette comes back; another diskette leaves its handle stale.
TEST(CriticalError, OpenFileAcrossTakingTheDisketteOut) {
    for (const bool same : {true, false}) {
        DosFixture f;
        put_file(*f.diskette, "\\DATA.TXT", "0123456789");
        auto other = formatted_diskette();
        // Both diskettes hold a file of the same name and length. A handle that merely followed
        // the name would read "cdef" from the other diskette, and the test would notice.
        put_file(*other, "\\DATA.TXT", "abcdefghij");
        std::vector<DosError> errors;
        std::string read_back;
        f.run([&](Process& p) {
            Machine& m = p.machine();
            // Answers every critical error with "fail", so that the read from the empty drive
            // returns an error and does not stop at a prompt.
            m.set_vector(0x24, m.add_native("fail", [](Regs& r) { r.set_al(3); }));
            const auto h = p.open("A:\\DATA.TXT", 2).value();
            f.pc.eject_diskette(0);
            std::array<std::uint8_t, 4> buf{};
            errors.push_back(p.read(h, buf).error());
            f.pc.insert_diskette(0, same ? std::shared_ptr<disk::DiskImage>(f.diskette) : other);
            (void)p.seek(h, 2);
            auto got = p.read(h, buf);
            if (got) read_back.assign(buf.begin(), buf.end());
            else errors.push_back(got.error());
            return 0;
        });
        EXPECT_EQ(errors.front(), DosError::not_ready) << same;
        if (same) {
            // The seek to 2 and a read of 4 bytes give "2345", which shows that the handle came
            // through the failed read unharmed.
            EXPECT_EQ(read_back, "2345");
        } else {
            ASSERT_EQ(errors.size(), 2u);
            EXPECT_EQ(errors[1], DosError::invalid_handle);
        }
    }
}

// The child sets INT 24h and ends without putting it back. The parent must find its old vector
// again, since the child's handler has no business answering for another program.
TEST(CriticalError, HandlerOfAProgramIsRestoredWhenItEnds) {
    DosFixture f;
    f.install("\\HOOK.COM", "HOOK", [](Process& p) {
        Machine& m = p.machine();
        m.set_vector(0x24, m.add_native("hook", [](Regs& r) { r.set_al(3); }));
        return 0;
    });
    FarPtr before{}, after{};
    f.run([&](Process& p) {
        before = p.machine().vector(0x24);
        EXPECT_TRUE(p.exec("A:\\HOOK.COM", "").ok());
        after = p.machine().vector(0x24);
        return 0;
    });
    EXPECT_EQ(before, after);
}

TEST(Break, CtrlBreakAtConsoleInputEndsTheProgram) {
    DosFixture f;
    bool pressed = false;
    f.frontend.on_wait = [&](Machine& m) {
        // Break is pressed at the first wait only; the flag keeps a later wait, after the child
        // has ended, from being interrupted as well.
        if (!pressed) {
            pressed = true;
            m.press_break();
        }
    };
    bool after = false;
    f.install("\\WAIT.COM", "WAIT", [&](Process& p) {
        Regs r;
        r.ax = 0x0100;
        p.int21(r);
        after = true;
        return 0;
    });
    std::uint16_t word = 0;
    f.run([&](Process& p) {
        auto w = p.exec("A:\\WAIT.COM", "");
        // 0xFFFF stands for a failed exec, so that it cannot be mistaken for an exit word.
        word = w.ok() ? *w : 0xFFFF;
        return 0;
    });
    EXPECT_FALSE(after);
    // The high byte 1 says that the program was ended by a break, and its exit code in the low
    // byte is 0.
    EXPECT_EQ(word, 0x0100);
}

}  // namespace
}  // namespace slotdisk::dos::test
