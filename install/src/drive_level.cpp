// Below DOS: the card and drive A through the BIOS disk service, and the
// boot records fitted to the card's geometry.

#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/install/installer.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace slotdisk::install {
namespace {

constexpr std::uint8_t disk_interrupt = 0x13;
constexpr std::uint8_t dma_boundary_status = 0x09;
constexpr std::size_t sector_bytes = 512;
// Attempts for one sector. drive_request resets the drive after each failed attempt, so the next
// one starts from a fresh controller state.
constexpr std::uint16_t tries = 3;

// Service and count words.
constexpr std::uint16_t read_one_sector = 0x0201;
// The high byte is the BIOS service, the low byte the sector count. The format word carries no
// count yet: check_diskette_write adds the sectors per track.
constexpr std::uint16_t write_one_sector = 0x0301;
constexpr std::uint16_t format_track = 0x0500;

// The card's partition entry: the fourth of the table.
constexpr std::size_t card_entry = 3;
constexpr std::uint8_t fat16_system = 4;

// The placeholder's parameter block.
namespace bpb {
// Byte offsets within the boot sector. The 16-bit fields are stored low byte first, so they go
// through put16 and get16.
constexpr std::size_t oem_name = 0x03, bytes_per_sector = 0x0B, sectors_per_cluster = 0x0D, reserved_sectors = 0x0E,
                      fat_count = 0x10, root_entries = 0x11, total_sectors = 0x13, media = 0x15,
                      sectors_per_fat = 0x16, hidden_sectors = 0x1C;
}
// fit_boot_images and fix_partition_type both compare with this value and must keep doing so.
// Exactly 20992 sectors still counts as small; only a larger total gets the changed layout.
constexpr std::uint16_t large_card_sectors = 20992;
// The wipe and the sector count work from the card's own layout, whatever
// the BIOS reports.
constexpr std::uint8_t card_heads = 4, card_sectors = 17;

// Diskette parameter table: sectors per track.
constexpr std::uint32_t diskette_table_vector = 0x1E * 4;
constexpr std::uint16_t table_sectors_per_track = 4;
// The BIOS reads one four-byte address field for each sector it formats, so this is room for a
// track of up to 24 sectors.
constexpr std::size_t address_field_count = 24;

void put16(std::span<std::uint8_t> at, std::size_t offset, std::uint16_t v) {
    at[offset] = std::uint8_t(v);
    at[offset + 1] = std::uint8_t(v >> 8);
}
std::uint16_t get16(std::span<const std::uint8_t> at, std::size_t offset) {
    return std::uint16_t(at[offset] | at[offset + 1] << 8);
}

}  // namespace

// Returns 0 once an attempt succeeds and 1 when none did; with tries_left at 0 no call is made and
// the answer is 1. CX and DX go to the BIOS as they come, so callers pack cylinder, sector, head
// and drive themselves.
std::uint16_t Installer::drive_request(std::uint16_t service_and_count, std::uint16_t cx, std::uint16_t dx,
                                       FarPtr buffer, std::uint16_t tries_left) {
    const std::uint8_t service = std::uint8_t(service_and_count >> 8);
    // The low bit tells the direction only for the services used here: 02h brings data in, 03h and
    // 05h send it out. Another service must be checked against this test first.
    const bool sends_data = (service & 1) != 0;  // write 03h, format 05h
    for (; tries_left > 0; --tries_left) {
        Regs r;
        r.ax = service_and_count;
        r.cx = cx;
        r.dx = dx;
        r.es = buffer.segment;
        r.bx = buffer.offset;
        system_.interrupt(disk_interrupt, r);
        if (!r.carry()) return 0;

        // The caller's buffer straddles a 64K boundary that the DMA controller cannot cross, and
        // repeating the call there would fail the same way. The same request is made through
        // another block, within the same attempt.
        if (r.ah() == dma_boundary_status) {
            DosBuffer bounce = allocate_buffer(sector_bytes);
            std::array<std::uint8_t, sector_bytes> sector{};
            const system::Far caller{buffer.segment, buffer.offset};
            // Outgoing data must be in the block before the call; incoming data is copied back
            // after it. The block holds a single sector.
            if (sends_data) {
                system_.copy_from_far(sector, caller);
                bounce.load(sector);
            }
            Regs again;
            again.ax = service_and_count;
            again.cx = cx;
            again.dx = dx;
            again.es = bounce.address().segment;
            again.bx = bounce.address().offset;
            system_.interrupt(disk_interrupt, again);
            if (!sends_data) {
                system_.copy_from_far(sector, bounce.far());
                system_.copy_to_far(caller, sector);
            }
            if (!again.carry()) return 0;
        }

        // Only the drive number in DL goes to the reset; the mask drops the head from DH.
        Regs reset;
        reset.ax = 0x0000;
        reset.dx = dx & 0x00FF;
        system_.interrupt(disk_interrupt, reset);
    }
    return 1;
}

