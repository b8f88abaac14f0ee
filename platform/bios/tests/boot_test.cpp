#include "pc_fixture.hpp"

#include "../src/x86_emulator.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace slotdisk {
namespace {

using disk::Geometry;
using disk::MemoryImage;

// A file that cannot be opened gives an empty vector. The size check reports that by name but lets
// the test go on.
std::vector<std::uint8_t> boot_image(const std::string& name) {
    std::ifstream in(std::string(BOOT_IMAGE_DIR) + "/" + name + ".bin", std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), 512u) << name;
    return bytes;
}

// The image comes back shared, so a test can write further sectors after the PC has been given the
// disk. The geometry is cylinders, heads, sectors per track: {80, 2, 18} makes 2880 sectors.
std::shared_ptr<MemoryImage> disk_with(Geometry g, const std::vector<std::uint8_t>& sector, std::uint32_t lba = 0) {
    auto image = std::make_shared<MemoryImage>(g);
    EXPECT_EQ(image->write(lba, sector), disk::DiskStatus::ok);
    return image;
}

// The 31 characters compared are 30 of text and the newline, so the check also shows that nothing
// follows the drive number on that row.
TEST(Boot, DisketteWrittenFor0000_7C00) {
    test::PcFixture f;
    f.pc.insert_diskette(0, disk_with({80, 2, 18}, boot_image("hello_0000")));
    f.pc.run();
    EXPECT_EQ(f.frontend.halts, 1);
    EXPECT_EQ(f.frontend.halt_reason, "the processor is halted");
    EXPECT_EQ(f.pc.video().screen_text().substr(0, 31), "Hello from 0000:7C00, drive 00\n");
    EXPECT_EQ(f.pc.boot_drive(), 0x00);
}

// 07C0:0000 and 0000:7C00 are the same linear address, 07C0h * 16 = 7C00h; only the sector's idea
// of its segment differs.
TEST(Boot, FixedDiskWrittenFor07C0_0000WhenDriveAIsEmpty) {
    test::PcFixture f;
    f.pc.add_fixed_disk(disk_with({615, 4, 17}, boot_image("hello_07c0")));
    f.pc.run();
    EXPECT_EQ(f.frontend.halt_reason, "the program waits in a loop for ever");
    EXPECT_EQ(f.pc.video().row_text(0).substr(0, 20), "Hello from 07C0:0000");
    EXPECT_EQ(f.pc.boot_drive(), 0x80);
}

TEST(Boot, UnreadableOrUnsignedDisketteFallsBackToTheFixedDisk) {
    // A blank diskette is unformatted, so its boot sector cannot be read; the other one reads but
    // carries no boot signature.
    for (bool blank : {true, false}) {
        test::PcFixture f;
        auto diskette = std::make_shared<MemoryImage>(Geometry{80, 2, 18}, blank);
        f.pc.insert_diskette(0, diskette);
        f.pc.add_fixed_disk(disk_with({615, 4, 17}, boot_image("hello_07c0")));
        f.pc.run();
        EXPECT_EQ(f.pc.boot_drive(), 0x80) << blank;
    }
}

// Code translated from one boot sector must not outlive its bytes: with the
// diskette out, a restart runs the fixed disk's sector from the same address.
TEST(Boot, RestartRunsTheNewBootSectorNotTheOldOne) {
    test::PcFixture f;
    f.pc.insert_diskette(0, disk_with({80, 2, 18}, boot_image("hello_0000")));
    f.pc.add_fixed_disk(disk_with({615, 4, 17}, boot_image("hello_07c0")));
    // The first halt swaps the boot source and restarts. restart() must not return here, or
    // halted() would go on to power the machine off.
    f.frontend.on_halted = [&](Machine& m) {
        // halts is counted before this callback, so it is 1 at the first halt; at the second the
        // early return lets halted() power off and end run().
        if (f.frontend.halts > 1) return;
        EXPECT_EQ(f.pc.video().row_text(0).substr(0, 20), "Hello from 0000:7C00");
        f.pc.eject_diskette(0);
        m.restart();
    };
    f.pc.run();
    EXPECT_EQ(f.frontend.halts, 2);
    EXPECT_EQ(f.pc.video().row_text(0).substr(0, 20), "Hello from 07C0:0000");
    EXPECT_EQ(f.pc.boot_drive(), 0x80);
}

