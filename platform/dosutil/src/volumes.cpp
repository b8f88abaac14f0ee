/*
 * Translates between drive letters, BIOS drive numbers and stretches of the PC's disks. The target
 * worked out for a letter, from the equipment word and the partition tables, serves both the
 * reverse search and the opening of a device. Nothing is remembered between calls, so an answer
 * follows the drives present at that moment.
 */
#include "volumes.hpp"

#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/dos/fat_drive.hpp"

#include "slotdisk/dosutil/boot_records.hpp"

#include <algorithm>
#include <array>

namespace slotdisk::dosutil::detail {

std::optional<DriveTarget> drive_target(Pc& pc, int letter) {
    if (letter < 0 || letter >= 26) return std::nullopt;
    const std::uint16_t equipment = pc.machine().memory().read16(bda::equipment_word);
    // Bit 0 says diskette drives exist and bits 6-7 hold their number less one: 0x41 gives 2.
    const int diskettes = (equipment & 1) ? ((equipment >> 6) & 3) + 1 : 0;
    const int physical = std::min(diskettes, pc.diskette_drive_count());
    // A lone drive answers to both A: and B:, since letter % 1 is 0 either way.
    const int diskette_letters = physical > 0 ? std::max(diskettes, 2) : 0;
    if (letter < diskette_letters) {
        DriveTarget t;
        t.removable = true;
        t.diskette = letter % physical;
        t.bios_drive = std::uint8_t(t.diskette);
        return t;
    }
    // Fixed disks start at C: even without diskette drives, and a disk with no DOS partition uses
    // up no letter.
    int next = std::max(diskettes, 2);
    for (std::size_t d = 0; d < pc.fixed_disk_count(); ++d) {
        const auto part = disk::first_dos_partition(pc.fixed_disk(d));
        if (!part) continue;
        if (next++ != letter) continue;
        DriveTarget t;
        t.fixed_disk = d;
        t.bios_drive = std::uint8_t(0x80 + d);
        t.first_sector = part->relative_start;
        t.sector_count = part->sector_count;
        return t;
    }
    return std::nullopt;
}

int letter_of_bios_drive(Pc& pc, std::uint8_t bios_drive) {
    for (int letter = 0; letter < 26; ++letter) {
        const auto t = drive_target(pc, letter);
        // With one diskette drive, BIOS drive 0 yields A:, the lower of its two letters.
        if (t && t->bios_drive == bios_drive) return letter;
    }
    return -1;
}

std::unique_ptr<TargetDevice> open_target(Pc& pc, const DriveTarget& target) {
    if (target.removable) {
        auto media = pc.diskette_drive(target.diskette).media_shared();
        if (!media) return nullptr;
        disk::DiskImage& disk = *media;
        return std::make_unique<TargetDevice>(std::move(media), disk, 0, disk.sector_count());
    }
    if (target.fixed_disk >= pc.fixed_disk_count()) return nullptr;
    return std::make_unique<TargetDevice>(nullptr, pc.fixed_disk(target.fixed_disk), target.first_sector,
                                          target.sector_count);
}

}  // namespace slotdisk::dosutil::detail
