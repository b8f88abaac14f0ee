/*
 * Builds the disk images of a new machine and the folder that holds them. make_machine_folder()
 * checks the request, with a trial build of the card in memory, then fill_machine_folder() writes
 * the diskettes, the fixed disks and last the settings that name them. The trial and the
 * fixed-disk files both go through fill_fixed_disk(), so the trial meets the same limits as the
 * final write. Images with contents grow under a temporary name and are renamed when complete, and
 * a failure clears what was put into the folder.
 */
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/dosutil/program_files.hpp"
#include "slotdisk/dosutil/utilities.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/machine/config.hpp"

#include <unistd.h>

namespace slotdisk::dosutil {
namespace {

namespace fs = std::filesystem;

constexpr disk::Geometry ordinary_disk{306, 4, 17};

// Builds `file` under a temporary name beside it, then renames it into place.
template <class Build>
void build_file(const fs::path& file, Build build) {
    fs::path partial = file;
    // The name stays in the same folder, so the rename does not cross file systems, and the
    // process id keeps two processes from sharing one partial file.
    partial += ".partial-" + std::to_string(::getpid());
    try {
        build(partial);
        fs::rename(partial, file);
    } catch (...) {
        // Taking an error code keeps a failed removal from throwing in place of the error being
        // passed on.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

void fill_fixed_disk(disk::DiskImage& image, const Flavour* system, const std::vector<CardFile>& files) {
    prepare_fixed_disk(image, system);
    if (files.empty()) return;
    const FixedDiskPlan plan = fixed_disk_plan(image.geometry());
    disk::Partition partition(image, plan.first_sector, plan.sector_count);
    const fat::FileTime stamp = default_flavour().file_date;
    auto volume = fat::FatVolume::mount(partition, [stamp] { return stamp; });
    if (!volume) throw disk::DiskError("cannot mount the partition of " + image.name());
    for (const auto& f : files)
        if (auto r = volume->write_file("\\" + f.name, f.bytes); !r)
            throw disk::DiskError("cannot write " + f.name + " to " + image.name());
}

void write_fixed_disk_file(const fs::path& file, disk::Geometry geometry, const Flavour* system,
                           const std::vector<CardFile>& files = {}) {
    build_file(file, [&](const fs::path& partial) {
        disk::create_fixed_file(partial, geometry);
        auto image = disk::ImageFile::open_fixed(partial, geometry);
        fill_fixed_disk(*image, system, files);
    });
}

// Finds out by doing: the card is formatted and filled in memory, with the same flavour that
// fill_machine_folder() gives the real one. A DiskError means no; other exceptions pass through,
// so they are not mistaken for a lack of room.
bool card_fits(disk::Geometry geometry, const std::vector<CardFile>& files) {
    try {
        disk::MemoryImage image(geometry);
        fill_fixed_disk(image, &default_flavour(), files);
        return true;
    } catch (const disk::DiskError&) {
        return false;
    }
}

std::string with_commas(std::uint32_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: 65535 has five
        // digits, and at i = 2 three are left, giving 65,535.
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The card's partition is one FAT volume of at most 65,535 sectors, which
// must take the DOS system and the kit.
void check_card(const NewMachine& o) {
    const disk::Geometry card{o.card_cylinders, o.card_heads, card_sectors_per_track};
    const std::string shape = std::to_string(card.cylinders) + " cylinders x " + std::to_string(card.heads) + " heads";
    if (card.heads < 2 || card.cylinders < 1)
        throw std::runtime_error("a card of " + shape + " is too small: it needs at least 2 heads");
    if (card.total_sectors() > max_card_sectors)
        throw std::runtime_error("a card of " + shape + " x " + std::to_string(card.sectors) + " sectors holds " +
                                 with_commas(card.total_sectors()) + " sectors; a card holds at most " +
                                 with_commas(max_card_sectors) + " (cylinders x heads at most " +
                                 with_commas(max_card_sectors / card.sectors) + ")");
    if (card_fits(card, o.card_files)) return;
    // The present count stands for "no answer": if no larger card fits, the message leaves out the
    // advice. Cylinders grow by one per trial, so the first fit is the smallest count for these
    // heads.
    std::uint32_t need = card.cylinders;
    disk::Geometry bigger = card;
    while (std::uint32_t{bigger.cylinders} * bigger.heads * bigger.sectors <= max_card_sectors) {
        ++bigger.cylinders;
        if (card_fits(bigger, o.card_files)) {
            need = bigger.cylinders;
            break;
        }
    }
    throw std::runtime_error("a card of " + shape + " has no room for the DOS system and the kit" +
                             (need != card.cylinders ? "; with " + std::to_string(card.heads) +
                                                           " heads it needs at least " + std::to_string(need) +
                                                           " cylinders"
                                                     : std::string()));
}

}  // namespace

void write_dos_diskette(const fs::path& file, const Flavour& flavour) {
    build_file(file, [&](const fs::path& partial) {
        disk::create_diskette_file(partial, flavour.diskette_kb, false);
        auto image = disk::ImageFile::open_diskette(partial);
        build_dos_diskette(*image, flavour);
    });
}

// The partition starts on the second track, which leaves the first to the master boot record. A
// disk of 306 x 4 x 17 has 20,808 sectors, so it starts at 17 and has 20,791. A disk of one track
// or less gets a count of 0, which prepare_fixed_disk() refuses.
FixedDiskPlan fixed_disk_plan(const disk::Geometry& g) {
    const std::uint32_t track = g.sectors;
    const std::uint32_t total = g.total_sectors();
    return {track, total > track ? total - track : 0};
}

void prepare_fixed_disk(disk::DiskImage& disk, const Flavour* system) {
    const disk::Geometry g = disk.geometry();
    const FixedDiskPlan plan = fixed_disk_plan(g);
    // With a single head the partition would start on cylinder 1; two or more keep its start on
    // cylinder 0, head 1.
    if (g.heads < 2 || plan.sector_count == 0) throw disk::DiskError(disk.name() + " is too small for a partition");
    disk::Partition partition(disk, plan.first_sector, plan.sector_count);
    fat::FormatOptions options =
        fixed_disk_layout(plan.sector_count, plan.first_sector, g.heads, g.sectors, 3, {});
    const Sector boot = volume_boot_sector();
    options.boot_sector.assign(boot.begin(), boot.end());
    const Flavour& named = system ? *system : default_flavour();
    options.oem_name = std::string(named.oem_name);
    const fat::FileTime stamp = named.file_date;
    options.clock = [stamp] { return stamp; };
    // The serial comes from the flavour's fixed date and not the clock, so the same flavour gives
    // the same number on each run. The shift binds tighter than |, which puts the date in the high
    // 16 bits and the time in the low.
    options.serial = std::uint32_t{stamp.dos_date()} << 16 | stamp.dos_time();
    auto made = fat::make_file_system(partition, options);
    if (!made) throw disk::DiskError("cannot format " + disk.name() + ": " + std::string(fat::to_string(made.failure().error)));

    // Partition type 0x04 is FAT16 below 32 MB and 0x01 is FAT12. It follows what
    // make_file_system() made, not what was asked for.
    const std::uint8_t type = made->type == fat::FatType::fat16 ? 0x04 : 0x01;
    const auto entry = disk::partition_spanning(plan.first_sector, plan.sector_count, type, g.heads, g.sectors);
    if (disk.write(0, master_boot_record(entry)) != disk::DiskStatus::ok)
        throw disk::DiskError("cannot write the master boot record of " + disk.name());

    if (!system) return;
    auto volume = fat::FatVolume::mount(partition, options.clock);
    if (!volume) throw disk::DiskError("cannot mount the partition of " + disk.name());
    const auto files = diskette_files(*system);
    // Relies on the order of diskette_files(). The system files go in first because a boot looks
    // for them in root slots 0 and 1.
    for (std::size_t i = 0; i < 3; ++i)  // the two system files and COMMAND.COM
        if (auto r = volume->write_file(files[i].name, files[i].bytes, files[i].attributes); !r)
            throw disk::DiskError("cannot write " + files[i].name + " to " + disk.name());
}

namespace {

void fill_machine_folder(const fs::path& folder, const NewMachine& o);

}  // namespace

void make_machine_folder(const fs::path& folder, const NewMachine& o) {
    // Remembered before the folder is made: after a failure a new folder is removed whole, while
    // one that was already there is only emptied again.
    const bool existed = fs::exists(folder);
    if (existed && (!fs::is_directory(folder) || !fs::is_empty(folder)))
        throw std::runtime_error(folder.string() + " exists and is not an empty folder");
    if (o.floppy_drives < 1 || o.floppy_drives > MachineConfig::max_diskette_drives)
        throw std::runtime_error("a machine has 1 to 4 diskette drives");
    if (o.card_disk < 0 || o.card_disk > 1) throw std::runtime_error("the card is fixed disk 0 or 1");
    check_card(o);
    fs::create_directories(folder);
    // A half-made folder would be refused by the next attempt: leave none.
    try {
        fill_machine_folder(folder, o);
    } catch (...) {
        std::error_code ignored;
        if (!existed) {
            fs::remove_all(folder, ignored);
        } else {
            for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
        }
        throw;
    }
}

namespace {

void fill_machine_folder(const fs::path& folder, const NewMachine& o) {
    const Flavour& flavour = o.flavour ? *o.flavour : default_flavour();

    write_dos_diskette(folder / "dos.img", flavour);
    disk::create_diskette_file(folder / "blank.img", flavour.diskette_kb, true);

    MachineConfig config;
    config.folder = folder;
    config.floppy_drives = o.floppy_drives;
    config.mono = o.mono;
    config.diskettes[0].image = "dos.img";
    // DOS master diskettes came with their write-protect tab on.
    config.write_protect_tabs["dos.img"] = true;
    // The order of the entries sets the disk numbers: with card_disk 1 the ordinary disk goes in
    // first and the card becomes number 1; with 0 the card is alone and is number 0.
    if (o.card_disk == 1) {
        write_fixed_disk_file(folder / "hd0.img", ordinary_disk, nullptr);
        config.fixed_disks.push_back({"hd0.img", ordinary_disk.cylinders, ordinary_disk.heads, ordinary_disk.sectors});
    }
    const disk::Geometry card{o.card_cylinders, o.card_heads, card_sectors_per_track};
    write_fixed_disk_file(folder / "card.img", card, &default_flavour(), o.card_files);
    config.fixed_disks.push_back({"card.img", card.cylinders, card.heads, card.sectors});
    save_machine_ini(config);
}

}  // namespace

}  // namespace slotdisk::dosutil
