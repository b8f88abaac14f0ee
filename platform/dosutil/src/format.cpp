// FORMAT: asks as the running DOS version does, lays down the tracks of a
// diskette through INT 13h, writes the FAT file system and, with /S, the system.

#include "common.hpp"
#include "keys.hpp"
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/program_files.hpp"
#include "slotdisk/dosutil/utilities.hpp"
#include "volumes.hpp"

#include <array>

namespace slotdisk::dosutil {
namespace detail {
namespace {

// State of one FORMAT run, filled in by run_format() before the first run_once() and kept through
// each "Format another". The prompts share one KeyInput, so the end of a redirected input is
// remembered from one to the next.
struct Formatter {
    dos::Process& p;
    const Flavour& booted;
    KeyInput keys;
    int letter = 0;
    bool transfer_system = false;
    bool ask_label = false;
    bool signed_comparisons = false;
    std::uint8_t major = 3;

    bool run_once(const std::optional<SystemFiles>& system);
    bool format_tracks(std::uint8_t bios_drive, disk::DiskImage& media);
    void fail(std::string_view why) {
        if (!why.empty()) p.print(std::string("\r\n") + std::string(why) + "\r\n");
        p.print("Format failure\r\n");
    }
};

bool Formatter::format_tracks(std::uint8_t bios_drive, disk::DiskImage& media) {
    const disk::Geometry g = media.geometry();
    Machine& m = p.machine();
    // The address fields go to the controller by DMA: of the two halves of
    // the program's own scratch room, one that no 64 KiB boundary cuts.
    FarPtr table = p.scratch() + dos::Process::program_scratch_at;
    constexpr std::uint16_t half = (dos::Process::scratch_bytes - dos::Process::program_scratch_at) / 2;
    static_assert(half >= 18 * 4, "room for the address fields of a 1.44M track");
    // The fields of a track take sectors * 4 bytes, 72 for 18 sectors. If they would cross a 64
    // KiB line from the first half, that line lies inside the first half, so the second starts
    // beyond it. A linear start of 0x1FFD0 gives 0xFFD0 + 72 = 0x10018, past 0x10000, and moves
    // the table.
    if ((table.linear() & 0xFFFF) + g.sectors * 4u > 0x10000) table = table + half;
    for (std::uint16_t c = 0; c < g.cylinders; ++c) {
        for (std::uint16_t h = 0; h < g.heads; ++h) {
            p.print("\rHead: " + std::to_string(h) + " Cylinder: " + std::to_string(c) + "  ");
            for (std::uint16_t s = 1; s <= g.sectors; ++s) {
                const FarPtr field = table + std::uint16_t((s - 1) * 4);
                m.memory().write8(field, std::uint8_t(c));
                m.memory().write8(field + 1, std::uint8_t(h));
                m.memory().write8(field + 2, std::uint8_t(s));
                // A field is cylinder, head, sector and size code; code 2 means 512 bytes, 128
                // shifted left by 2.
                m.memory().write8(field + 3, 2);
            }
            std::uint8_t status = 0;
            for (int attempt = 0; attempt < 3; ++attempt) {
                Regs r;
                r.set_ah(0x05);
                r.set_al(std::uint8_t(g.sectors));
                r.set_ch(std::uint8_t(c));
                // CL bits 6 and 7 carry cylinder bits 8 and 9, since CH holds just the low eight.
                // Cylinder 300 is 0x12C, so CH is 0x2C and CL is 0x40.
                r.set_cl(std::uint8_t((c >> 2) & 0xC0));
                r.set_dh(std::uint8_t(h));
                r.set_dl(bios_drive);
                r.es = table.segment;
                r.bx = table.offset;
                m.interrupt(0x13, r);
                status = r.carry() ? r.ah() : 0;
                // Write protection (0x03) and a timeout (0x80) end the attempts at once, as each
                // has its own message below. Other errors get a controller reset, AH = 0, and up
                // to three tries altogether.
                if (status == 0 || status == 0x03 || status == 0x80) break;
                Regs reset;
                reset.set_dl(bios_drive);
                m.interrupt(0x13, reset);
            }
            if (status == 0x03) {
                fail("Attempted write-protect violation");
                return false;
            }
            if (status == 0x80) {
                fail("Drive not ready");
                return false;
            }
            if (status != 0) {
                fail("Invalid media or Track 0 bad - disk unusable");
                return false;
            }
        }
    }
    p.print("\r                          \r");
    return true;
}

bool Formatter::run_once(const std::optional<SystemFiles>& system) {
    // Asked anew each time: "Format another" may be another diskette.
    auto below = p.dos().drive_device(letter);
    if (!below || !below->device) {
        fail("Drive not ready");
        return false;
    }
    disk::BlockDevice* const device = below->device.get();
    // A FORMAT.COM that still compares with signed jumps fails on a volume above the limit;
    // run_format() learnt which kind it is from the program's own bytes. The test comes before the
    // first write, so the volume is left as it was.
    if (device->sector_count() > signed_sector_limit && signed_comparisons) {
        fail("");
        return false;
    }
    fat::FormatOptions options;
    if (below->removable) {
        if (!format_tracks(below->bios_drive, *below->disk)) return false;
    } else {
        p.print("Formatting...");
        // The old first sector is read before it is overwritten, because its cluster and root
        // sizes may be kept. A failed read becomes zeros, which fixed_disk_layout() does not take
        // for 512-byte sectors, so the defaults apply.
        Sector first{};
        if (device->read(0, first) != disk::DiskStatus::ok) first = {};
        const disk::Geometry g = below->disk->geometry();
        options = fixed_disk_layout(device->sector_count(), below->first_sector, g.heads, g.sectors, major, first);
        p.print("\r             \r");
    }
    const Sector boot = volume_boot_sector();
    options.boot_sector.assign(boot.begin(), boot.end());
    options.oem_name = std::string(booted.oem_name);
    options.clock = dos::file_clock(p.machine());
    auto made = fat::make_file_system(*device, options);
    if (!made) {
        fail(made.failure().error == fat::FatError::write_protected ? "Attempted write-protect violation" : "");
        return false;
    }
    // Read back before saying so: a volume that does not mount, or a FAT copy
    // without its media entries, is no format, whatever the writes answered.
    auto volume = fat::FatVolume::mount(*device, dos::file_clock(p.machine()));
    if (!volume || !fat_copies_marked(*device, volume->info())) {
        fail("");
        return false;
    }
    p.print("Format complete\r\n");

    if (system) {
        // The file system is complete by now, yet a failed transfer makes the pass count as failed
        // and skips the label and the totals.
        if (!write_system_files(*volume, *system)) {
            p.print("Disk full - System transfer ended\r\n");
            return false;
        }
        p.print("System transferred\r\n");
    }
    if (ask_label) {
        p.print("\r\nVolume label (11 characters, ENTER for none)? ");
        const std::string label = keys.line(11);
        if (!label.empty() && !volume->set_label(label)) p.print("Invalid characters in volume label\r\n");
    }

    std::uint64_t system_bytes = 0;
    if (auto root = volume->list("\\")) {
        const std::uint32_t cluster = volume->info().bytes_per_cluster();
        // Sizes are rounded up to whole clusters: with 1,024-byte clusters a 1,920-byte file gives
        // (1,920 + 1,023) / 1,024 = 2 clusters, 2,048 bytes. Without /S nothing is added, and the
        // line for the system is left out.
        for (const auto& e : *root)
            if (system && !e.is_label() && !e.is_directory())
                system_bytes += (std::uint64_t{e.size} + cluster - 1) / cluster * cluster;
    }
    const std::uint64_t total = std::uint64_t{volume->info().cluster_count} * volume->info().bytes_per_cluster();
    p.print("\r\n" + column(total) + " bytes total disk space\r\n");
    if (system_bytes) p.print(column(system_bytes) + " bytes used by system\r\n");
    p.print(column(volume->free_bytes()) + " bytes available on disk\r\n");
    return true;
}

int run_format(dos::Process& p, const Flavour& booted) {
    Formatter f{p, booted, KeyInput(p)};
    const Tail tail = parse_tail(p.command_tail());
    // S and V set flags; 1, 4, 8 and B are accepted and change nothing here; another letter ends
    // the run before any prompt or write.
    for (const char s : tail.switches) {
        if (s == 'S') f.transfer_system = true;
        else if (s == 'V') f.ask_label = true;
        else if (s != '1' && s != '4' && s != '8' && s != 'B') {
            p.print("Invalid parameter\r\n");
            return format_failed;
        }
    }
    if (!tail.words.empty()) {
        p.print("Invalid parameter\r\n");
        return format_failed;
    }
    if (!tail.drive) {
        p.print("Drive letter must be specified\r\n");
        return format_failed;
    }
    f.letter = *tail.drive;
    const auto target = p.dos().drive_device(f.letter);
    if (!target) {
        p.print(invalid_drive_message);
        return format_failed;
    }
    f.major = dos_major(p);
    f.signed_comparisons = has_signed_comparisons(own_program_file(p));
    const std::string name = drive_name(f.letter);

    // The system comes from the boot drive, read before anything is written:
    // formatting may be the very diskette it is on.
    std::optional<SystemFiles> system;
    if (f.transfer_system) {
        system = read_system_files(p, p.dos().config().boot_drive, true);
        if (!system) {
            p.print("Cannot find System Files\r\n");
            return format_failed;
        }
    }

    // Holds the outcome of the latest pass, so a good diskette after a failed one ends in
    // format_ok.
    int result = format_ok;
    for (;;) {
        if (target->removable) {
            p.print("Insert new diskette for drive " + name + "\r\nand strike ENTER when ready");
            f.keys.any_key();
            p.print("\r\n\r\n");
        } else if (f.major >= 3) {
            p.print("\r\nWARNING, ALL DATA ON NON-REMOVABLE DISK\r\nDRIVE " + name +
                    " WILL BE LOST!\r\nProceed with Format (Y/N)?");
            if (!f.keys.yes_no()) return format_declined;
        } else {
            p.print("Press any key to begin formatting " + name + " ");
            f.keys.any_key();
            p.print("\r\n\r\n");
        }
        result = f.run_once(system) ? format_ok : format_failed;
        if (!target->removable) break;
        p.print("\r\nFormat another (Y/N)?");
        if (!f.keys.yes_no()) break;
    }
    return result;
}

}  // namespace
}  // namespace detail

fat::FormatOptions fixed_disk_layout(std::uint32_t sectors, std::uint32_t hidden_sectors, std::uint16_t heads,
                                     std::uint16_t sectors_per_track, std::uint8_t dos_major,
                                     std::span<const std::uint8_t> first_sector) {
    fat::FormatOptions o;
    o.total_sectors = sectors;
    o.hidden_sectors = hidden_sectors;
    o.heads = heads;
    o.sectors_per_track = sectors_per_track;
    o.media_byte = 0xF8;
    o.drive_number = 0x80;
    // FAT16 needs both a DOS of major version 3 or later and a partition above the limit; the old
    // first sector has no say in this branch.
    if (dos_major >= 3 && sectors > fat16_partition_sectors) {
        o.type = fat::FatType::fat16;
        o.sectors_per_cluster = 4;
        o.root_entries = 512;
        return o;
    }
    o.type = fat::FatType::fat12;
    // A starting value, which the loop at the end may double. With 40,000 sectors on DOS 2, 8 per
    // cluster gives 5,000 clusters, too many for FAT12, so it becomes 16 and 2,500. The count
    // still includes the sectors of the FATs and the root, so it errs on the high side.
    o.sectors_per_cluster = 8;
    o.root_entries = 512;
    // Offsets 0x0B and 0x0C hold the bytes per sector, low byte first, so 0x00, 0x02 is 512. The
    // cluster size must be a power of two, for which spc & (spc - 1) is 0, and the root a multiple
    // of 16 entries, as 16 entries of 32 bytes fill a sector. An empty span, as
    // prepare_fixed_disk() passes, keeps the defaults.
    if (first_sector.size() >= 0x20 && first_sector[0x0B] == 0x00 && first_sector[0x0C] == 0x02) {
        const std::uint8_t spc = first_sector[0x0D];
        const std::uint16_t root = std::uint16_t(first_sector[0x11] | (first_sector[0x12] << 8));
        if (spc != 0 && (spc & (spc - 1)) == 0 && root >= 16 && root <= 4096 && root % 16 == 0) {
            o.sectors_per_cluster = spc;
            o.root_entries = root;
        }
    }
    // A cluster size too small for a 12-bit FAT on this partition grows until it fits.
    while (sectors / o.sectors_per_cluster >= 4085 && o.sectors_per_cluster < 128) o.sectors_per_cluster *= 2;
    return o;
}

namespace detail {
int format_main(dos::Process& p, const Flavour& booted) { return run_format(p, booted); }
}  // namespace detail

}  // namespace slotdisk::dosutil