// With neither diskette nor fixed disk the reason goes to the front end and a message stays on the
// screen.
TEST(Boot, NothingToBootFrom) {
    test::PcFixture f;
    f.pc.run();
    EXPECT_EQ(f.frontend.halt_reason, "no bootable disk");
    EXPECT_NE(f.pc.video().screen_text().find("No system disk"), std::string::npos);
}

// The boot code hooks a vector of its own, calls the BIOS, waits for a key,
// then restarts the machine the warm way.
TEST(Boot, EmulatedCodeUsesVectorsBiosAndWarmRestart) {
    test::PcFixture f;
    auto card = disk_with({615, 4, 17}, boot_image("hooks"));
    // The boot code reads this sector to 0000:8000, where the 5Ah pattern proves that the transfer
    // took place.
    std::vector<std::uint8_t> second(512, 0x5A);
    card->write(1, second);
    f.pc.add_fixed_disk(card);
    int waits = 0;
    // Called once in each of the two boots. The first call checks the results and supplies the key
    // that leads to the restart; the second powers off, which throws, so the checks below are not
    // repeated.
    f.frontend.on_key_wanted = [&](Machine& m, bool blocking) {
        ASSERT_TRUE(blocking);
        if (++waits == 2) m.power_off();
        const Memory& mem = m.memory();
        // The boot code leaves its results from 7DF0h on, which is offset 1F0h of its own sector,
        // just below the signature at 7DFEh.
        EXPECT_EQ(mem.read16(0x7DF0), 0x1112);  // its own INT 60h handler ran
        EXPECT_EQ(mem.read16(0x7DF2), mem.read16(bda::equipment_word));
        EXPECT_EQ(mem.read16(0x7DF4), 0x0001);  // AH = 0, AL = 1 sector
        EXPECT_EQ(mem.read16(0x7DF6) & Regs::carry_flag, 0);
        EXPECT_EQ(mem.read8(0x8000), 0x5A);
        EXPECT_EQ(f.pc.video().row_text(0).substr(0, 1), "R");
        // Character 79h with scan code 15h; the boot code stores the pair as the word 1579h at
        // 7DF8h.
        m.keyboard().push({'y', 0x15});
    };
    std::uint16_t key_seen = 0, flag_seen = 0;
    // The two words are copied out here because the second boot loads the sector over 7DF8h again.
    f.frontend.on_restarting = [&](Machine& m) {
        // Between the unwinding and the next boot, memory is as the code left it.
        key_seen = m.memory().read16(0x7DF8);
        flag_seen = m.memory().read16(bda::reset_flag);
    };
    f.pc.run();
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(key_seen, 0x1579);
    EXPECT_EQ(flag_seen, warm_restart_flag);
    EXPECT_EQ(f.frontend.restarts, 1);
    EXPECT_EQ(f.pc.machine().boots(), 2u);
}

// The sector in the file loads sector 1 to 7C00h and jumps there. That second arrival at 7C00h is
// where the native system is recognised and takes over.
TEST(Boot, MasterBootProgramHandsOverToANativeSystem) {
    test::PcFixture f;
    auto card = disk_with({615, 4, 17}, boot_image("chain"));
    std::vector<std::uint8_t> native(512, 0);
    const std::string signature = "NATIVE SYSTEM";
    // The text starts at offset 3, where the recogniser below looks for it; the two bytes at the
    // end are the boot signature.
    std::copy(signature.begin(), signature.end(), native.begin() + 3);
    native[510] = 0x55;
    native[511] = 0xAA;
    card->write(1, native);
    f.pc.add_fixed_disk(card);
    int started = 0;
    // Starts at a value that differs from the expected 80h, so a drive number that was not passed
    // on shows up.
    std::uint8_t started_drive = 0xFF;
    // The first function decides from the sector's bytes whether it is this system, the second
    // starts it. The chain sector has to be turned down by the first, or its own code would not
    // run.
    f.pc.add_native_boot({[&](std::span<const std::uint8_t> s) {
                              return std::string_view(reinterpret_cast<const char*>(s.data()) + 3, 13) == signature;
                          },
                          [&](Machine& m, std::uint8_t drive) {
                              ++started;
                              started_drive = drive;
                              EXPECT_EQ(m.memory().read8(0x0600), 0x31);  // the program moved itself
                          }});
    f.pc.run();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(started_drive, 0x80);
    EXPECT_EQ(f.frontend.halt_reason, "the system has stopped");
}

