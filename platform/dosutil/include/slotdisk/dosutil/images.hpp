#pragma once
// Images the `slotdisk` command makes: a flavour's DOS diskette, a fixed disk
// partitioned and formatted by the kit's rule, and a whole machine folder.
// Files are built under a temporary name and renamed into place, so none is
// ever left half-written.

#include "slotdisk/disk/disk_image.hpp"
#include "slotdisk/dosutil/flavours.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace slotdisk::dosutil {

// Formats `diskette` (all of it) and writes the flavour's files: the system
// files first, COMMAND.COM, FORMAT.COM, SYS.COM, CHKDSK.COM and the further
// utilities. Throws disk::DiskError when the image cannot take them.
void build_dos_diskette(disk::DiskImage& diskette, const Flavour& flavour);
void write_dos_diskette(const std::filesystem::path& file, const Flavour& flavour);

// The kit's rule for a fixed disk of 17 sectors per track: one active DOS
// partition from cylinder 0, head 1, sector 1 (relative start 17) to the end,
// cylinders * heads * 17 - 17 sectors.
struct FixedDiskPlan {
    std::uint32_t first_sector = 0;
    std::uint32_t sector_count = 0;
};
FixedDiskPlan fixed_disk_plan(const disk::Geometry& geometry);

// Writes the master boot record and formats the partition as FORMAT does
// under DOS 3 (partition type 04h for FAT16, else 01h); with `system`, its
// system files and COMMAND.COM follow. Throws disk::DiskError.
void prepare_fixed_disk(disk::DiskImage& disk, const Flavour* system);

// A file put in the root of the card's partition when the card is made.
struct CardFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct NewMachine {
    const Flavour* flavour = &default_flavour();  // of dos.img
    int floppy_drives = 2;
    std::uint16_t card_cylinders = 615;
    std::uint16_t card_heads = 4;
    int card_disk = 0;  // 1: an ordinary fixed disk hd0.img comes before the card
    bool mono = false;
    std::vector<CardFile> card_files;  // the kit as delivered
};
inline constexpr std::uint16_t card_sectors_per_track = 17;
// The card's one partition is a FAT volume of 16-bit sector counts.
inline constexpr std::uint32_t max_card_sectors = 65535;

// machine.ini, dos.img (in drive A, its write-protect tab on), blank.img (a
// blank diskette of dos.img's size) and card.img (partitioned, formatted, with a pc-3.30 system). `folder` must not
// exist yet or be empty. The card's geometry is checked first (at most
// max_card_sectors, room for the system and card_files). Throws
// std::runtime_error naming what is wrong, and then leaves no new file behind.
void make_machine_folder(const std::filesystem::path& folder, const NewMachine& options);

}  // namespace slotdisk::dosutil
