#pragma once
// Making a FAT12/FAT16 file system (FORMAT, image builders).

#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/fat/error.hpp"
#include "slotdisk/fat/volume.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slotdisk::fat {

// Zero (or empty) means "choose as DOS would for this size".
struct FormatOptions {
    std::uint32_t total_sectors = 0;        // 0: the whole device
    std::uint8_t sectors_per_cluster = 0;   // power of two
    std::uint16_t root_entries = 0;         // rounded up to fill whole sectors
    std::optional<FatType> type;            // by size when unset
    std::uint8_t media_byte = 0;            // F0/F9/FD/... for diskettes, F8 otherwise
    std::uint32_t hidden_sectors = 0;       // sectors before the volume (partition start)
    std::uint16_t sectors_per_track = 0;    // diskettes: from the size
    std::uint16_t heads = 0;
    std::uint8_t fat_count = 2;
    std::uint16_t reserved_sectors = 1;
    std::uint8_t drive_number = 0xFF;       // FF: 00 for diskettes, 80h otherwise
    std::string oem_name;                   // 8 characters at most; empty: the boot image's, or SLOTDISK
    std::string volume_label;               // also a root entry when not empty
    std::optional<std::uint32_t> serial;    // from the clock when unset
    // A boot sector image (up to 512 bytes) whose code is kept; the parameter
    // block (bytes 0Bh..3Dh) and the 55 AA signature are ours. When empty, a
    // small "Non-system disk" loader is written.
    std::vector<std::uint8_t> boot_sector;
    Clock clock;                            // for the label entry and serial
};

// Writes boot sector, both FATs and an empty root directory; the data area is
// left as it was. invalid_parameter when the options cannot make a volume.
Result<VolumeInfo> make_file_system(disk::BlockDevice& device, const FormatOptions& options = {});

}  // namespace slotdisk::fat
