/*
 * Formats a block device as FAT12 or FAT16 and returns the details of the volume mounted from the
 * result. Options left at zero or unset come from the matching diskette shape or from fixed-disk
 * defaults, and fit() turns a cluster size into a FAT size and cluster count. The geometry is
 * settled in memory before the first write, so a refused size or layout leaves the device
 * untouched. The writes then run upward through reserved sectors, FAT copies and root directory. A
 * volume label is added at the end, through the mounted volume.
 */
#include "slotdisk/fat/mkfs.hpp"

#include "layout.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace slotdisk::fat {

namespace {

namespace bpb = layout::bpb;
using disk::DiskStatus;

// A shape is found by its total sector count alone, so each count may appear only once in the
// table.
struct DisketteShape {
    std::uint32_t sectors;
    std::uint8_t sectors_per_cluster;
    std::uint16_t root_entries;
    std::uint8_t media;
    std::uint16_t sectors_per_track;
    std::uint16_t heads;
};

// The standard diskette formats, as DOS FORMAT lays them out.
constexpr std::array<DisketteShape, 8> diskettes{{
    {320, 1, 64, 0xFE, 8, 1},
    {360, 1, 64, 0xFC, 9, 1},
    {640, 2, 112, 0xFF, 8, 2},
    {720, 2, 112, 0xFD, 9, 2},
    {1440, 2, 112, 0xF9, 9, 2},
    {2400, 1, 224, 0xF9, 15, 2},
    {2880, 1, 224, 0xF0, 18, 2},
    {5760, 2, 240, 0xF0, 36, 2},
}};

// Fixed disks under 16 MiB get FAT12, as DOS 3 did.
constexpr std::uint32_t fat16_threshold = 32680;

// Prints a message and waits for a key, then tries the next boot device.
constexpr std::array<std::uint8_t, 35> loader{
    0xFA,              // cli
    0x31, 0xC0,        // xor ax,ax
    0x8E, 0xD8,        // mov ds,ax
    0x8E, 0xD0,        // mov ss,ax
    0xBC, 0x00, 0x7C,  // mov sp,7C00h
    0xFB,              // sti
    0xFC,              // cld
    0xBE, 0x61, 0x7C,  // mov si,7C61h (message)
    0xAC,              // next: lodsb
    0x84, 0xC0,        // test al,al
    0x74, 0x09,        // jz done
    0xB4, 0x0E,        // mov ah,0Eh
    0xBB, 0x07, 0x00,  // mov bx,7
    0xCD, 0x10,        // int 10h
    0xEB, 0xF2,        // jmp next
    0x31, 0xC0,        // done: xor ax,ax
    0xCD, 0x16,        // int 16h
    0xCD, 0x19,        // int 19h
};
// The text needs no terminator of its own: the boot buffer is zeroed first, and the loader stops
// at the zero byte after it. Its address 7C61h is fixed in the code above, so a loader of another
// length must change that operand too, as the assertion enforces.
constexpr std::string_view loader_message = "\r\nNon-system disk or disk error\r\nReplace and press any key when ready\r\n";
static_assert(bpb::end + loader.size() == 0x61);

struct Layout {
    std::uint8_t sectors_per_cluster = 0;
    std::uint16_t sectors_per_fat = 0;
    std::uint32_t clusters = 0;
};

// Smallest FAT that covers the clusters left beside it.
std::optional<Layout> fit(std::uint32_t total, std::uint32_t fixed_sectors, std::uint8_t fat_count,
                          std::uint8_t spc, FatType type) {
    // FAT size and cluster count depend on each other, so the FAT grows until it covers what is
    // left. For 2880 sectors, 15 fixed, two FATs and one sector per cluster, a 1-sector FAT leaves
    // 2863 clusters, which need 9 sectors; with 9 there are 2847, which still need 9, and that is
    // the result.
    std::uint32_t fat = 1;
    for (int round = 0; round < 64; ++round) {
        std::uint64_t used = std::uint64_t{fixed_sectors} + std::uint64_t{fat_count} * fat;
        if (used >= total) return std::nullopt;
        std::uint32_t clusters = static_cast<std::uint32_t>((total - used) / spc);
        std::uint32_t entries = clusters + 2;
        std::uint32_t bytes = type == FatType::fat12 ? (entries * 3 + 1) / 2 : entries * 2;
        std::uint32_t need = (bytes + 511) / 512;
        if (need <= fat) {
            if (clusters == 0 || fat > 0xFFFF) return std::nullopt;
            // Drivers tell FAT12 from FAT16 by the cluster count alone, so a count on the wrong
            // side of 4085 would have its FAT read with the wrong entry width.
            bool fits_type = type == FatType::fat12 ? clusters < 4085 : (clusters >= 4085 && clusters <= 65524);
            if (!fits_type) return std::nullopt;
            return Layout{spc, static_cast<std::uint16_t>(fat), clusters};
        }
        fat = need;
    }
    return std::nullopt;
}

}  // namespace