// Reads cylinder 0, head 0, sector 1 of drive A and comes back only when that worked: each failure
// shows the box and waits for ENTER before the next round of tries.
void Installer::check_diskette_read() {
    DosBuffer buffer = allocate_buffer(sector_bytes);
    buffer.fill(0);
    while (drive_request(read_one_sector, 0x0001, 0x0000, buffer.address(), tries) != 0) {
        show_box(box_cannot_read_a);
        wait_for_enter();
    }
}

// Tests writing by formatting the first track of drive A, so whatever that track held is lost.
// Like the read check, it repeats until the diskette accepts it.
void Installer::check_diskette_write() {
    // Vector 1Eh points to a table, not to code. The offset lies at 0:0078h and the segment at
    // 0:007Ah.
    const system::Far table{system_.peek16({0, std::uint16_t(diskette_table_vector + 2)}), system_.peek16({0, std::uint16_t(diskette_table_vector)})};
    const std::uint8_t sectors_per_track =
        system_.peek8({table.segment, std::uint16_t(table.offset + table_sectors_per_track)});

    DosBuffer fields = allocate_buffer(address_field_count * 4);
    std::array<std::uint8_t, address_field_count * 4> bytes{};
    // Sector numbers start at 1 while the array starts at 0: the field for sector 9 fills bytes 32
    // to 35.
    for (std::size_t n = 1; n <= address_field_count; ++n) {
        const std::size_t at = (n - 1) * 4;
        bytes[at] = 0;                    // cylinder
        bytes[at + 1] = 0;                // head
        bytes[at + 2] = std::uint8_t(n);  // sector
        bytes[at + 3] = 2;                // 512 bytes
    }
    fields.load(bytes);
    // With 9 sectors per track the word becomes 0509h: service 05h in AH, 9 in AL.
    while (drive_request(std::uint16_t(format_track + sectors_per_track), 0x0001, 0x0000, fields.address(), tries) !=
           0) {
        show_box(box_cannot_write_a);
        wait_for_enter();
    }
    show_progress(progress_formatting_diskette);
}

void Installer::wipe_card_start() {
    DosBuffer zeros = allocate_buffer(sector_bytes);
    zeros.fill(0);
    const std::uint16_t drive = state_->card_bios_drive;
    // Clears 4 heads x 2 cylinders x 17 sectors = 136 sectors, the master boot record among them.
    // A sector that cannot be written does not stop the rest. Cylinder and head are packed by
    // multiplying by 256, which holds only while the cylinder stays below 256.
    for (std::uint16_t head = 0; head < card_heads; ++head)
        for (std::uint16_t cylinder = 0; cylinder < 2; ++cylinder)
            for (std::uint16_t sector = 1; sector <= card_sectors; ++sector)
                (void)drive_request(write_one_sector, std::uint16_t(cylinder * 256 + sector),
                                    std::uint16_t(head * 256 + drive), zeros.address(), tries);
}

