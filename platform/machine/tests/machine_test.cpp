#include "slotdisk/machine/folder_lock.hpp"
#include "slotdisk/machine/machine.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace slotdisk {
namespace {

TEST(Machine, InterruptGoesThroughTheVectorInMemory) {
    Machine m{MachineConfig{}};
    int bios = 0, silent = 0;
    const FarPtr bios_entry = m.add_native("video", [&](Regs&) { ++bios; });
    const FarPtr silent_entry = m.add_native("silent", [&](Regs&) { ++silent; });
    m.set_vector(0x10, bios_entry);
    Regs r;
    m.interrupt(0x10, r);
    // A program re-vectors 10h by writing memory directly, as on a PC.
    m.memory().write16(0x40, silent_entry.offset);
    m.memory().write16(0x42, silent_entry.segment);
    m.interrupt(0x10, r);
    m.interrupt(0x10, r);
    EXPECT_EQ(bios, 1);
    EXPECT_EQ(silent, 2);
    // The entry holds the trap for emulated callers.
    EXPECT_EQ(m.memory().read16(silent_entry.linear()), 0xFFCD);
}

TEST(Machine, VectorToUnknownCodeWithoutRunnerIsAnError) {
    Machine m{MachineConfig{}};
    // 1234:0010 is linear 12350h, where no native handler was added.
    m.set_vector(0x21, FarPtr{0x1234, 0x0010});
    Regs r;
    EXPECT_THROW(m.interrupt(0x21, r), std::logic_error);
}

TEST(Machine, RestartUnwindsAndBootsAgainWithFreshMemory) {
    Machine m{MachineConfig{}};
    int hooks = 0;
    std::vector<std::uint16_t> seen_flag;
    m.add_power_on_hook([&](Machine&) { ++hooks; });
    m.set_boot([&](Machine& machine) {
        seen_flag.push_back(machine.memory().read16(bda::reset_flag));
        // A program's handler is gone after the restart.
        const FarPtr mine = machine.add_native("program", [](Regs&) {});
        EXPECT_NE(machine.native_at(mine.linear()), nullptr);
        // Ends the run in the third boot; the first two go on to the restart below.
        if (machine.boots() == 3) machine.power_off();
        // Set just before the restart, so that the read at the top of the next boot shows whether
        // memory was cleared.
        machine.memory().write16(bda::reset_flag, warm_restart_flag);
        machine.jump_to_restart_entry();
    });
    m.run();
    EXPECT_EQ(hooks, 3);
    EXPECT_EQ(m.boots(), 3u);
    EXPECT_EQ(seen_flag, (std::vector<std::uint16_t>{0, 0, 0}));
}

TEST(Machine, PerBootHandlersAreDroppedAtPowerOn) {
    Machine m{MachineConfig{}};
    const FarPtr bios = m.add_native("bios", [](Regs&) {});
    m.power_on();
    const FarPtr program = m.add_native("program", [](Regs&) {});
    m.power_on();
    EXPECT_NE(m.native_at(bios.linear()), nullptr);
    EXPECT_EQ(m.native_at(program.linear()), nullptr);
    EXPECT_EQ(m.memory().read16(bios.linear()), 0xFFCD);
    // The freed address is handed out again.
    EXPECT_EQ(m.add_native("again", [](Regs&) {}), program);
}

TEST(Machine, BreakRaisesInt1BAndQueuesAZeroKey) {
    Machine m{MachineConfig{}};
    int breaks = 0;
    m.set_vector(0x1B, m.add_native("break", [&](Regs&) { ++breaks; }));
    m.press_break();
    EXPECT_EQ(breaks, 1);
    // The handler queues nothing itself, so the zero keystroke comes from press_break.
    EXPECT_EQ(m.keyboard().pop(), (Keystroke{0, 0}));
}

TEST(Regs, HalvesAndFlags) {
    Regs r;
    r.ax = 0x1234;
    r.set_ah(0xAB);
    EXPECT_EQ(r.ax, 0xAB34);
    r.set_cl(0xFF);
    EXPECT_EQ(r.cx, 0x00FF);
    r.set_carry(true);
    EXPECT_TRUE(r.carry());
    r.set_carry(false);
    EXPECT_FALSE(r.carry());
    // Setting and clearing carry must leave the other flags alone, here the interrupt flag that a
    // new Regs starts with.
    EXPECT_TRUE(r.flags & Regs::interrupt_flag);
}

TEST(Clock, SimulatedClockAdvancesAcrossMidnightAndMonths) {
    SimulatedClock c{*parse_date_time("1988-02-29 23:59:30")};
    // 23:59:30 plus 45 seconds is 15 seconds past midnight; 1988 is a leap year, so the 29th is
    // the month's last day.
    c.advance(std::chrono::seconds(45));
    EXPECT_EQ(format_date_time(c.now()), "1988-03-01 00:00:15");
    EXPECT_EQ(c.now().day_of_week(), 2);  // a Tuesday
}

// DATE and TIME on a PC that keeps the host's time: it ticks on from what was set.
TEST(Clock, HostClockSetGoesOnFromTheNewValue) {
    HostClock c;
    c.set(*parse_date_time("2001-02-03 04:05:06"));
    const DateTime first = c.now();
    // The first 16 characters stop before the seconds, which may have moved on since set(); the
    // next check allows one second for that.
    EXPECT_EQ(format_date_time(first).substr(0, 16), "2001-02-03 04:05");
    EXPECT_LE(first.second, 7);
    c.pause(std::chrono::milliseconds(30));
    const DateTime later = c.now();
    // Compared in hundredths, as 30 ms is only about three of them. Starting near second 6 keeps
    // both readings within one minute, so leaving out the minutes does no harm.
    EXPECT_GT(later.second * 100 + later.hundredths, first.second * 100 + first.hundredths);
}

TEST(Clock, ParseRejectsBadDates) {
    // In turn: a day that even a leap year lacks, month 13, hour 24, no time, a trailing
    // character, and a year before 1980.
    for (const char* bad : {"1988-02-30 00:00:00", "1988-13-01 00:00:00", "1988-01-01 24:00:00", "1988-01-01",
                            "1988-01-01 00:00:00x", "1979-12-31 00:00:00"})
        EXPECT_FALSE(parse_date_time(bad)) << bad;
}

// Each run opens the folder on its own, so two holders in one process are
// two runs to the lock.
TEST(FolderLock, OneHolderAtATime) {
    const auto dir = std::filesystem::temp_directory_path() / ("slotdisk_lock_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::optional<FolderLock> first(dir);
    EXPECT_THROW(FolderLock second(dir), FolderInUse);
    first.reset();
    EXPECT_NO_THROW(FolderLock again(dir));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace slotdisk

namespace slotdisk {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

std::vector<Range> written(Memory& mem) {
    std::vector<Range> ranges;
    mem.take_written([&](std::uint32_t from, std::uint32_t to) { ranges.emplace_back(from, to); });
    return ranges;
}

// Only a write that changes a byte counts for the emulator, and only where
// it changed: a program loaded again over itself keeps what was translated
// from it, and a write beside code on its page leaves that code alone.
TEST(MemoryWrites, OnlyChangedBytesCountAsWritten) {
    Memory mem;
    (void)written(mem);
    std::vector<std::uint8_t> program(0x1800, 0x90);
    mem.store(0x20F00, program);
    EXPECT_EQ(written(mem), (std::vector<Range>{{0x20F00, 0x21000}, {0x21000, 0x22000}, {0x22000, 0x22700}}));
    mem.store(0x20F00, program);
    mem.write8(0x21000, 0x90);
    mem.write16(0x22000, 0x9090);
    EXPECT_TRUE(written(mem).empty());
    program[0x1000] = 0xCC;  // at 21F00
    mem.store(0x20F00, program);
    EXPECT_EQ(written(mem), (std::vector<Range>{{0x21F00, 0x21F01}}));
    EXPECT_EQ(mem.read8(0x21F00), 0xCC);
    mem.write16(0x21FFF, 0x9091);  // only its low byte changes, the last of its page
    mem.write8(0x21010, 1);
    EXPECT_EQ(written(mem), (std::vector<Range>{{0x21010, 0x22000}})) << "one range a page, around both";
    mem.clear();
    EXPECT_EQ(written(mem).size(), Memory::storage_size / Memory::page_size);
    EXPECT_THROW(mem.store(Memory::storage_size - 1, program), MemoryOutOfRange);
}

}  // namespace
}  // namespace slotdisk