Result<VolumeInfo> make_file_system(disk::BlockDevice& device, const FormatOptions& o) {
    std::uint32_t total = o.total_sectors ? o.total_sectors : device.sector_count();
    if (total == 0 || total > device.sector_count()) return FatError::invalid_parameter;
    if (o.fat_count < 1 || o.fat_count > 2 || o.reserved_sectors == 0 || o.boot_sector.size() > 512 ||
        o.oem_name.size() > 8)
        return FatError::invalid_parameter;
    std::uint8_t spc_given = o.sectors_per_cluster;
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. Zero passes and means that the size is chosen below.
    if (spc_given & (spc_given - 1)) return FatError::invalid_parameter;
    if (device.write_protected()) return Failure{FatError::write_protected, DiskStatus::write_protected};

    const DisketteShape* shape = nullptr;
    for (auto& d : diskettes)
        if (d.sectors == total) shape = &d;
    FatType type = o.type ? *o.type : (shape || total < fat16_threshold) ? FatType::fat12 : FatType::fat16;
    std::uint32_t root_entries = o.root_entries ? o.root_entries : shape ? shape->root_entries : 512;
    // Sixteen 32-byte entries fill a sector, so the count is rounded up to whole sectors: 100
    // becomes 112. 0xFFF0 is the largest such count the 16-bit field can hold.
    root_entries = std::min<std::uint32_t>((root_entries + 15) / 16 * 16, 0xFFF0);
    std::uint32_t root_sectors = root_entries * 32 / 512;
    std::uint32_t fixed = std::uint32_t{o.reserved_sectors} + root_sectors;

    std::vector<std::uint8_t> candidates;
    if (spc_given)
        candidates = {spc_given};
    else if (shape && type == FatType::fat12)
        candidates = {shape->sectors_per_cluster, 1, 2, 4, 8, 16, 32, 64, 128};
    else if (type == FatType::fat12)
        candidates = {8, 16, 32, 64, 128, 4, 2, 1};
    else
        candidates = {4, 8, 16, 32, 64, 128, 2, 1};
    std::optional<Layout> layout;
    // The first size that fits wins, so the order of candidates is the preference. FAT12 without a
    // shape starts at 8 because fewer than 32680 sectors then give at most 4084 clusters. A size
    // given by the caller has no fallback.
    for (auto spc : candidates)
        if ((layout = fit(total, fixed, o.fat_count, spc, type))) break;
    if (!layout) return FatError::invalid_parameter;

    std::uint8_t media = o.media_byte ? o.media_byte : shape ? shape->media : 0xF8;
    FileTime when = o.clock ? o.clock() : FileTime{};

    std::vector<std::uint8_t> boot(512, 0);
    if (!o.boot_sector.empty()) {
        std::copy(o.boot_sector.begin(), o.boot_sector.end(), boot.begin());
    } else {
        boot[0] = 0xEB;
        // A short jump counts from the byte after its two, so 3Ch leads to 3Eh, where the loader
        // starts.
        boot[1] = static_cast<std::uint8_t>(bpb::end - 2);
        boot[2] = 0x90;
        std::copy(loader.begin(), loader.end(), boot.begin() + bpb::end);
        std::copy(loader_message.begin(), loader_message.end(), boot.begin() + bpb::end + loader.size());
    }
    std::string oem = !o.oem_name.empty() ? o.oem_name : o.boot_sector.empty() ? "SLOTDISK" : "";
    if (!oem.empty()) {
        oem.resize(8, ' ');
        std::copy(oem.begin(), oem.end(), boot.begin() + bpb::oem_name);
    }
    // Clears the parameter block of a supplied boot sector too, keeping its jump and code. The
    // total-sectors field that isn't filled below must read as zero.
    std::fill(boot.begin() + bpb::bytes_per_sector, boot.begin() + bpb::end, 0);
    layout::put16(boot, bpb::bytes_per_sector, 512);
    boot[bpb::sectors_per_cluster] = layout->sectors_per_cluster;
    layout::put16(boot, bpb::reserved_sectors, o.reserved_sectors);
    boot[bpb::fat_count] = o.fat_count;
    layout::put16(boot, bpb::root_entries, static_cast<std::uint16_t>(root_entries));
    if (total <= 0xFFFF)
        layout::put16(boot, bpb::total_sectors16, static_cast<std::uint16_t>(total));
    else
        layout::put32(boot, bpb::total_sectors32, total);
    boot[bpb::media] = media;
    layout::put16(boot, bpb::sectors_per_fat, layout->sectors_per_fat);
    layout::put16(boot, bpb::sectors_per_track, o.sectors_per_track ? o.sectors_per_track : shape ? shape->sectors_per_track : 17);
    layout::put16(boot, bpb::heads, o.heads ? o.heads : shape ? shape->heads : 4);
    layout::put32(boot, bpb::hidden_sectors, o.hidden_sectors);
    boot[bpb::drive_number] = o.drive_number != 0xFF ? o.drive_number : shape ? 0x00 : 0x80;
    boot[bpb::boot_signature] = 0x29;
    // Without a given serial, date and time form it, so volumes formatted within the same
    // two-second step share one.
    layout::put32(boot, bpb::serial, o.serial ? *o.serial : (std::uint32_t{when.dos_date()} << 16 | when.dos_time()));
    std::string_view no_name = "NO NAME    ";
    std::copy(no_name.begin(), no_name.end(), boot.begin() + bpb::label);
    std::string_view fs = type == FatType::fat12 ? "FAT12   " : "FAT16   ";
    std::copy(fs.begin(), fs.end(), boot.begin() + bpb::fs_type);
    boot[bpb::signature] = 0x55;
    boot[bpb::signature + 1] = 0xAA;

    auto put = [&](std::uint32_t lba, std::span<const std::uint8_t> data) -> Result<void> {
        if (auto st = device.write(lba, data); st != DiskStatus::ok) return failure_from(st);
        return {};
    };
    // The boot sector goes last: a write that fails on the way leaves no
    // parameter block over a half-written FAT or root directory.
    std::vector<std::uint8_t> zeros(512, 0);
    for (std::uint32_t s = 1; s < o.reserved_sectors; ++s)
        if (auto r = put(s, zeros); !r) return r.failure();
    std::vector<std::uint8_t> first_fat(512, 0);
    // Entries 0 and 1 are reserved: the first holds the media byte with all higher bits set, the
    // second an end mark. With media F0h, FAT12 gets F0 FF FF, and FAT16 needs a fourth byte.
    first_fat[0] = media;
    first_fat[1] = first_fat[2] = 0xFF;
    if (type == FatType::fat16) first_fat[3] = 0xFF;
    std::uint32_t lba = o.reserved_sectors;
    for (unsigned copy = 0; copy < o.fat_count; ++copy)
        for (std::uint32_t s = 0; s < layout->sectors_per_fat; ++s, ++lba)
            if (auto r = put(lba, s == 0 ? first_fat : zeros); !r) return r.failure();
    // A zero first byte ends a directory, so the root must be cleared to be empty. The data area
    // keeps its old content, which the zeroed FAT marks as free.
    for (std::uint32_t s = 0; s < root_sectors; ++s, ++lba)
        if (auto r = put(lba, zeros); !r) return r.failure();
    if (auto r = put(0, boot); !r) return r.failure();

    auto volume = FatVolume::mount(device, o.clock);
    if (!volume) return volume.failure();
    // By now the file system is on the device, so a label that fails returns an error but leaves a
    // formatted volume behind.
    if (!o.volume_label.empty())
        if (auto r = volume->set_label(o.volume_label); !r) return r.failure();
    return volume->info();
}

}  // namespace slotdisk::fat