// RETF 2 drops the flags saved by the interrupt instead of restoring them, so the carry set by STC
// reaches the caller; IRET would bring the old flag back. AX returns as 40 + 2 = 42.
TEST(Boot, NativeCodeCallsAnEmulatedHandler) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    // add ax, bx ; stc ; retf 2
    const std::uint8_t code[] = {0x01, 0xD8, 0xF9, 0xCA, 0x02, 0x00};
    // Segment 3000h * 16 gives linear 30000h, the address that the vector set below names.
    for (std::size_t i = 0; i < sizeof code; ++i) m.memory().write8(0x30000 + std::uint32_t(i), code[i]);
    m.set_vector(0x61, {0x3000, 0});
    Regs r;
    r.ax = 40;
    r.bx = 2;
    m.interrupt(0x61, r);
    EXPECT_EQ(r.ax, 42);
    EXPECT_TRUE(r.carry());
}

void put_code(Machine& m, std::uint32_t linear, std::initializer_list<std::uint8_t> code) {
    for (std::uint8_t b : code) m.memory().write8(linear++, b);
}

// Calls nest both ways: native code calls x86 code that calls a native
// handler that calls x86 code that calls a native handler again. Each level
// gets the registers its callee returns, and keeps every other one, the
// high words of the 32-bit registers included.
TEST(Boot, CallsNestBetweenNativeAndX86Code) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x30000, {
        0x66, 0xBF, 0x00, 0x00, 0xCD, 0xAB,  // mov edi, 0xABCD0000
        0xB8, 0x05, 0x00,                    // mov ax, 5
        0xBE, 0x77, 0x77,                    // mov si, 7777h
        0xCD, 0x60,                          // int 60h
        0x66, 0xA3, 0x00, 0x01,              // mov [100h], eax
        0x89, 0x36, 0x04, 0x01,              // mov [104h], si
        0x66, 0x89, 0x3E, 0x08, 0x01,        // mov [108h], edi
        0x9C, 0x8F, 0x06, 0x0C, 0x01,        // pushf ; pop word [10Ch]
        0xCF,                                // iret
    });
    put_code(m, 0x31000, {
        0x40,              // inc ax
        0x66, 0x31, 0xFF,  // xor edi, edi
        0xCD, 0x62,        // int 62h
        0xCF,              // iret
    });
    int depth_seen = 0;
    m.set_vector(0x60, m.add_native("outer native", [&](Regs& r) {
        r.ax = std::uint16_t(r.ax + 100);
        m.interrupt(0x61, r);
        r.set_carry(true);
    }));
    m.set_vector(0x61, {0x3100, 0});
    m.set_vector(0x62, m.add_native("inner native", [&](Regs& r) {
        r.ax = std::uint16_t(r.ax * 2);
        depth_seen = 1;
    }));
    m.set_vector(0x63, {0x3000, 0});
    Regs r;
    r.ds = 0x3000;
    m.interrupt(0x63, r);
    EXPECT_EQ(depth_seen, 1);
    const Memory& mem = m.memory();
    EXPECT_EQ(mem.read16(0x30100), (5 + 100 + 1) * 2);
    EXPECT_EQ(mem.read16(0x30102), 0x0000) << "EAX's high word as the x86 code left it";
    EXPECT_EQ(mem.read16(0x30104), 0x7777);
    EXPECT_EQ(mem.read32(0x30108), 0xABCD0000u) << "DI from the handler, EDI's high word kept";
    EXPECT_TRUE(mem.read16(0x3010C) & Regs::carry_flag);
}

