#pragma once
// Devices built on other devices: partitions, fault injection, diskette drives.

#include "slotdisk/disk/block_device.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace slotdisk::disk {

class DiskImage;

// A window of sectors on another device, e.g. one partition of a fixed disk.
// A window that reaches past the parent's end (a damaged partition table) is
// accepted; transfers there fail with sector_not_found rather than throw.
class Partition final : public BlockDevice {
public:
    Partition(BlockDevice& parent, std::uint32_t first_sector, std::uint32_t sector_count);
    std::uint32_t sector_count() const override { return count_; }
    DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override;
    DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override;
    bool write_protected() const override { return parent_.write_protected(); }
    std::uint32_t first_sector() const { return first_; }

private:
    BlockDevice& parent_;
    std::uint32_t first_;
    std::uint32_t count_;
};

// Planned failures for tests, counting operations from 1 for each kind:
// "fail the 3rd read with status 80h", "power off at the 5th write".
// The count runs from construction or the last clear(), not from when a fault
// is planned: to fail the next read, plan fail_read(reads() + 1, ...).
// Each planned fault fires once; the operations after it work again.
// One multi-sector transfer is one operation; format_track is a write.
class FaultPlan {
public:
    // With `times`, that read (write) and the times - 1 after it fail;
    // `always` holds the fault for good.
    static constexpr unsigned always = ~0u;
    void fail_read(unsigned nth, DiskStatus status, unsigned times = 1);
    void fail_write(unsigned nth, DiskStatus status, unsigned times = 1);
    // The nth write does not happen: on_power_off runs instead (default: throw PowerFailure).
    // A callback that returns (rather than throws) makes that write fail with not_ready.
    // When a write fault and the power-off fall on the same write, the power-off wins.
    void power_off_at_write(unsigned nth, std::function<void()> on_power_off = {});
    // Told the count of each write before it happens, faults or not (a sweep
    // that first counts the writes and names them, then picks some to fail).
    void watch_writes(std::function<void(unsigned nth)> watcher) { write_watcher_ = std::move(watcher); }
    // Forgets every planned fault and the watcher, and restarts both counts.
    void clear();

    // Called before each operation; a status other than ok fails it.
    DiskStatus before_read();
    DiskStatus before_write();
    unsigned reads() const { return reads_; }
    unsigned writes() const { return writes_; }

private:
    unsigned reads_ = 0, writes_ = 0;
    struct Fault {
        unsigned first, last;
        DiskStatus status;
    };
    static DiskStatus take(std::optional<Fault>& fault, unsigned count);
    std::optional<Fault> read_fault_;
    std::optional<Fault> write_fault_;
    std::optional<unsigned> power_off_write_;
    std::function<void()> on_power_off_;
    std::function<void(unsigned)> write_watcher_;
};

// Any device with a fault plan in front of it.
class FaultInjector final : public BlockDevice {
public:
    explicit FaultInjector(BlockDevice& inner) : inner_(inner) {}
    FaultPlan& plan() { return plan_; }
    std::uint32_t sector_count() const override { return inner_.sector_count(); }
    DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override;
    DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override;
    bool write_protected() const override { return inner_.write_protected(); }

private:
    BlockDevice& inner_;
    FaultPlan plan_;
};

// A diskette drive: it may hold a diskette; the change line is set whenever
// the diskette is swapped and cleared by whoever has noticed the change.
class DisketteDrive {
public:
    DiskImage* media() const { return media_.get(); }
    std::shared_ptr<DiskImage> media_shared() const { return media_; }
    // Both set the change line (inserting nullptr is the same as eject).
    void insert(std::shared_ptr<DiskImage> diskette);
    void eject();
    bool changed() const { return changed_; }
    void clear_changed() { changed_ = false; }

private:
    std::shared_ptr<DiskImage> media_;
    bool changed_ = true;  // nothing has looked at the drive since power-on
};

}  // namespace slotdisk::disk
