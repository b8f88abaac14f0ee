#pragma once
// Below DOS, for the boot: the volume a boot sector came from. A running
// DOS hands out its own drives' devices (dos::Dos::drive_device), and
// dos::letter_of_bios_drive gives the letter DOS will give it.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dos/dos.hpp"

#include <memory>
#include <optional>

namespace slotdisk::dosutil::detail {

// A window on a disk: the diskette (kept alive while this lives) or a partition.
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

}  // namespace slotdisk::dosutil::detail