// Code that native code rewrites between two runs of it runs as rewritten.
TEST(Boot, CodeThatNativeCodeRewritesRunsAnew) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x30000, {
        0xE8, 0x08, 0x00,  // call sub
        0x89, 0xC2,        // mov dx, ax
        0xCD, 0x64,        // int 64h: sub now moves 2
        0xE8, 0x01, 0x00,  // call sub
        0xCF,              // iret
        0xB8, 0x01, 0x00,  // sub: mov ax, 1
        0xC3,              // ret
    });
    m.set_vector(0x64, m.add_native("rewrite", [&](Regs&) { m.memory().write16(0x3000C, 2); }));
    m.set_vector(0x63, {0x3000, 0});
    Regs r;
    m.interrupt(0x63, r);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(r.ax, 2);
}

// Native code and an x86 handler that call each other for ever end with a
// reason once the handlers' stack is used up, not with the host's stack.
TEST(Boot, EndlessMutualCallsEndWithAReason) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x31000, {0xCD, 0x60, 0xCF});  // int 60h ; iret
    m.set_vector(0x61, {0x3100, 0});
    m.set_vector(0x60, m.add_native("calls back", [&](Regs& r) { m.interrupt(0x61, r); }));
    Regs r;
    try {
        m.interrupt(0x61, r);
        ADD_FAILURE() << "returned";
    } catch (const CodeRanAway& e) {
        EXPECT_EQ(e.why, "x86 handlers called each other too deep");
    }
}

// The ROM's date and model byte say AT, as programs read them to tell the
// machine; its system services say there is nothing more.
TEST(Boot, RomSaysAtWithNothingMore) {
    test::PcFixture f;
    f.pc.machine().power_on();
    const Memory& mem = f.pc.machine().memory();
    EXPECT_EQ(mem.read8(0xFFFFE), 0xFC);
    std::string date;
    for (std::uint32_t i = 0; i < 8; ++i) date.push_back(char(mem.read8(0xFFFF5 + i)));
    EXPECT_EQ(date, "01/10/84");
    EXPECT_EQ(mem.read16(0xFFFF0), 0xFFCD) << "the restart entry's trap is still there";
    // INT 15h: no extended memory, and nothing else of an AT's system services.
    Regs r;
    r.ax = 0x8800;
    f.pc.machine().interrupt(0x15, r);
    EXPECT_EQ(r.ax, 0);
    EXPECT_FALSE(r.carry());
    r.ax = 0xC000;
    f.pc.machine().interrupt(0x15, r);
    EXPECT_EQ(r.ah(), 0x86);
    EXPECT_TRUE(r.carry());
}

// x86 code that rewrites its own next instruction runs it as rewritten.
TEST(Boot, SelfModifyingCodeRunsAsWritten) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x30000, {
        0x2E, 0xC6, 0x06, 0x07, 0x00, 0x02,  // mov byte [cs:7], 2
        0xB0, 0x01,                          // mov al, 1 (now 2)
        0xCF,                                // iret
    });
    m.set_vector(0x63, {0x3000, 0});
    Regs r;
    m.interrupt(0x63, r);
    EXPECT_EQ(r.al(), 2);
}

// x86 code that rewrites a routine it ran before, on another page, runs it
// as rewritten: the store drops what was translated there.
TEST(Boot, CodeRewrittenOnAnotherPageRunsAnew) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x30000, {
        0x9A, 0x00, 0x00, 0x00, 0x32,        // call far 3200:0000
        0x89, 0xC2,                          // mov dx, ax
        0xB8, 0x00, 0x32,                    // mov ax, 3200h
        0x8E, 0xD8,                          // mov ds, ax
        0xC6, 0x06, 0x01, 0x00, 0x02,        // mov byte [1], 2
        0x9A, 0x00, 0x00, 0x00, 0x32,        // call far 3200:0000
        0xCF,                                // iret
    });
    put_code(m, 0x32000, {0xB8, 0x01, 0x00, 0xCB});  // mov ax, 1 ; retf
    m.set_vector(0x63, {0x3000, 0});
    Regs r;
    m.interrupt(0x63, r);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(r.ax, 2);
    EXPECT_TRUE(X86Emulator::stores_take_short_path())
        << "the program lacks the exported functions that keep a guest store short";
}

