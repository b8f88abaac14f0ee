#pragma once
// Block devices: the one sector interface that INT 13h and the FAT driver share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace slotdisk::disk {

inline constexpr std::size_t sector_size = 512;

// BIOS disk status codes (INT 13h AH on return).
enum class DiskStatus : std::uint8_t {
    ok = 0x00,
    bad_command = 0x01,
    address_mark_not_found = 0x02,
    write_protected = 0x03,
    sector_not_found = 0x04,
    reset_failed = 0x05,
    media_changed = 0x06,
    dma_boundary = 0x09,
    bad_crc = 0x10,
    controller_failure = 0x20,
    seek_failed = 0x40,
    not_ready = 0x80,
    write_fault = 0xCC,  // fixed disks; also a host file that refuses a write
};

// CHS shape of a disk. A sector number counts from 1.
struct Geometry {
    std::uint16_t cylinders = 0;
    std::uint16_t heads = 0;
    std::uint16_t sectors = 0;  // per track

    constexpr std::uint32_t total_sectors() const {
        return std::uint32_t{cylinders} * heads * sectors;
    }
    constexpr std::uint32_t lba(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) const {
        return (cylinder * heads + head) * sectors + (sector - 1);
    }
    friend constexpr bool operator==(const Geometry&, const Geometry&) = default;
};

// The simulated machine lost power in the middle of a disk operation (fault injection).
struct PowerFailure : std::runtime_error {
    PowerFailure() : std::runtime_error("power failure during a disk write") {}
};

// A run of 512-byte sectors addressed from 0. Buffers are whole sectors.
class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual std::uint32_t sector_count() const = 0;
    virtual DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) = 0;
    virtual DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) = 0;
    virtual bool write_protected() const { return false; }
};

}  // namespace slotdisk::disk
