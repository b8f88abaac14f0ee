// FatVolume's face: mounting (checking the boot sector's parameter block),
// the clock, and the write-protect check. The rest lives beside it:
// sector_cache.cpp, fat_table.cpp, dir_entry.cpp, directory.cpp, file_io.cpp.

#include "volume_parts.hpp"

#include <utility>

namespace slotdisk::fat {

using disk::DiskStatus;
namespace bpb = layout::bpb;
namespace dirent = layout::dirent;

FatVolume::~FatVolume() = default;

Result<FatVolume> FatVolume::mount(disk::BlockDevice& device, Clock clock) {
    std::vector<std::uint8_t> boot(512);
    // An empty device is answered as corrupt here, before a read could fail with a device status
    // instead.
    if (device.sector_count() == 0) return FatError::corrupt;
    if (auto st = device.read(0, boot); st != DiskStatus::ok) return failure_from(st);

    VolumeInfo v;
    std::uint16_t bytes_per_sector = layout::get16(boot, bpb::bytes_per_sector);
    if (bytes_per_sector == 0) return FatError::corrupt;
    if (bytes_per_sector != 512) return FatError::unsupported;
    v.sectors_per_cluster = boot[bpb::sectors_per_cluster];
    // A power of two has a single bit set: 4 & 3 is 0, while 3 & 2 is 2 and is refused. Zero needs
    // its own test because 0 & (0 - 1) is 0 as well.
    if (v.sectors_per_cluster == 0 || (v.sectors_per_cluster & (v.sectors_per_cluster - 1)) != 0)
        return FatError::corrupt;
    v.reserved_sectors = layout::get16(boot, bpb::reserved_sectors);
    v.fat_count = boot[bpb::fat_count];
    v.root_entries = layout::get16(boot, bpb::root_entries);
    v.media_byte = boot[bpb::media];
    v.sectors_per_fat = layout::get16(boot, bpb::sectors_per_fat);
    v.sectors_per_track = layout::get16(boot, bpb::sectors_per_track);
    v.heads = layout::get16(boot, bpb::heads);
    v.hidden_sectors = layout::get32(boot, bpb::hidden_sectors);
    v.total_sectors = layout::get16(boot, bpb::total_sectors16);
    // The 32-bit count is consulted only when the 16-bit one is zero; if both are zero, the next
    // check refuses the volume.
    if (v.total_sectors == 0) v.total_sectors = layout::get32(boot, bpb::total_sectors32);
    if (v.reserved_sectors == 0 || v.fat_count == 0 || v.fat_count > 2 || v.total_sectors == 0)
        return FatError::corrupt;
    // FAT32 keeps its FAT size and root elsewhere.
    if (v.sectors_per_fat == 0 || v.root_entries == 0) return FatError::unsupported;
    if (v.total_sectors > device.sector_count()) return FatError::corrupt;

    // Rounds up to whole sectors: 224 entries of 32 bytes fill 7168 bytes, so 14 sectors. After
    // one reserved sector and two FATs of 9, the root starts at 19 and the data at 33.
    std::uint32_t root_sectors = (std::uint32_t{v.root_entries} * dirent::size + 511) / 512;
    v.first_root_sector = v.reserved_sectors + std::uint32_t{v.fat_count} * v.sectors_per_fat;
    v.first_data_sector = v.first_root_sector + root_sectors;
    // Has to precede the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (v.first_data_sector >= v.total_sectors) return FatError::corrupt;
    v.cluster_count = (v.total_sectors - v.first_data_sector) / v.sectors_per_cluster;
    if (v.cluster_count == 0) return FatError::corrupt;
    if (v.cluster_count > 65524) return FatError::unsupported;
    v.type = v.cluster_count < 4085 ? FatType::fat12 : FatType::fat16;
    // Cluster numbers start at 2, so the table needs two entries more than there are clusters.
    // With 2847 clusters, FAT12 needs (2849 * 3 + 1) / 2 = 4274 bytes, which fit in 9 sectors
    // (4608).
    std::uint32_t entries = v.cluster_count + 2;
    std::uint32_t fat_bytes = v.type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * 2;
    if (fat_bytes > std::uint32_t{v.sectors_per_fat} * 512) return FatError::corrupt;

    FatVolume volume(device, v, std::move(clock));
    // A failure while counting free clusters fails the whole mount.
    if (auto r = volume.count_free(); !r) return r.failure();
    return volume;
}

void FatVolume::set_clock(Clock clock) { clock_ = std::move(clock); }

FileTime FatVolume::now() const { return clock_ ? clock_() : FileTime{}; }

Result<void> FatVolume::writable() const {
    if (device_->write_protected()) return Failure{FatError::write_protected, DiskStatus::write_protected};
    return {};
}

}  // namespace slotdisk::fat