// A page that took the program's stores as data and then ran as code
// looks for code again at the next store: the routine the program wrote,
// ran and rewrote runs as rewritten, once the page has lost its code too.
TEST(Boot, RoutineWrittenRunAndRewrittenByTheProgramRunsAsRewritten) {
    test::PcFixture f;
    f.pc.machine().power_on();
    Machine& m = f.pc.machine();
    put_code(m, 0x30000, {
        0xB8, 0x00, 0x34,                    // mov ax, 3400h
        0x8E, 0xD8,                          // mov ds, ax
        0xC7, 0x06, 0x00, 0x00, 0xB8, 0x01,  // mov word [0], 01B8h   (mov ax, 1
        0xC7, 0x06, 0x02, 0x00, 0x00, 0xCB,  // mov word [2], 0CB00h   retf)
        0x9A, 0x00, 0x00, 0x00, 0x34,        // call far 3400:0000
        0x89, 0xC2,                          // mov dx, ax
        0xC6, 0x06, 0x01, 0x00, 0x02,        // mov byte [1], 2
        0x9A, 0x00, 0x00, 0x00, 0x34,        // call far 3400:0000
        0x89, 0xC1,                          // mov cx, ax
        0xC6, 0x06, 0x01, 0x00, 0x03,        // mov byte [1], 3
        0xC6, 0x06, 0x10, 0x00, 0x00,        // mov byte [10h], 0 (a store on a page of no code)
        0xC6, 0x06, 0x01, 0x00, 0x04,        // mov byte [1], 4
        0x9A, 0x00, 0x00, 0x00, 0x34,        // call far 3400:0000
        0xCF,                                // iret
    });
    m.set_vector(0x63, {0x3000, 0});
    Regs r;
    m.interrupt(0x63, r);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.ax, 4);
}

// Translations outlive a power on only where the same bytes came back: a
// routine loaded again with one byte changed runs as loaded.
TEST(Boot, CodeLoadedAgainAfterPowerOnRunsAsLoaded) {
    test::PcFixture f;
    Machine& m = f.pc.machine();
    const auto run_routine = [&](std::uint8_t value) {
        m.power_on();
        put_code(m, 0x30000, {0x9A, 0x00, 0x00, 0x00, 0x32, 0xCF});  // call far 3200:0000 ; iret
        put_code(m, 0x32000, {0xB8, value, 0x00, 0xCB});              // mov ax, value ; retf
        m.set_vector(0x63, {0x3000, 0});
        Regs r;
        m.interrupt(0x63, r);
        return r.ax;
    };
    EXPECT_EQ(run_routine(1), 1);
    EXPECT_EQ(run_routine(1), 1);
    EXPECT_EQ(run_routine(2), 2);
}

// Every way of looping on one instruction in a handler that native code
// called ends that code with the reason, for the program that owns it to
// end (or, with none, the PC to halt).
TEST(Boot, LoopOnOneInstructionHaltsThePc) {
    struct Loop {
        const char* name;
        std::vector<std::uint8_t> code;  // at 3000:0000
        const char* why;
    };
    const Loop loops[] = {
        {"jmp short $", {0xEB, 0xFE}, "the program waits in a loop for ever"},
        {"jmp near $", {0xE9, 0xFD, 0xFF}, "the program waits in a loop for ever"},
        {"jmp far $", {0xEA, 0x00, 0x00, 0x00, 0x30}, "the program waits in a loop for ever"},
        {"cli; hlt", {0xFA, 0xF4}, "the processor is halted"},
    };
    for (const Loop& loop : loops) {
        test::PcFixture f;
        f.pc.machine().power_on();
        Machine& m = f.pc.machine();
        for (std::size_t i = 0; i < loop.code.size(); ++i) m.memory().write8(0x30000 + std::uint32_t(i), loop.code[i]);
        m.set_vector(0x61, {0x3000, 0});
        Regs r;
        try {
            m.interrupt(0x61, r);
            ADD_FAILURE() << loop.name << " returned";
        } catch (const CodeRanAway& e) {
            EXPECT_EQ(e.why, loop.why) << loop.name;
        }
    }
}

}  // namespace
}  // namespace slotdisk
