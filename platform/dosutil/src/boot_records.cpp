/*
 * Makes boot sectors from two images compiled in as byte arrays, then fills in what differs per
 * disk: the parameter block of an existing volume, or the first partition entry. The same text
 * mark that the volume image carries is used to recognise such a sector later.
 */
#include "slotdisk/dosutil/boot_records.hpp"

#include "slotdisk/disk/partition_table.hpp"

#include <algorithm>
#include <string_view>

namespace slotdisk::dosutil {
namespace {

constexpr std::uint8_t volume_boot_image[] = {
#include "volume_boot.inc"
};
constexpr std::uint8_t master_boot_image[] = {
#include "master_boot.inc"
};
static_assert(sizeof volume_boot_image == disk::sector_size);
static_assert(sizeof master_boot_image == disk::sector_size);

// The 14 characters of the mark fill 1F0h to 1FDh, right up to the 55h AAh signature.
constexpr std::size_t mark_at = 0x1F0;
constexpr std::string_view mark = "SLOTDISK  BOOT";
constexpr std::size_t bpb_begin = 0x03;  // OEM name, then the parameter block
constexpr std::size_t bpb_end = 0x3E;

}  // namespace

Sector volume_boot_sector() {
    Sector s{};
    std::copy(std::begin(volume_boot_image), std::end(volume_boot_image), s.begin());
    return s;
}

bool is_volume_boot_sector(std::span<const std::uint8_t> sector) {
    // The size test comes first, so a short span is never indexed.
    return sector.size() >= disk::sector_size && sector[510] == 0x55 && sector[511] == 0xAA &&
           std::equal(mark.begin(), mark.end(), sector.begin() + mark_at);
}

// `existing` must hold at least 3Eh bytes; the 59 bytes from 03h to 3Dh are taken from it.
Sector with_our_boot_code(std::span<const std::uint8_t> existing) {
    Sector s = volume_boot_sector();
    std::copy(existing.begin() + bpb_begin, existing.begin() + bpb_end, s.begin() + bpb_begin);
    return s;
}

Sector master_boot_record(const disk::PartitionEntry& entry) {
    Sector s{};
    std::copy(std::begin(master_boot_image), std::end(master_boot_image), s.begin());
    disk::write_partition_entry(s, 0, entry);
    return s;
}

}  // namespace slotdisk::dosutil
