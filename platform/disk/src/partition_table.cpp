/*
 * Translates partition entries between their 16 raw bytes and PartitionEntry, and picks entries
 * out of a decoded table. Reading a table requires the signature first, then decodes the entries
 * in order through the field offsets that writing also uses. The overloads taking a disk fetch
 * sector 0 with DiskImage::read(), so they count in its fault plan, and an error status gives
 * nullopt. Writing changes only the caller's buffer: storing the sector and adding the signature
 * are left to the caller.
 */
#include "slotdisk/disk/partition_table.hpp"

#include "slotdisk/disk/disk_image.hpp"

#include <algorithm>

namespace slotdisk::disk {
namespace {

// Offsets within an entry.
namespace field {
constexpr std::size_t boot_indicator = 0, start = 1, type = 4, end = 5, relative_start = 8, sector_count = 12;
}
constexpr std::size_t signature_at = 0x1FE;
constexpr std::array<std::uint8_t, 3> dos_types = {0x01, 0x04, 0x06};

std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    // Low byte first: 3F 00 00 00 gives 63. The top byte is widened to unsigned before the shift,
    // since 80h or more moved up 24 bits does not fit in a signed int.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
Chs get_chs(std::span<const std::uint8_t> b, std::size_t at) { return {b[at], b[at + 1], b[at + 2]}; }
void put_chs(std::span<std::uint8_t> b, std::size_t at, const Chs& c) {
    b[at] = c.head;
    b[at + 1] = c.sector;
    b[at + 2] = c.cylinder;
}

std::span<const std::uint8_t> entry_bytes(std::span<const std::uint8_t> mbr, std::size_t index) {
    return mbr.subspan(partition_table_at + partition_entry_bytes * index, partition_entry_bytes);
}

}  // namespace

// heads and sectors_per_track must not be zero, as both divide. With 16 heads and 63 sectors, lba
// 302724 is cylinder 300, head 5, sector 10. Cylinder 300 is 12Ch, so its upper bits make the
// sector byte 4Ah and the cylinder byte is 2Ch.
Chs chs_of(std::uint32_t lba, std::uint16_t heads, std::uint16_t sectors_per_track) {
    const std::uint32_t per_cylinder = std::uint32_t{heads} * sectors_per_track;
    // Only the cylinder is limited; head and sector still come from the real lba.
    const std::uint32_t cylinder = std::min<std::uint32_t>(lba / per_cylinder, 1023);
    const auto head = std::uint8_t(lba / sectors_per_track % heads);
    const auto sector = std::uint8_t(lba % sectors_per_track + 1);
    return {head, std::uint8_t(sector | ((cylinder >> 2) & 0xC0)), std::uint8_t(cylinder)};
}

PartitionEntry partition_spanning(std::uint32_t first, std::uint32_t count, std::uint8_t type, std::uint16_t heads,
                                  std::uint16_t sectors_per_track, bool active) {
    // The end is the last sector inside the partition, so count must be at least 1. First 63 and
    // count 945 end at lba 1007.
    return {active ? active_partition_mark : std::uint8_t(0), chs_of(first, heads, sectors_per_track), type,
            chs_of(first + count - 1, heads, sectors_per_track), first, count};
}

bool PartitionEntry::is_dos() const {
    // A DOS type with no sectors is treated as an unused entry.
    return sector_count != 0 && std::find(dos_types.begin(), dos_types.end(), type) != dos_types.end();
}

PartitionEntry read_partition_entry(std::span<const std::uint8_t> mbr, std::size_t index) {
    const auto e = entry_bytes(mbr, index);
    return {e[field::boot_indicator], get_chs(e, field::start),        e[field::type],
            get_chs(e, field::end),   get32(e, field::relative_start), get32(e, field::sector_count)};
}

void write_partition_entry(std::span<std::uint8_t> mbr, std::size_t index, const PartitionEntry& entry) {
    // index must be below 4 and mbr must hold the whole table, as subspan() does not check. Bytes
    // outside this entry stay as they are.
    const auto e = mbr.subspan(partition_table_at + partition_entry_bytes * index, partition_entry_bytes);
    e[field::boot_indicator] = entry.boot_indicator;
    put_chs(e, field::start, entry.start);
    e[field::type] = entry.type;
    put_chs(e, field::end, entry.end);
    put32(e, field::relative_start, entry.relative_start);
    put32(e, field::sector_count, entry.sector_count);
}

bool has_boot_signature(std::span<const std::uint8_t> sector) {
    // The size is tested first, so a short buffer gives false and is not read past its end.
    return sector.size() >= sector_size && sector[signature_at] == 0x55 && sector[signature_at + 1] == 0xAA;
}

void put_boot_signature(std::span<std::uint8_t> sector) {
    // The buffer must hold at least 512 bytes; unlike has_boot_signature(), this does not test it.
    sector[signature_at] = 0x55;
    sector[signature_at + 1] = 0xAA;
}

std::optional<PartitionTable> read_partition_table(std::span<const std::uint8_t> mbr) {
    // Passing this test also proves the buffer holds a full sector, which the entry reads below
    // rely on.
    if (!has_boot_signature(mbr)) return std::nullopt;
    PartitionTable table;
    for (std::size_t i = 0; i < partition_entries; ++i) table[i] = read_partition_entry(mbr, i);
    return table;
}

std::optional<PartitionTable> read_partition_table(DiskImage& disk) {
    std::array<std::uint8_t, sector_size> mbr{};
    if (disk.read(0, mbr) != DiskStatus::ok) return std::nullopt;
    return read_partition_table(mbr);
}

std::optional<PartitionEntry> first_dos_partition(const PartitionTable& table) {
    for (const auto& e : table)
        if (e.is_dos()) return e;
    return std::nullopt;
}

std::optional<PartitionEntry> first_dos_partition(DiskImage& disk) {
    const auto table = read_partition_table(disk);
    return table ? first_dos_partition(*table) : std::nullopt;
}

std::optional<PartitionEntry> active_partition(const PartitionTable& table) {
    // The active mark alone is not enough: a marked entry with type 0 or no sectors is passed
    // over, and a later one can be returned.
    for (const auto& e : table)
        if (e.active() && e.type != 0 && e.sector_count != 0) return e;
    return std::nullopt;
}

}  // namespace slotdisk::disk
