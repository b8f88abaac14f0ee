/*
 * Formats blank in-memory devices with make_file_system and checks both the parameters it returns
 * and the raw bytes it leaves in the boot sector and FATs. The cases go from default diskette
 * layouts through a fixed-disk partition and caller-supplied boot code to options that must be
 * refused. One test also mounts the result, to show that the volume code agrees with the formatter
 * about label and free space.
 */
#include "slotdisk/fat/mkfs.hpp"
#include "test_device.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slotdisk::fat {
namespace {

using testing::VectorDevice;

// The sector count alone selects the layout: 720, 1440, 2400 and 2880 sectors are the 360K, 720K,
// 1.2M and 1.44M diskettes.
TEST(MakeFileSystem, DisketteShapesMatchDosFormat) {
    struct Case { std::uint32_t sectors; std::uint8_t spc; std::uint16_t root; std::uint8_t media;
                  std::uint16_t fat; std::uint16_t spt; std::uint16_t heads; };
    for (auto c : {Case{720, 2, 112, 0xFD, 2, 9, 2}, Case{1440, 2, 112, 0xF9, 3, 9, 2},
                   Case{2400, 1, 224, 0xF9, 7, 15, 2}, Case{2880, 1, 224, 0xF0, 9, 18, 2}}) {
        VectorDevice dev(c.sectors);
        auto info = make_file_system(dev);
        ASSERT_TRUE(info) << c.sectors;
        EXPECT_EQ(info->type, FatType::fat12);
        EXPECT_EQ(info->sectors_per_cluster, c.spc) << c.sectors;
        EXPECT_EQ(info->root_entries, c.root) << c.sectors;
        EXPECT_EQ(info->media_byte, c.media) << c.sectors;
        EXPECT_EQ(info->sectors_per_fat, c.fat) << c.sectors;
        EXPECT_EQ(info->sectors_per_track, c.spt) << c.sectors;
        EXPECT_EQ(info->heads, c.heads) << c.sectors;
        const auto& b = dev.bytes;
        EXPECT_EQ(b[510], 0x55);
        EXPECT_EQ(b[511], 0xAA);
        for (unsigned copy = 0; copy < 2; ++copy) {
            // The first FAT follows the single boot sector. For 2880 sectors the copies start at
            // bytes 512 and (1 + 9) * 512 = 5120.
            std::size_t fat = (1 + copy * c.fat) * 512;
            // Entries 0 and 1 are reserved: F0 FF FF decodes to 0xFF0 and 0xFFF. The zero after
            // them belongs to entry 2, the first real cluster, which is free.
            EXPECT_EQ(b[fat], c.media);
            EXPECT_EQ(b[fat + 1], 0xFF);
            EXPECT_EQ(b[fat + 2], 0xFF);
            EXPECT_EQ(b[fat + 3], 0x00);
        }
    }
}

TEST(MakeFileSystem, FixedDiskPartitionGetsFat16) {
    VectorDevice dev(41803);
    FormatOptions o;
    o.hidden_sectors = 17;
    o.volume_label = "card";
    auto info = make_file_system(dev, o);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, FatType::fat16);
    EXPECT_EQ(info->media_byte, 0xF8);
    EXPECT_EQ(info->root_entries, 512);
    EXPECT_EQ(info->hidden_sectors, 17u);
    // Gives roughly 10400 clusters, well inside the FAT16 range of 4085 to 65524.
    EXPECT_EQ(info->sectors_per_cluster, 4);
    EXPECT_EQ(dev.bytes[0x24], 0x80) << "drive number";
    // Text fields in the boot sector are padded with spaces to a fixed width, 8 bytes here and 11
    // for the label, with no terminator.
    EXPECT_EQ(std::string(dev.bytes.begin() + 0x36, dev.bytes.begin() + 0x3E), "FAT16   ");
    EXPECT_EQ(std::string(dev.bytes.begin() + 0x2B, dev.bytes.begin() + 0x36), "CARD       ");
    auto vol = FatVolume::mount(dev);
    ASSERT_TRUE(vol);
    EXPECT_EQ(*vol->label(), "CARD");
    // The FAT16 root directory lies outside the cluster area, so a fresh volume has all its
    // clusters free.
    EXPECT_EQ(vol->free_clusters(), info->cluster_count);

    // A small fixed disk gets FAT12 with larger clusters; FAT16 can be asked for.
    VectorDevice small(20000);
    // Four-sector clusters would give nearly 5000, too many for FAT12, so at least eight sectors
    // per cluster are needed.
    EXPECT_EQ(make_file_system(small)->type, FatType::fat12);
    // Drops the hidden sectors and label set for the first device.
    o = {};
    o.type = FatType::fat16;
    auto forced = make_file_system(small, o);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->type, FatType::fat16);
    // Readers tell FAT12 from FAT16 by the cluster count, so a forced FAT16 volume must still
    // reach 4085.
    EXPECT_GE(forced->cluster_count, 4085u);
}

TEST(MakeFileSystem, KeepsGivenBootCodeAroundOurParameterBlock) {
    VectorDevice dev(2880);
    FormatOptions o;
    o.boot_sector = testing::pattern_bytes(512, 7);
    o.boot_sector[0] = 0xEB;
    o.oem_name = "IBM  3.3";
    ASSERT_TRUE(make_file_system(dev, o));
    const auto& b = dev.bytes;
    // Of the given sector only the jump (bytes 0 to 2) and the code (0x3E to 509) survive; the
    // name, the parameters and the signature are written over it.
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 3, o.boot_sector.begin()));
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 11), "IBM  3.3");
    EXPECT_TRUE(std::equal(b.begin() + 0x3E, b.begin() + 510, o.boot_sector.begin() + 0x3E));
    // 0x0200 in little-endian order: 512 bytes per sector.
    EXPECT_EQ(b[0x0B], 0x00);
    EXPECT_EQ(b[0x0C], 0x02);
    EXPECT_EQ(b[510], 0x55);
    EXPECT_EQ(b[511], 0xAA);
}

TEST(MakeFileSystem, RefusesImpossibleParameters) {
    VectorDevice dev(2880);
    // Changes one field of otherwise default options, so a refusal can only come from that field.
    auto with = [](auto change) {
        FormatOptions o;
        change(o);
        return o;
    };
    // Among these, 3 is not a power of two, 5000 sectors exceed the device, 2880 sectors cannot
    // hold 4085 clusters, and 4 sectors leave no room for FATs and root.
    for (const auto& o : {with([](auto& o) { o.sectors_per_cluster = 3; }),
                          with([](auto& o) { o.total_sectors = 5000; }),
                          with([](auto& o) { o.type = FatType::fat16; }),
                          with([](auto& o) { o.fat_count = 3; }),
                          with([](auto& o) { o.reserved_sectors = 0; }),
                          with([](auto& o) { o.boot_sector.resize(513); }),
                          with([](auto& o) { o.total_sectors = 4; })})
        EXPECT_EQ(make_file_system(dev, o).error(), FatError::invalid_parameter);
    dev.protect = true;
    // Default options suit this device, so only the protection can cause the refusal.
    EXPECT_EQ(make_file_system(dev).error(), FatError::write_protected);
}

}  // namespace
}  // namespace slotdisk::fat
