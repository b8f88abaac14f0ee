#pragma once
// Below DOS, for the boot: the device behind a BIOS drive and the letter DOS
// will give it. A running DOS hands out its own drives' devices
// (dos::Dos::drive_device).

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/dos.hpp"

#include <memory>
#include <optional>

namespace slotdisk::dosutil::detail {

struct DriveTarget {
    bool removable = false;
    int diskette = 0;              // the physical diskette drive
    std::size_t fixed_disk = 0;    // the fixed disk, when not removable
    std::uint8_t bios_drive = 0;   // 00h.. or 80h..
    std::uint32_t first_sector = 0;  // the partition on the fixed disk
    std::uint32_t sector_count = 0;
};

// Letters as the DOS kernel hands them out: the diskette letters the
// equipment word counts (A and B at least, one drive serving both), then the
// first DOS partition of each fixed disk.
std::optional<DriveTarget> drive_target(Pc& pc, int letter);
// The letter of a BIOS drive (for the fixed disk: its DOS partition); -1 when none.
int letter_of_bios_drive(Pc& pc, std::uint8_t bios_drive);

// The volume a target stands for now: the diskette in the drive (kept alive
// while this lives) or the partition. Null when the drive is empty.
class TargetDevice final : public disk::BlockDevice {
public:
    TargetDevice(std::shared_ptr<disk::DiskImage> keep, disk::DiskImage& disk, std::uint32_t first, std::uint32_t count)
        : keep_(std::move(keep)), disk_(disk), window_(disk, first, count) {}
    std::uint32_t sector_count() const override { return window_.sector_count(); }
    disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override { return window_.read(lba, out); }
    disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        return window_.write(lba, in);
    }
    bool write_protected() const override { return disk_.write_protected(); }
    disk::DiskImage& disk() { return disk_; }

private:
    std::shared_ptr<disk::DiskImage> keep_;
    disk::DiskImage& disk_;
    disk::Partition window_;
};
std::unique_ptr<TargetDevice> open_target(Pc& pc, const DriveTarget& target);

}  // namespace slotdisk::dosutil::detail
