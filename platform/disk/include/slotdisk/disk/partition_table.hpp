#pragma once
// The partition table of a master boot record: four 16-byte entries at
// 1BEh, then the signature 55h AAh at 1FEh. Every reader and writer of the
// table goes through here.

#include "slotdisk/disk/block_device.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace slotdisk::disk {

class DiskImage;

inline constexpr std::size_t partition_table_at = 0x1BE;
inline constexpr std::size_t partition_entry_bytes = 16;
inline constexpr std::size_t partition_entries = 4;
inline constexpr std::uint8_t active_partition_mark = 0x80;

// A CHS address as an entry holds it: head; sector in bits 0-5 with bits 8-9
// of the cylinder in bits 6-7; the cylinder's low 8 bits.
struct Chs {
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
    std::uint8_t cylinder = 0;
    friend bool operator==(const Chs&, const Chs&) = default;
};
// The CHS address of a sector on a disk of `heads` and `sectors_per_track`;
// cylinders past 1023 are given as 1023, as partitioning tools do.
Chs chs_of(std::uint32_t lba, std::uint16_t heads, std::uint16_t sectors_per_track);

struct PartitionEntry {
    std::uint8_t boot_indicator = 0;  // 80h: active
    Chs start;
    std::uint8_t type = 0;  // 01h FAT12, 04h FAT16 below 32 MiB, 06h FAT16
    Chs end;
    std::uint32_t relative_start = 0;  // LBA of the first sector
    std::uint32_t sector_count = 0;

    bool active() const { return boot_indicator == active_partition_mark; }
    // A DOS FAT partition with sectors in it.
    bool is_dos() const;
    friend bool operator==(const PartitionEntry&, const PartitionEntry&) = default;
};
using PartitionTable = std::array<PartitionEntry, partition_entries>;

// The entry for sectors first .. first + count - 1 of a disk of `heads` and
// `sectors_per_track`, its CHS fields made from those.
PartitionEntry partition_spanning(std::uint32_t first, std::uint32_t count, std::uint8_t type, std::uint16_t heads,
                                  std::uint16_t sectors_per_track, bool active = true);

// Entry `index` (0 to 3) of a 512-byte master boot record.
PartitionEntry read_partition_entry(std::span<const std::uint8_t> mbr, std::size_t index);
void write_partition_entry(std::span<std::uint8_t> mbr, std::size_t index, const PartitionEntry& entry);

bool has_boot_signature(std::span<const std::uint8_t> sector);
void put_boot_signature(std::span<std::uint8_t> sector);
// The table, or nullopt when the sector does not end in 55h AAh.
std::optional<PartitionTable> read_partition_table(std::span<const std::uint8_t> mbr);
std::optional<PartitionTable> read_partition_table(DiskImage& disk);

// The first DOS partition in table order: the one DOS gives a drive letter.
std::optional<PartitionEntry> first_dos_partition(const PartitionTable& table);
std::optional<PartitionEntry> first_dos_partition(DiskImage& disk);
// The first entry marked active, if any.
std::optional<PartitionEntry> active_partition(const PartitionTable& table);

}  // namespace slotdisk::disk