// Changes the two images in memory and writes nothing to the card. The same geometry gives the
// same result, so both write_boot_records and fix_partition_type can call it.
void Installer::fit_boot_images() {
    InstallerState& s = *state_;
    const CardGeometry& g = s.card_geometry;
    const std::uint8_t ch = std::uint8_t(g.cx >> 8), cl = std::uint8_t(g.cx);
    // The BIOS gives the highest cylinder number, its upper two bits in bits 6 and 7 of CL. With
    // CX = 6351h, CL gives 256 and CH 99, so the last cylinder is 355 and the count 356.
    const std::uint32_t cylinders = ((std::uint32_t(cl & 0xC0) << 2) + ch) + 1;
    const std::uint32_t heads = std::uint32_t(g.dh) + 1;

    disk::PartitionEntry entry = disk::read_partition_entry(s.master_boot_image, card_entry);
    // The table packs sector and cylinder bits as CX does, so both bytes go in unchanged, in the
    // order head, CL, CH.
    entry.end = {g.dh, cl, ch};
    if (s.major_dos_version < 3) {
        // DOS 2 starts the partition right after the master boot record.
        entry.boot_indicator = disk::active_partition_mark;
        entry.start = {0, 2, 0};
        entry.relative_start = 1;
    }
    const std::uint32_t relative_start = entry.relative_start;
    // Everything from the partition's start to the end of the card: 356 x 4 x 17 = 24208 sectors,
    // less 1 under DOS 2, gives 24207. The subtraction is unsigned, so the start must lie within
    // the card.
    const std::uint32_t sector_count = cylinders * heads * card_sectors - relative_start;
    entry.sector_count = sector_count;
    disk::write_partition_entry(s.master_boot_image, card_entry, entry);

    const std::span<std::uint8_t> boot(s.placeholder_boot_image);
    const auto total = std::uint16_t(sector_count);
    put16(boot, bpb::total_sectors, total);
    put16(boot, bpb::hidden_sectors, std::uint16_t(relative_start));
    // The 24207 sectors of such a card are above the limit, so it gets 8 KB clusters and a root
    // directory of 1024 entries.
    if (total > large_card_sectors) {
        boot[bpb::sectors_per_cluster] = 16;
        put16(boot, bpb::root_entries, 1024);
        if (s.major_dos_version >= 3) std::fill_n(boot.begin() + bpb::oem_name, 8, std::uint8_t(' '));
    }
}

// The image goes through DOS memory because the BIOS needs a segment and offset. Returns 0 or 1 as
// drive_request does.
std::uint16_t Installer::write_sector_image(std::span<const std::uint8_t> image, std::uint16_t cx, std::uint16_t dx) {
    DosBuffer buffer = allocate_buffer(sector_bytes);
    buffer.load(image);
    return drive_request(write_one_sector, cx, dx, buffer.address(), tries);
}

std::uint16_t Installer::write_boot_records() {
    fit_boot_images();
    const InstallerState& s = *state_;
    const std::uint16_t drive = s.card_bios_drive;
    (void)write_sector_image(s.master_boot_image, 0x0001, drive);
    // The place must agree with the start in the partition entry. Under DOS 2 that is head 0,
    // sector 2; otherwise head 1, sector 1, so drive 80h gives DX = 0180h.
    if (s.major_dos_version < 3) return write_sector_image(s.placeholder_boot_image, 0x0002, drive);
    return write_sector_image(s.placeholder_boot_image, 0x0001, std::uint16_t(0x0100 + drive));
}

