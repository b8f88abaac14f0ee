// Real programs that EXEC loads and the x86 emulator runs: the .COM and
// .EXE layouts, how they end, and how one that runs away ends.

#include "dos_fixture.hpp"

#include "../src/program_loader.hpp"

namespace slotdisk::dos {
namespace {

using test::DosFixture;
using test::put_file;

using Bytes = std::vector<std::uint8_t>;

struct Seen {
    Regs regs;  // at the INT 60h the program makes first, CS:IP where it returns to
    std::uint16_t psp = 0;
};

// INT 60h goes to a native handler that records the registers there.
void watch_int60(Process& p, Seen& seen) {
    Machine& m = p.machine();
    m.set_vector(0x60, m.add_native("test probe", [&seen, &p, &m](Regs& r) {
        seen.regs = r;
        const std::uint32_t frame = FarPtr{r.ss, r.sp}.linear();
        seen.regs.ip = m.memory().read16(frame);
        seen.regs.cs = m.memory().read16(frame + 2);
        seen.psp = p.dos().current_psp();
    }));
}

// What an MZ file built for a test holds.
struct ExeLayout {
    Bytes code;
    std::uint16_t min_alloc = 0x100, max_alloc = 0xFFFF;
    std::uint16_t ss = 0, sp = 0x200, cs = 0, ip = 0;
    std::vector<FarPtr> relocations;
    std::uint16_t pages_short = 0;  // the header's page count this much too high
};

ExeLayout layout_of(const Bytes& code, std::vector<FarPtr> relocations = {}, std::uint16_t pages_short = 0) {
    ExeLayout s;
    s.code = code;
    s.relocations = std::move(relocations);
    s.pages_short = pages_short;
    return s;
}

// An MZ file: header, relocation table at 1Ch, then the load module.
Bytes make_exe(const ExeLayout& s) {
    const std::size_t header_bytes = (0x1C + 4 * s.relocations.size() + 15) / 16 * 16;
    Bytes file(header_bytes, 0);
    file.insert(file.end(), s.code.begin(), s.code.end());
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        file[at] = std::uint8_t(v);
        file[at + 1] = std::uint8_t(v >> 8);
    };
    file[0] = 'M';
    file[1] = 'Z';
    put16(0x02, std::uint16_t(file.size() % 512));
    put16(0x04, std::uint16_t((file.size() + 511) / 512 + s.pages_short));
    put16(0x06, std::uint16_t(s.relocations.size()));
    put16(0x08, std::uint16_t(header_bytes / 16));
    put16(0x0A, s.min_alloc);
    put16(0x0C, s.max_alloc);
    put16(0x0E, s.ss);
    put16(0x10, s.sp);
    put16(0x14, s.ip);
    put16(0x16, s.cs);
    put16(0x18, 0x1C);
    for (std::size_t i = 0; i < s.relocations.size(); ++i) {
        put16(0x1C + 4 * i, s.relocations[i].offset);
        put16(0x1E + 4 * i, s.relocations[i].segment);
    }
    return file;
}

const Bytes probe_then_exit = {0xCD, 0x60, 0xB8, 0x00, 0x4C, 0xCD, 0x21};  // int 60h; mov ax, 4C00h; int 21h

TEST(X86Program, ComLayoutAsDosGivesIt) {
    DosFixture f;
    put_file(*f.diskette, "\\PSP.COM", probe_then_exit);
    Seen seen;
    std::uint16_t largest = 0;
    f.run([&](Process& p) {
        watch_int60(p, seen);
        Regs r;
        r.ax = 0x4800;
        r.bx = 0xFFFF;
        largest = p.int21(r).bx;
        auto done = p.exec("A:\\PSP.COM", " B:FILE.TXT Q:OTHER.DAT");
        EXPECT_TRUE(done.ok());
        return 0;
    });
    const Memory& mem = f.mem();
    const std::uint16_t psp = seen.psp;
    const Regs& r = seen.regs;
    EXPECT_EQ(r.cs, psp);
    EXPECT_EQ(r.ds, psp);
    EXPECT_EQ(r.es, psp);
    EXPECT_EQ(r.ss, psp);
    EXPECT_EQ(r.sp, 0xFFFE - 6) << "the INT's frame below the zero word";
    EXPECT_EQ(mem.read16(FarPtr{psp, 0xFFFE}), 0) << "RET reaches PSP:0000";
    EXPECT_EQ(r.ax, 0xFF00) << "FCB 1's drive B is there, FCB 2's Q is not";
    struct Field {
        const char* name;
        std::uint16_t at;
        std::string bytes;
    };
    const std::string env_segment(1, char(0));
    const Field fields[] = {
        {"INT 20h", 0x00, "\xCD\x20"},
        {"FCB 1", 0x5C, std::string("\x02" "FILE    TXT", 12)},
        {"FCB 2", 0x6C, std::string("\x11" "OTHER   DAT", 12)},
        {"tail", 0x80, std::string("\x17 B:FILE.TXT Q:OTHER.DAT\r")},
    };
    for (const Field& field : fields) {
        std::string got;
        for (std::size_t i = 0; i < field.bytes.size(); ++i) got.push_back(char(mem.read8(FarPtr{psp, std::uint16_t(field.at + i)})));
        EXPECT_EQ(got, field.bytes) << field.name;
    }
    // All the memory there was, less the environment block before it.
    const std::uint16_t top = mem.read16(FarPtr{psp, 0x02});
    EXPECT_GE(top - psp, largest - 0x40);
    EXPECT_EQ(top, 0x9F00);
    const std::uint16_t env = mem.read16(FarPtr{psp, 0x2C});
    std::string env_text;
    for (std::uint16_t i = 0; i < 80; ++i) env_text.push_back(char(mem.read8(FarPtr{env, i})));
    EXPECT_NE(env_text.find("COMSPEC=A:\\COMMAND.COM"), std::string::npos);
    EXPECT_NE(env_text.find("A:\\PSP.COM"), std::string::npos);
}

// The load module at PSP+10h with each relocated word moved by that
// segment; the block as big as the header's maximum allows (or all there
// is, the least it needs failing); SS:SP and CS:IP from the header.
TEST(X86Program, ExeLoadRelocationsAndAllocation) {
    // The probe at 0002:0000, relocated words at 0000:0010 and 0001:0004.
    Bytes code(0x20, 0x90);
    code[0x10] = 0x34;
    code[0x11] = 0x12;
    code[0x14] = 0x01;
    code[0x15] = 0x00;
    code.insert(code.end(), probe_then_exit.begin(), probe_then_exit.end());
    struct Case {
        const char* name;
        std::uint16_t min_alloc, max_alloc;
        std::optional<std::uint16_t> block;  // nullopt: all that is free; 0: refused
    };
    const std::uint16_t module = 0x10 + 3;
    const Case cases[] = {
        {"maximum FFFFh takes all", 0x100, 0xFFFF, std::nullopt},
        {"maximum below that takes only it", 0x100, 0x400, std::uint16_t(module + 0x400)},
        {"maximum below the minimum takes the minimum", 0x300, 0x10, std::uint16_t(module + 0x300)},
        {"a minimum beyond memory is refused", 0xF000, 0xFFFF, std::uint16_t(0)},
        {"both 0 load at the top of all there is", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExeLayout layout = layout_of(code, {FarPtr{0, 0x10}, FarPtr{1, 0x04}});
        layout.min_alloc = c.min_alloc;
        layout.max_alloc = c.max_alloc;
        layout.ss = 0x0001;
        layout.sp = 0x0100;
        layout.cs = 0x0002;
        DosFixture f;
        put_file(*f.diskette, "\\RELOC.EXE",
                 make_exe(layout));
        Seen seen;
        std::optional<DosError> error;
        f.run([&](Process& p) {
            watch_int60(p, seen);
            auto done = p.exec("A:\\RELOC.EXE", "");
            if (!done) error = done.error();
            return 0;
        });
        if (c.block == 0) {
            EXPECT_EQ(error, DosError::insufficient_memory);
            continue;
        }
        ASSERT_FALSE(error);
        const Memory& mem = f.mem();
        const std::uint16_t psp = seen.psp, top = mem.read16(FarPtr{psp, 0x02});
        if (c.block) {
            EXPECT_EQ(top - psp, *c.block);
        } else {
            EXPECT_EQ(top, 0x9F00);
        }
        const std::uint16_t load = c.min_alloc == 0 && c.max_alloc == 0 ? std::uint16_t(top - 3) : std::uint16_t(psp + 0x10);
        EXPECT_EQ(seen.regs.cs, load + 2);
        EXPECT_EQ(seen.regs.ip, 2) << "after the INT";
        EXPECT_EQ(seen.regs.ss, load + 1);
        EXPECT_EQ(seen.regs.sp, 0x100 - 6);
        EXPECT_EQ(seen.regs.ds, psp);
        EXPECT_EQ(seen.regs.es, psp);
        EXPECT_EQ(mem.read16(FarPtr{load, 0x10}), std::uint16_t(0x1234 + load));
        EXPECT_EQ(mem.read16(FarPtr{load, 0x14}), std::uint16_t(0x0001 + load));
    }
}

// 4B03h: the load module where the caller says, relocated by its factor; nothing runs.
TEST(X86Program, OverlayLoadsAtTheGivenSegment) {
    DosFixture f;
    Bytes code(0x20, 0xF4);  // HLT, were it run
    code[0x10] = 0x34;
    code[0x11] = 0x12;
    put_file(*f.diskette, "\\OVERLAY.EXE", make_exe(layout_of(code, {FarPtr{1, 0}})));
    put_file(*f.diskette, "\\PLAIN.BIN", Bytes{1, 2, 3});
    constexpr std::uint16_t at = 0x5000, factor = 0x0100;
    f.run([&](Process& p) {
        Memory& mem = p.machine().memory();
        const FarPtr block = p.scratch() + 0x7000;
        for (const char* file : {"A:\\PLAIN.BIN", "A:\\OVERLAY.EXE"}) {
            const std::uint16_t segment = std::string_view(file).ends_with("BIN") ? std::uint16_t(at + 0x100) : at;
            mem.write16(block, segment);
            mem.write16(block + 2, factor);
            Regs call;
            call.ax = 0x4B03;
            const FarPtr name = p.scratch() + 0x7000 + 0x10;
            for (std::size_t i = 0; file[i]; ++i) mem.write8(name + std::uint16_t(i), std::uint8_t(file[i]));
            mem.write8(name + std::uint16_t(std::string_view(file).size()), 0);
            call.ds = name.segment;
            call.dx = name.offset;
            call.es = block.segment;
            call.bx = block.offset;
            EXPECT_FALSE(p.int21(call).carry()) << file;
        }
        return 0;
    });
    EXPECT_EQ(f.mem().read16(FarPtr{at, 0x10}), 0x1234 + factor);
    EXPECT_EQ(f.mem().read8(FarPtr{at, 0x00}), 0xF4);
    EXPECT_EQ(f.mem().read8(FarPtr{at + 0x100, 0x02}), 3);
}

TEST(X86Program, DamagedExeHeaders) {
    const Bytes code(0x40, 0x90);
    struct Case {
        const char* name;
        ExeLayout layout;
        bool ok;
    };
    const Case cases[] = {
        {"sound", layout_of(code), true},
        {"a relocation past the module", layout_of(code, {FarPtr{0, 0x3F}}), false},
        {"a relocation in its last word", layout_of(code, {FarPtr{0, 0x3E}}), true},
        {"pages past the file load what there is", layout_of(code, {}, 3), true},
    };
    for (const Case& c : cases) {
        const Bytes file = make_exe(c.layout);
        const auto header = parse_exe_header(file);
        EXPECT_EQ(header.ok(), c.ok) << c.name;
        if (header) {
            EXPECT_EQ(header->module_size, code.size()) << c.name;
        }
    }
    Bytes cut = make_exe(layout_of(code));
    cut[0x08] = 0x40;  // header paragraphs past the end
    EXPECT_FALSE(parse_exe_header(cut).ok());
    cut = make_exe(layout_of(code));
    cut[0x06] = 0x50;  // relocations past the end
    EXPECT_FALSE(parse_exe_header(cut).ok());
}

// Every way a program ends hands its exit code to the parent; one that runs
// away ends with a line that says why and code 255, and DOS goes on.
TEST(X86Program, EndingsAndRunaways) {
    struct Case {
        const char* name;
        Bytes code;
        std::uint16_t exit;
        const char* screen;
    };
    const Case cases[] = {
        {"4Ch", {0xB8, 0x07, 0x4C, 0xCD, 0x21}, 0x0007, ""},
        {"00h", {0xB4, 0x00, 0xCD, 0x21}, 0x0000, ""},
        {"INT 20h", {0xCD, 0x20}, 0x0000, ""},
        {"RET to PSP:0000", {0xC3}, 0x0000, ""},
        {"an unknown call returns AL 0 and no carry",
         {0xB4, 0xEE, 0xCD, 0x21, 0x72, 0x04, 0xB4, 0x4C, 0xCD, 0x21, 0xB8, 0x09, 0x4C, 0xCD, 0x21}, 0x0000, ""},
        {"an invalid instruction", {0x0F, 0x0B}, 0x00FF, "RUN.COM stopped: an invalid instruction at "},
        {"HLT with interrupts off", {0xFA, 0xF4}, 0x00FF, "RUN.COM stopped: the processor is halted"},
        {"a jump to itself", {0xEB, 0xFE}, 0x00FF, "RUN.COM stopped: the program waits in a loop for ever"},
        {"into empty memory", {0xE9, 0x00, 0x10}, 0x00FF, "RUN.COM stopped: the program ran into empty memory at "},
        {"a divide overflow", {0x31, 0xC0, 0xF6, 0xF0}, 0x00FF, "Divide overflow"},
        {"far into the top of memory", {0xEA, 0xF0, 0xFF, 0xFF, 0xFF}, 0x00FF, "RUN.COM stopped: "},
        {"a DOS call with a buffer past the end of memory",
         {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xBA, 0xF0, 0xFF, 0xB9, 0xFF, 0xFF, 0xBB, 0x01, 0x00, 0xB4, 0x40, 0xCD, 0x21,
          0xB8, 0x00, 0x4C, 0xCD, 0x21},
         0x00FF, "RUN.COM stopped: a buffer past the end of memory (call at "},
        {"protected mode with no descriptor table",
         {0x0F, 0x20, 0xC0, 0x0C, 0x01, 0x0F, 0x22, 0xC0, 0xB8, 0x10, 0x00, 0x8E, 0xD8, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
         0x00FF, "RUN.COM stopped: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DosFixture f;
        put_file(*f.diskette, "\\RUN.COM", c.code);
        put_file(*f.diskette, "\\NEXT.COM", Bytes{0xB8, 0x07, 0x4C, 0xCD, 0x21});
        std::uint16_t exit = 0xFFFF;
        f.run([&](Process& p) {
            auto done = p.exec("A:\\RUN.COM", "");
            EXPECT_TRUE(done.ok());
            exit = done ? *done : std::uint16_t(0xFFFF);
            // The machine goes on: DOS still answers, the next program runs.
            Regs r;
            r.ax = 0x3000;
            EXPECT_EQ(p.int21(r).al(), 3);
            auto next = p.exec("A:\\NEXT.COM", "");
            EXPECT_TRUE(next.ok() && *next == 7);
            return 0;
        });
        EXPECT_EQ(exit, c.exit);
        if (*c.screen) {
            EXPECT_NE(f.screen().find(c.screen), std::string::npos) << f.screen();
        }
    }
}

// 59h after a failed call: its error with class, action and locus.
TEST(X86Program, ExtendedErrorOfTheLastFailure) {
    DosFixture f;
    Regs got;
    f.run([&](Process& p) {
        EXPECT_FALSE(p.open("A:\\NOWHERE.TXT").ok());
        Regs r;
        r.ax = 0x5900;
        got = p.int21(r);
        return 0;
    });
    EXPECT_EQ(got.ax, 0x0002);
    EXPECT_EQ(got.bh(), 0x08) << "not found";
    EXPECT_EQ(got.bl(), 0x03) << "ask the user";
    EXPECT_EQ(got.ch(), 0x02) << "a block device";
}

// A stand-in whose native program this PC does not have runs its own x86
// code, as on any PC: the message, and exit code 1.
TEST(X86Program, StandInWithoutItsNativeProgramRunsItsStub) {
    DosFixture f;
    put_file(*f.diskette, "\\GHOST.EXE", make_program_file("NOBODY"));
    std::uint16_t exit = 0;
    f.run([&](Process& p) {
        auto done = p.exec("A:\\GHOST.EXE", "");
        exit = done ? *done : std::uint16_t(0xFFFF);
        return 0;
    });
    EXPECT_EQ(exit, 1);
    EXPECT_NE(f.screen().find(std::string(real_pc_message)), std::string::npos);
}

}  // namespace
}  // namespace slotdisk::dos
