/*
 * Stands in for a disk in the FAT tests by mapping 512-byte sectors onto a byte vector that tests
 * can also inspect or fill directly. Switches make reads or writes fail with a chosen status, and
 * pattern_bytes supplies repeatable file contents.
 */
#pragma once
// A block device over a byte vector, with switches for write protection and failures.

#include "slotdisk/disk/block_device.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace slotdisk::fat::testing {

class VectorDevice final : public disk::BlockDevice {
public:
    explicit VectorDevice(std::uint32_t sectors) : bytes(std::size_t{sectors} * 512, 0) {}
    explicit VectorDevice(std::vector<std::uint8_t> image) : bytes(std::move(image)) {
        // Rounds up to whole sectors and fills with zeros: 513 bytes become 1024.
        bytes.resize((bytes.size() + 511) / 512 * 512);
    }

    std::uint32_t sector_count() const override { return static_cast<std::uint32_t>(bytes.size() / 512); }
    disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override {
        // Counts attempts, failed ones included, whereas writes counts only those that succeed.
        ++reads;
        if (fail_reads != disk::DiskStatus::ok) return fail_reads;
        // The sum is taken in 64 bits so a large lba cannot wrap. A request reaching past the end
        // fails as a whole and copies nothing.
        if (std::uint64_t{lba} * 512 + out.size() > bytes.size()) return disk::DiskStatus::sector_not_found;
        std::copy_n(bytes.begin() + std::size_t{lba} * 512, out.size(), out.begin());
        return disk::DiskStatus::ok;
    }
    disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        // Protection takes precedence over a forced write failure.
        if (protect) return disk::DiskStatus::write_protected;
        if (fail_writes != disk::DiskStatus::ok) return fail_writes;
        if (std::uint64_t{lba} * 512 + in.size() > bytes.size()) return disk::DiskStatus::sector_not_found;
        ++writes;
        std::copy(in.begin(), in.end(), bytes.begin() + std::size_t{lba} * 512);
        return disk::DiskStatus::ok;
    }
    bool write_protected() const override { return protect; }

    std::vector<std::uint8_t> bytes;
    bool protect = false;
    disk::DiskStatus fail_reads = disk::DiskStatus::ok;
    disk::DiskStatus fail_writes = disk::DiskStatus::ok;
    unsigned reads = 0, writes = 0;
};

// Deterministic test data that differs from file to file.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so bits 16 to 23 are used.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace slotdisk::fat::testing
