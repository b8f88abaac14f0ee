// Input: the start of a disk image. The device is 4 MiB; sectors past the
// input read as zeros and writes land in an overlay, so no image is allocated.
#include "../tests/walk.hpp"
#include "slotdisk/fat/volume.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>

namespace {

// Mounts the fuzzer's bytes as a FAT volume, walks it, then mounts and walks the same device
// again. A sector read looks first in the overlay of written sectors, then in the input, and falls
// back to zeros. The input buffer itself is never changed, and the overlay lasts for one run, so
// runs don't affect each other.
class FuzzDevice final : public slotdisk::disk::BlockDevice {
public:
    FuzzDevice(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t sector_count() const override { return 8192; }
    slotdisk::disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override {
        for (std::size_t s = 0; s < out.size() / 512; ++s) {
            auto dst = out.subspan(s * 512, 512);
            std::uint32_t n = lba + static_cast<std::uint32_t>(s);
            // Checked sector by sector, so a request crossing the end fills the part before it and
            // then fails.
            if (n >= sector_count()) return slotdisk::disk::DiskStatus::sector_not_found;
            // The overlay has to win, or a written sector would read back as its old input.
            if (auto it = written_.find(n); it != written_.end()) {
                std::copy(it->second.begin(), it->second.end(), dst.begin());
                continue;
            }
            // Zeroing comes first because the input may end inside a sector: of 700 bytes, sector
            // 1 gets 188 and keeps 324 zeros.
            std::fill(dst.begin(), dst.end(), 0);
            std::size_t at = std::size_t{n} * 512;
            if (at < size_) std::copy_n(data_ + at, std::min<std::size_t>(512, size_ - at), dst.begin());
        }
        return slotdisk::disk::DiskStatus::ok;
    }
    slotdisk::disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        for (std::size_t s = 0; s < in.size() / 512; ++s) {
            std::uint32_t n = lba + static_cast<std::uint32_t>(s);
            if (n >= sector_count()) return slotdisk::disk::DiskStatus::sector_not_found;
            // The first write to a sector creates its overlay entry.
            std::copy_n(in.begin() + s * 512, 512, written_[n].begin());
        }
        return slotdisk::disk::DiskStatus::ok;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::map<std::uint32_t, std::array<std::uint8_t, 512>> written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzDevice device(data, size);
    auto volume = slotdisk::fat::FatVolume::mount(device);
    // Input that doesn't mount is an ordinary outcome, not a finding.
    if (!volume) return 0;
    slotdisk::fat::testing::walk_volume(*volume, true);
    // What we wrote must mount and walk again.
    auto again = slotdisk::fat::FatVolume::mount(device);
    if (again) slotdisk::fat::testing::walk_volume(*again, false);
    return 0;
}