// Judges what is really on the card, not the images in memory: it follows the partition entry to
// the boot sector and from there to the FAT copies. A sector that cannot be read counts as
// unsound.
bool Installer::card_file_system_sound() {
    const InstallerState& s = *state_;
    const std::uint32_t heads = std::uint32_t(s.card_geometry.dh) + 1;
    const std::uint32_t sectors = s.card_geometry.cx & 0x3F;
    // The sector count divides in the conversion below, so zero must stop here.
    if (sectors == 0) return false;
    DosBuffer buffer = allocate_buffer(sector_bytes);
    // All reads share one DOS buffer, so each sector is copied out; otherwise reading a second FAT
    // copy would overwrite the first before they are compared.
    auto read = [&](std::uint32_t lba) -> std::optional<std::vector<std::uint8_t>> {
        const std::uint32_t cylinder = lba / (heads * sectors);
        if (cylinder > 1023) return std::nullopt;
        // With 4 heads and 17 sectors, sector 17455 is cylinder 256, head 2, sector 14. The
        // cylinder's ninth bit lands in CL, giving CX = 004Eh. Ten bits are all there is, hence
        // the limit of 1023 above.
        const auto cx = std::uint16_t((cylinder & 0xFF) << 8 | (cylinder >> 2 & 0xC0) | (lba % sectors + 1));
        const auto dx = std::uint16_t((lba / sectors % heads) << 8 | s.card_bios_drive);
        if (drive_request(read_one_sector, cx, dx, buffer.address(), tries) != 0) return std::nullopt;
        std::vector<std::uint8_t> bytes(sector_bytes);
        system_.copy_from_far(bytes, buffer.far());
        return bytes;
    };

    const auto master = read(0);
    if (!master) return false;
    const std::uint32_t start = disk::read_partition_entry(*master, card_entry).relative_start;
    const auto boot = read(start);
    if (!boot) return false;
    const std::uint16_t reserved = get16(*boot, bpb::reserved_sectors);
    const std::uint8_t fats = (*boot)[bpb::fat_count], media = (*boot)[bpb::media];
    const std::uint16_t fat_sectors = get16(*boot, bpb::sectors_per_fat);
    // These must be refused before the loops: with no FAT sectors nothing would be compared, and
    // the answer would be true.
    if (get16(*boot, bpb::bytes_per_sector) != sector_bytes || reserved == 0 || fats == 0 || fat_sectors == 0 ||
        media < 0xF0)
        return false;
    // Each copy of the FAT opens with the media entry, and the copies agree
    // sector by sector.
    for (std::uint32_t sector = 0; sector < fat_sectors; ++sector) {
        const auto first = read(start + reserved + sector);
        if (!first) return false;
        // The three opening bytes are the same for 12-bit and 16-bit tables, so the type need not
        // be known here.
        if (sector == 0 && ((*first)[0] != media || (*first)[1] != 0xFF || (*first)[2] != 0xFF)) return false;
        // Copies follow each other directly: with 1 reserved sector and 8 per FAT, the second copy
        // begins 9 sectors after the boot sector.
        for (std::uint32_t copy = 1; copy < fats; ++copy) {
            const auto other = read(start + reserved + copy * fat_sectors + sector);
            if (!other || *other != *first) return false;
        }
    }
    return true;
}

// Marks the partition as 16-bit when DOS reports small clusters on a large card. The images are
// fitted first because the test reads the total from the boot image.
void Installer::fix_partition_type() {
    fit_boot_images();
    InstallerState& s = *state_;
    if (get16(s.placeholder_boot_image, bpb::total_sectors) <= large_card_sectors || s.major_dos_version < 3) return;
    Regs r;
    r.ax = 0x1C00;
    // DOS counts drives from 1 for A here: with two floppy letters, card index 0 gives 3, which is
    // C. AL comes back with the sectors per cluster.
    r.set_dl(std::uint8_t(s.card_index + s.floppy_letters + 1));
    r = system_.int21(r);
    // An invalid drive answers FFh and keeps the 12-bit type.
    if (r.al() > 8) return;
    disk::PartitionEntry entry = disk::read_partition_entry(s.master_boot_image, card_entry);
    entry.type = fat16_system;
    disk::write_partition_entry(s.master_boot_image, card_entry, entry);
    (void)write_sector_image(s.master_boot_image, 0x0001, s.card_bios_drive);
}

}  // namespace slotdisk::install
