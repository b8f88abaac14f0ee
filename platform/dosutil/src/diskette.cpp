/*
 * Turns a disk image into a DOS diskette in three steps that depend on each other: low-level
 * tracks, then a FAT file system, then the flavour's files written through a mounted volume.
 * Failure at any step throws DiskError and leaves the image as far as it got.
 */
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/dosutil/program_files.hpp"
#include "slotdisk/fat/mkfs.hpp"

namespace slotdisk::dosutil {

void build_dos_diskette(disk::DiskImage& diskette, const Flavour& flavour) {
    const disk::Geometry g = diskette.geometry();
    // Tracks that are already formatted are skipped, so only the gaps in a partly formatted image
    // are filled.
    for (std::uint32_t c = 0; c < g.cylinders; ++c)
        for (std::uint32_t h = 0; h < g.heads; ++h)
            if (!diskette.track_formatted(c, h) && diskette.format_track(c, h) != disk::DiskStatus::ok)
                throw disk::DiskError("cannot format the tracks of " + diskette.name());
    fat::FormatOptions options;
    const Sector boot = volume_boot_sector();
    options.boot_sector.assign(boot.begin(), boot.end());
    options.oem_name = std::string(flavour.oem_name);
    const fat::FileTime stamp = flavour.file_date;
    // Formatting and mounting share this fixed clock, which holds its own copy of the stamp.
    options.clock = [stamp] { return stamp; };
    // The date fills the high word and the time the low one: 0x1CBF and 0x3000 give 0x1CBF3000.
    // Widening first keeps the shift unsigned.
    options.serial = std::uint32_t{stamp.dos_date()} << 16 | stamp.dos_time();
    auto made = fat::make_file_system(diskette, options);
    if (!made) throw disk::DiskError("cannot format " + diskette.name() + ": " + std::string(fat::to_string(made.failure().error)));
    auto volume = fat::FatVolume::mount(diskette, options.clock);
    if (!volume) throw disk::DiskError("cannot mount " + diskette.name());
    for (const auto& file : diskette_files(flavour))
        if (auto r = volume->write_file(file.name, file.bytes, file.attributes); !r)
            throw disk::DiskError("cannot write " + file.name + " to " + diskette.name() + ": " +
                                  std::string(fat::to_string(r.failure().error)));
}

}  // namespace slotdisk::dosutil
