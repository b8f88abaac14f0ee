// Partitions, fault plans and injectors, diskette drives.

#include "slotdisk/disk/devices.hpp"
#include "slotdisk/disk/disk_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace slotdisk::disk {
namespace {

// The partition tests put a window of 100 sectors at sector 17. That leaves 17 sectors before it
// and 563 after it where a stray write would show up.
constexpr Geometry card{10, 4, 17};  // a small fixed disk: 680 sectors

// The devices take the sector count from the buffer's size, so a transfer of n sectors needs a
// buffer of exactly n * sector_size bytes. The fill value lets a test recognise its own data on a
// disk that starts out as zeros.
std::vector<std::uint8_t> sectors(std::size_t n, std::uint8_t fill) {
    return std::vector<std::uint8_t>(n * sector_size, fill);
}

// ---------------------------------------------------------------- Partition

struct WindowCase {
    // Relative to the partition: 0 here is sector 17 of the disk.
    std::uint32_t lba;
    std::size_t sectors;
    DiskStatus expected;
};

// A transfer fits when lba plus count is at most 100: 98 with 2 sectors ends on the last sector,
// 99 with 2 is one too many. For lba 0xFFFFFFFF with 1 sector a 32-bit sum would wrap to 0 and
// seem to fit, so the check must hold up against overflow too.
TEST(Partition, WindowBounds) {
    // Sectors 17..116 of the disk.
    const WindowCase cases[] = {
        {0, 1, DiskStatus::ok},
        {99, 1, DiskStatus::ok},
        {0, 100, DiskStatus::ok},
        {98, 2, DiskStatus::ok},
        {100, 1, DiskStatus::sector_not_found},
        {99, 2, DiskStatus::sector_not_found},
        {0, 101, DiskStatus::sector_not_found},
        {0xFFFFFFFF, 1, DiskStatus::sector_not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lba " << c.lba << " n " << c.sectors);
        // A fresh disk for each case, so the zero checks below see the effect of one write and
        // nothing left from an earlier case.
        MemoryImage disk(card);
        Partition part(disk, 17, 100);
        auto buf = sectors(c.sectors, 0xEE);
        EXPECT_EQ(part.write(c.lba, buf), c.expected);
        EXPECT_EQ(part.read(c.lba, buf), c.expected);
        // Nothing outside the window was touched.
        EXPECT_TRUE(std::all_of(disk.bytes().begin(), disk.bytes().begin() + 17 * 512, [](auto b) { return b == 0; }));
        // 117 is the first sector behind the window, 17 + 100.
        EXPECT_TRUE(std::all_of(disk.bytes().begin() + 117 * 512, disk.bytes().end(), [](auto b) { return b == 0; }));
    }
}

// Partition sector n is disk sector 17 + n, so 0 lands on 17 and 99 on 116. The other direction is
// checked by writing disk sector 18 directly and reading it back as partition sector 1.
TEST(Partition, MapsToParentSectors) {
    MemoryImage disk(card);
    Partition part(disk, 17, 100);
    EXPECT_EQ(part.sector_count(), 100u);
    EXPECT_EQ(part.first_sector(), 17u);
    ASSERT_EQ(part.write(0, sectors(1, 0x11)), DiskStatus::ok);
    ASSERT_EQ(part.write(99, sectors(1, 0x99)), DiskStatus::ok);
    EXPECT_EQ(disk.bytes()[17 * 512], 0x11);
    EXPECT_EQ(disk.bytes()[116 * 512], 0x99);
    std::vector<std::uint8_t> s(512);
    ASSERT_EQ(disk.write(18, sectors(1, 0x22)), DiskStatus::ok);
    ASSERT_EQ(part.read(1, s), DiskStatus::ok);
    EXPECT_EQ(s, sectors(1, 0x22));
}

// 700 bytes are not a whole number of sectors, so both directions refuse the buffer. Write
// protection is the disk's own state: it is set after the partition was made and must still take
// effect through it.
TEST(Partition, BadBufferAndProtection) {
    MemoryImage disk(card);
    Partition part(disk, 17, 100);
    std::vector<std::uint8_t> odd(700);
    EXPECT_EQ(part.read(0, odd), DiskStatus::bad_command);
    EXPECT_EQ(part.write(0, odd), DiskStatus::bad_command);
    disk.set_write_protected(true);
    EXPECT_TRUE(part.write_protected());
    EXPECT_EQ(part.write(0, sectors(1, 1)), DiskStatus::write_protected);
}

// The partition accepts what fits its declared 100 sectors and leaves the last check to the disk.
// The disk has 2 * 1 * 17 = 34 sectors, so partition sector 3 is disk sector 33, while 4 would be
// 34 and is refused.
TEST(Partition, WindowPastTheDiskEndFailsThere) {
    // A damaged partition table: the window runs past the disk.
    MemoryImage disk({2, 1, 17});
    Partition part(disk, 30, 100);
    std::vector<std::uint8_t> s(512);
    EXPECT_EQ(part.read(0, s), DiskStatus::ok);  // disk sector 30
    EXPECT_EQ(part.read(3, s), DiskStatus::ok);  // disk sector 33, the last
    EXPECT_EQ(part.read(4, s), DiskStatus::sector_not_found);
    // Sector 0x20 is inside this window, but 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, a sector
    // that does exist on the disk. Using the wrapped sum would read or overwrite a place outside
    // the partition.
    Partition wraps(disk, 0xFFFFFFF0, 0x100);
    EXPECT_EQ(wraps.read(0x20, s), DiskStatus::sector_not_found);
    EXPECT_EQ(wraps.write(0x20, s), DiskStatus::sector_not_found);
}

// The partition sits on the injector and the injector on the disk. A read outside the window is
// refused by the partition and does not count in the plan, so planned read 2 is the third call
// here.
TEST(Partition, NestedOnAFaultInjector) {
    MemoryImage disk(card);
    FaultInjector faulty(disk);
    Partition part(faulty, 17, 100);
    faulty.plan().fail_read(2, DiskStatus::bad_crc);
    std::vector<std::uint8_t> s(512);
    EXPECT_EQ(part.read(0, s), DiskStatus::ok);
    EXPECT_EQ(part.read(200, s), DiskStatus::sector_not_found);  // never reached the injector
    EXPECT_EQ(part.read(0, s), DiskStatus::bad_crc);
    EXPECT_EQ(part.read(0, s), DiskStatus::ok);
}

// ---------------------------------------------------------------- FaultPlan

struct PlanStep {
    // True asks the plan with before_write(), false with before_read().
    bool write;
    DiskStatus expected;
};

// Reads and writes are numbered separately, each from 1. In the mixed sequence below read 2 is the
// fourth step and write 3 the fifth; a fault planned without a run length hits once.
TEST(FaultPlan, CountsEachKindFromOne) {
    FaultPlan plan;
    plan.fail_read(2, DiskStatus::not_ready);
    plan.fail_write(3, DiskStatus::write_protected);
    const PlanStep steps[] = {
        {false, DiskStatus::ok},     {true, DiskStatus::ok},
        {true, DiskStatus::ok},      {false, DiskStatus::not_ready},
        {true, DiskStatus::write_protected}, {false, DiskStatus::ok},
        {true, DiskStatus::ok},      {false, DiskStatus::ok},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(steps[i].write ? plan.before_write() : plan.before_read(), steps[i].expected) << "step " << i;
    // Failed operations are counted as well, so both totals include the one that was refused.
    EXPECT_EQ(plan.reads(), 4u);
    EXPECT_EQ(plan.writes(), 4u);
}

// The third argument is the length of the run: 3 failures from read 2 on cover reads 2, 3 and 4.
TEST(FaultPlan, ARunOfReadFailures) {
    FaultPlan plan;
    plan.fail_read(2, DiskStatus::sector_not_found, 3);
    const DiskStatus expected[] = {DiskStatus::ok, DiskStatus::sector_not_found, DiskStatus::sector_not_found,
                                   DiskStatus::sector_not_found, DiskStatus::ok, DiskStatus::ok};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(plan.before_read(), expected[i]) << "read " << i + 1;
}

TEST(FaultPlan, HeldWriteFailures) {
    FaultPlan plan;
    plan.fail_write(2, DiskStatus::not_ready, 2);
    const DiskStatus expected[] = {DiskStatus::ok, DiskStatus::not_ready, DiskStatus::not_ready, DiskStatus::ok};
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(plan.before_write(), expected[i]) << "write " << i + 1;
    // Held for good: every write from the 6th on fails, as do reads from the 1st on.
    plan.fail_write(6, DiskStatus::write_protected, FaultPlan::always);
    plan.fail_read(1, DiskStatus::sector_not_found, FaultPlan::always);
    // Four writes are counted by now, so this is write 5, the last one before the lasting fault
    // begins.
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(plan.before_write(), DiskStatus::write_protected);
        EXPECT_EQ(plan.before_read(), DiskStatus::sector_not_found);
    }
}

// clear() drops the planned fault and the power-off and starts the numbering again. One read and
// one write follow the first clear(), so the second has counts to reset.
TEST(FaultPlan, ClearForgetsFaultsAndCounts) {
    FaultPlan plan;
    plan.fail_read(1, DiskStatus::not_ready);
    plan.power_off_at_write(1);
    plan.clear();
    EXPECT_EQ(plan.before_read(), DiskStatus::ok);
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    plan.clear();
    EXPECT_EQ(plan.reads(), 0u);
    EXPECT_EQ(plan.writes(), 0u);
    // reads() + 1 aims at the next read whatever the count is; straight after clear() that is read
    // 1.
    plan.fail_read(plan.reads() + 1, DiskStatus::seek_failed);
    EXPECT_EQ(plan.before_read(), DiskStatus::seek_failed);
}

// Without a callback the planned write throws. It is counted before the throw, so three calls
// leave writes() at 3.
TEST(FaultPlan, PowerOffThrowsByDefault) {
    FaultPlan plan;
    plan.power_off_at_write(2);
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    EXPECT_THROW(plan.before_write(), PowerFailure);
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);  // once only
    EXPECT_EQ(plan.writes(), 3u);
}

// A callback takes the place of the exception. The fault planned for the same write is not kept
// for later: the next write works.
TEST(FaultPlan, PowerOffCallback) {
    FaultPlan plan;
    int calls = 0;
    plan.power_off_at_write(1, [&] { ++calls; });
    plan.fail_write(1, DiskStatus::bad_crc);  // the power-off wins
    EXPECT_EQ(plan.before_write(), DiskStatus::not_ready);  // the callback returned: the write fails
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    EXPECT_EQ(calls, 1);
}

// The watcher is called with the number of the write, failed writes included, and reads do not
// reach it. clear() removes it too, so the write after it adds no entry.
TEST(FaultPlan, WatcherSeesEveryWriteBeforeItsFault) {
    FaultPlan plan;
    std::vector<unsigned> seen;
    plan.watch_writes([&](unsigned nth) { seen.push_back(nth); });
    plan.fail_write(2, DiskStatus::bad_crc);
    // An empty callback keeps the power-off from throwing, so the sequence can go on.
    plan.power_off_at_write(3, [] {});
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    EXPECT_EQ(plan.before_write(), DiskStatus::bad_crc);
    EXPECT_EQ(plan.before_write(), DiskStatus::not_ready);
    EXPECT_EQ(plan.before_read(), DiskStatus::ok);
    EXPECT_EQ(seen, (std::vector<unsigned>{1, 2, 3}));
    plan.clear();
    EXPECT_EQ(plan.before_write(), DiskStatus::ok);
    EXPECT_EQ(seen.size(), 3u);
}

// ---------------------------------------------------------------- FaultInjector

TEST(FaultInjector, FailsPlannedOperationsOnly) {
    MemoryImage disk(card);
    FaultInjector dev(disk);
    EXPECT_EQ(dev.sector_count(), disk.sector_count());
    dev.plan().fail_write(2, DiskStatus::controller_failure);
    EXPECT_EQ(dev.write(0, sectors(1, 1)), DiskStatus::ok);
    EXPECT_EQ(dev.write(1, sectors(1, 2)), DiskStatus::controller_failure);
    EXPECT_EQ(disk.bytes()[512], 0);
    EXPECT_EQ(dev.write(1, sectors(1, 2)), DiskStatus::ok);
    EXPECT_EQ(disk.bytes()[512], 2);
    disk.set_write_protected(true);
    EXPECT_TRUE(dev.write_protected());
    EXPECT_EQ(dev.write(1, sectors(1, 3)), DiskStatus::write_protected);
}

// The exception leaves before the disk is touched, also for a transfer of three sectors: there is
// no half-written state.
TEST(FaultInjector, PowerOffWritesNothing) {
    MemoryImage disk(card);
    FaultInjector dev(disk);
    dev.plan().power_off_at_write(1);
    EXPECT_THROW(dev.write(0, sectors(3, 7)), PowerFailure);
    EXPECT_TRUE(std::all_of(disk.bytes().begin(), disk.bytes().end(), [](auto b) { return b == 0; }));
}

// ---------------------------------------------------------------- DisketteDrive

TEST(DisketteDrive, ChangeLine) {
    DisketteDrive drive;
    EXPECT_EQ(drive.media(), nullptr);
    EXPECT_TRUE(drive.changed());  // since power-on
    drive.clear_changed();
    EXPECT_FALSE(drive.changed());

    auto d = std::make_shared<MemoryImage>(Geometry{40, 2, 9});
    drive.insert(d);
    EXPECT_TRUE(drive.changed());
    EXPECT_EQ(drive.media(), d.get());
    // The drive shares ownership of the image; both accessors lead to the same object.
    EXPECT_EQ(drive.media_shared(), d);
    drive.clear_changed();
    EXPECT_FALSE(drive.changed());

    drive.eject();
    EXPECT_TRUE(drive.changed());
    EXPECT_EQ(drive.media(), nullptr);
    drive.clear_changed();

    // Inserting null leaves the drive empty but still counts as a change, even though it was empty
    // before.
    drive.insert(nullptr);
    EXPECT_TRUE(drive.changed());
    EXPECT_EQ(drive.media(), nullptr);
}

}  // namespace
}  // namespace slotdisk::disk
