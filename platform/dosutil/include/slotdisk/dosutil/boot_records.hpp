#pragma once
// Our boot records: the volume boot sector FORMAT and SYS write (the PC
// starts the DOS natively when it meets it) and the master boot record of the
// fixed disks `slotdisk new` partitions.

#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/disk/partition_table.hpp"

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

// The master boot program with `entry` in the first slot of its table.
Sector master_boot_record(const disk::PartitionEntry& entry);

}  // namespace slotdisk::dosutil
