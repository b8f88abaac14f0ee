#pragma once
// On-disk layout: byte offsets of the boot sector's parameter block and of a
// 32-byte directory entry, with little-endian field helpers. Offsets follow
// the FAT file system format as Microsoft documents it (BPB, "DIR_*" fields).

#include <cstddef>
#include <cstdint>
#include <span>

namespace slotdisk::fat::layout {

inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{get16(b, at)} | (std::uint32_t{get16(b, at + 2)} << 16);
}
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Boot sector.
namespace bpb {
inline constexpr std::size_t jump = 0x00;              // 3 bytes
inline constexpr std::size_t oem_name = 0x03;          // 8 bytes
inline constexpr std::size_t bytes_per_sector = 0x0B;  // 16
inline constexpr std::size_t sectors_per_cluster = 0x0D;
inline constexpr std::size_t reserved_sectors = 0x0E;  // 16
inline constexpr std::size_t fat_count = 0x10;
inline constexpr std::size_t root_entries = 0x11;      // 16
inline constexpr std::size_t total_sectors16 = 0x13;   // 16
inline constexpr std::size_t media = 0x15;
inline constexpr std::size_t sectors_per_fat = 0x16;   // 16
inline constexpr std::size_t sectors_per_track = 0x18; // 16
inline constexpr std::size_t heads = 0x1A;             // 16
inline constexpr std::size_t hidden_sectors = 0x1C;    // 32
inline constexpr std::size_t total_sectors32 = 0x20;   // 32
// Extended parameter block (DOS 4 and later tools).
inline constexpr std::size_t drive_number = 0x24;
inline constexpr std::size_t boot_signature = 0x26;    // 29h when the next three are valid
inline constexpr std::size_t serial = 0x27;            // 32
inline constexpr std::size_t label = 0x2B;             // 11 bytes
inline constexpr std::size_t fs_type = 0x36;           // 8 bytes
inline constexpr std::size_t end = 0x3E;               // boot code starts here
inline constexpr std::size_t signature = 0x1FE;        // 55 AA
static_assert(fs_type + 8 == end);
}  // namespace bpb

// Directory entry.
namespace dirent {
inline constexpr std::size_t size = 32;
inline constexpr std::size_t name = 0x00;        // 11 bytes: 8 name + 3 extension
inline constexpr std::size_t attributes = 0x0B;
inline constexpr std::size_t case_flags = 0x0C;  // lower-case hints of later systems
inline constexpr std::size_t create_tenths = 0x0D;
inline constexpr std::size_t create_time = 0x0E; // 16
inline constexpr std::size_t create_date = 0x10; // 16
inline constexpr std::size_t access_date = 0x12; // 16
inline constexpr std::size_t cluster_high = 0x14;// 16, zero on FAT12/16
inline constexpr std::size_t time = 0x16;        // 16: hour<<11 | minute<<5 | second/2
inline constexpr std::size_t date = 0x18;        // 16: (year-1980)<<9 | month<<5 | day
inline constexpr std::size_t first_cluster = 0x1A; // 16
inline constexpr std::size_t file_size = 0x1C;   // 32
static_assert(file_size + 4 == size);
static_assert(512 % size == 0);

inline constexpr std::uint8_t end_marker = 0x00;  // first name byte: this and later slots unused
inline constexpr std::uint8_t deleted = 0xE5;     // first name byte: slot free
inline constexpr std::uint8_t e5_escape = 0x05;   // stands for a name really starting with E5h
}  // namespace dirent

}  // namespace slotdisk::fat::layout
