#pragma once
// The DOS utility stand-ins: FORMAT, SYS, CHKDSK, and the program that says a
// utility is not available on the simulated PC.
//
// FORMAT X: [/S] [/V]  reads its answers from standard input ("format a: <temp"),
//                      asks as the running DOS version does, writes a FAT file system
//                      with our boot sector, /S transfers the boot drive's system.
// SYS X:               transfers the current drive's system to X.
// CHKDSK [X:]          the disk and memory summary, from the FAT.

#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/dosutil/flavours.hpp"
#include "slotdisk/fat/mkfs.hpp"

#include <cstdint>
#include <span>

namespace slotdisk::dosutil {

// FORMAT's exit codes.
inline constexpr int format_ok = 0;
inline constexpr int format_failed = 4;
inline constexpr int format_declined = 5;  // "N" to "Proceed with Format"

// Partitions above this many sectors need unsigned size comparisons in FORMAT.
inline constexpr std::uint32_t signed_sector_limit = 32767;
// Above this many sectors FORMAT under DOS 3 makes a FAT16 with 4 sectors per cluster.
inline constexpr std::uint32_t fat16_partition_sectors = 20992;

// How FORMAT lays out a fixed-disk partition of `sectors` sectors. Under DOS 3
// a partition above fat16_partition_sectors gets FAT16, 4 sectors per cluster
// and 512 root entries; otherwise a 12-bit FAT whose cluster size and root
// entries the partition's own parameter block (in `first_sector`) gives when
// it is sound, else 8 sectors per cluster and 512 entries; the cluster size
// grows where a 12-bit FAT could not cover the partition.
fat::FormatOptions fixed_disk_layout(std::uint32_t sectors, std::uint32_t hidden_sectors, std::uint16_t heads,
                                     std::uint16_t sectors_per_track, std::uint8_t dos_major,
                                     std::span<const std::uint8_t> first_sector);

// Registers FORMAT, SYS, CHKDSK and the "not available" program. `booted` is
// the flavour of the running DOS (the OEM name of the boot sectors FORMAT writes).
void register_utilities(dos::ProgramRegistry& programs, const Flavour& booted);

}  // namespace slotdisk::dosutil
