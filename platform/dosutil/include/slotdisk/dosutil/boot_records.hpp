#pragma once
// Our boot records: the volume boot sector FORMAT and SYS write (the PC
// starts the DOS natively when it meets it) and the master boot record of the
// fixed disks `slotdisk new` partitions.

#include "slotdisk/disk/block_device.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace slotdisk::dosutil {

using Sector = std::array<std::uint8_t, disk::sector_size>;

// The volume boot sector with an empty parameter block.
Sector volume_boot_sector();
bool is_volume_boot_sector(std::span<const std::uint8_t> sector);
// Our code in place of `existing`'s, keeping its OEM name and parameter block.
Sector with_our_boot_code(std::span<const std::uint8_t> existing);

// One partition table entry.
struct PartitionEntry {
    bool active = false;
    std::uint8_t type = 0;
    std::uint32_t first_sector = 0;  // relative start (LBA)
    std::uint32_t sector_count = 0;
};
// The master boot program with one entry in the first slot, CHS fields from
// `geometry` (sectors per track and heads; cylinders above 1023 are capped).
Sector master_boot_record(const PartitionEntry& entry, std::uint16_t heads, std::uint16_t sectors_per_track);
// The active entry of a master boot record (the first one when several are).
std::optional<PartitionEntry> active_partition(std::span<const std::uint8_t> mbr);

}  // namespace slotdisk::dosutil
