#include "slotdisk/dosutil/boot_records.hpp"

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

constexpr std::size_t mark_at = 0x1F0;
constexpr std::string_view mark = "SLOTDISK  BOOT";
constexpr std::size_t bpb_begin = 0x03;  // OEM name, then the parameter block
constexpr std::size_t bpb_end = 0x3E;
constexpr std::size_t table_at = 0x1BE;

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// CHS bytes (head, sector with cylinder bits 8-9, cylinder) of an LBA.
void put_chs(std::span<std::uint8_t> at, std::uint32_t lba, std::uint16_t heads, std::uint16_t spt) {
    std::uint32_t cylinder = lba / (std::uint32_t{heads} * spt);
    const std::uint32_t head = lba / spt % heads;
    const std::uint32_t sector = lba % spt + 1;
    cylinder = std::min<std::uint32_t>(cylinder, 1023);
    at[0] = std::uint8_t(head);
    at[1] = std::uint8_t(sector | ((cylinder >> 2) & 0xC0));
    at[2] = std::uint8_t(cylinder);
}

}  // namespace

Sector volume_boot_sector() {
    Sector s{};
    std::copy(std::begin(volume_boot_image), std::end(volume_boot_image), s.begin());
    return s;
}

bool is_volume_boot_sector(std::span<const std::uint8_t> sector) {
    return sector.size() >= disk::sector_size && sector[510] == 0x55 && sector[511] == 0xAA &&
           std::equal(mark.begin(), mark.end(), sector.begin() + mark_at);
}

Sector with_our_boot_code(std::span<const std::uint8_t> existing) {
    Sector s = volume_boot_sector();
    std::copy(existing.begin() + bpb_begin, existing.begin() + bpb_end, s.begin() + bpb_begin);
    return s;
}

Sector master_boot_record(const PartitionEntry& entry, std::uint16_t heads, std::uint16_t sectors_per_track) {
    Sector s{};
    std::copy(std::begin(master_boot_image), std::end(master_boot_image), s.begin());
    std::span<std::uint8_t> e(s.data() + table_at, 16);
    e[0] = entry.active ? 0x80 : 0x00;
    put_chs(e.subspan(1, 3), entry.first_sector, heads, sectors_per_track);
    e[4] = entry.type;
    put_chs(e.subspan(5, 3), entry.first_sector + entry.sector_count - 1, heads, sectors_per_track);
    put32(e, 8, entry.first_sector);
    put32(e, 12, entry.sector_count);
    return s;
}

std::optional<PartitionEntry> active_partition(std::span<const std::uint8_t> mbr) {
    if (mbr.size() < disk::sector_size || mbr[510] != 0x55 || mbr[511] != 0xAA) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const auto e = mbr.subspan(table_at + 16 * std::size_t(i), 16);
        if (e[0] != 0x80 || e[4] == 0 || get32(e, 12) == 0) continue;
        return PartitionEntry{true, e[4], get32(e, 8), get32(e, 12)};
    }
    return std::nullopt;
}

}  // namespace slotdisk::dosutil
