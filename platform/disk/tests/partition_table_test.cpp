#include "slotdisk/disk/partition_table.hpp"

#include "slotdisk/disk/disk_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace slotdisk::disk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The card's entry as its installer writes it: active, 12-bit FAT, from
// cylinder 0 head 1 sector 1 to cylinder 304 head 3 sector 17.
const Bytes card_entry = {0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x51, 0x30, 0x11, 0x00, 0x00, 0x00, 0xF3, 0x50, 0x00, 0x00};

TEST(PartitionTable, EntryFieldsByTheirOffsets) {
    std::array<std::uint8_t, sector_size> mbr{};
    std::copy(card_entry.begin(), card_entry.end(), mbr.begin() + 0x1EE);
    const PartitionEntry e = read_partition_entry(mbr, 3);
    EXPECT_TRUE(e.active());
    EXPECT_EQ(e.start, (Chs{1, 1, 0}));
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.end, (Chs{3, 0x51, 0x30}));
    EXPECT_EQ(e.relative_start, 17u);
    EXPECT_EQ(e.sector_count, 20723u);

    std::array<std::uint8_t, sector_size> copy{};
    write_partition_entry(copy, 3, e);
    EXPECT_EQ(Bytes(copy.begin() + 0x1EE, copy.begin() + 0x1FE), card_entry);
    EXPECT_EQ(Bytes(copy.begin(), copy.begin() + 0x1EE), Bytes(0x1EE, 0)) << "nothing else is written";
}

TEST(PartitionTable, ChsOfAnLba) {
    struct Case {
        std::uint32_t lba;
        Chs chs;
    } cases[] = {
        {0, {0, 1, 0}},
        {17, {1, 1, 0}},
        {41819, {3, 0x91, 0x66}},      // the last sector of 615 x 4 x 17: cylinder 614
        {68 * 300, {0, 0x41, 0x2C}},  // cylinder 300: bit 8 in the sector byte
        {68 * 2000, {0, 0xC1, 0xFF}},  // past 1023: given as 1023
    };
    for (const auto& c : cases) EXPECT_EQ(chs_of(c.lba, 4, 17), c.chs) << c.lba;
}

TEST(PartitionTable, FirstDosAndActiveEntries) {
    std::array<std::uint8_t, sector_size> mbr{};
    EXPECT_FALSE(read_partition_table(mbr)) << "no signature, no table";
    put_boot_signature(mbr);
    write_partition_entry(mbr, 0, {0x00, {}, 0x83, {}, 100, 50});         // not DOS
    write_partition_entry(mbr, 1, {0x00, {}, 0x04, {}, 17, 0});           // DOS but empty
    write_partition_entry(mbr, 2, {0x00, {}, 0x06, {}, 300, 1000});       // the first DOS one
    write_partition_entry(mbr, 3, {0x80, {}, 0x01, {}, 2000, 500});       // the active one
    const auto table = read_partition_table(mbr);
    ASSERT_TRUE(table);
    EXPECT_EQ(first_dos_partition(*table)->relative_start, 300u);
    EXPECT_EQ(active_partition(*table)->relative_start, 2000u);

    MemoryImage disk(Geometry{20, 4, 17});
    ASSERT_EQ(disk.write(0, mbr), DiskStatus::ok);
    EXPECT_EQ(first_dos_partition(disk)->sector_count, 1000u);
}

}  // namespace
}  // namespace slotdisk::disk
