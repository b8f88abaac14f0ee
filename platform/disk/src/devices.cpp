// Devices built on other devices: partitions, fault plans and injectors,
// diskette drives.

#include "slotdisk/disk/devices.hpp"

#include "slotdisk/disk/disk_image.hpp"

namespace slotdisk::disk {

// ---------------------------------------------------------------- Partition

namespace {

// The parent's address of a transfer inside a window, or nullopt when it
// does not fit (a bad_command is reported separately).
std::optional<std::uint32_t> window_address(std::uint32_t first, std::uint32_t window, std::uint32_t lba,
                                            std::size_t bytes) {
    // Any remainder is dropped here, so Partition::read() and write() refuse partial sectors
    // before calling.
    const std::uint64_t count = bytes / sector_size;
    // Testing lba first keeps window - lba from wrapping. In a window of 100 sectors, lba 98 with
    // count 2 fits and count 3 does not; lba 100 passes only with an empty transfer.
    if (lba > window || count > window - lba) return std::nullopt;
    const std::uint64_t parent_lba = std::uint64_t{first} + lba;
    // The sum is made in 64 bits, so a window reaching past the 32-bit sector numbers is refused
    // instead of wrapping round to the parent's low sectors.
    if (parent_lba + count > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(parent_lba);
}

}  // namespace

Partition::Partition(BlockDevice& parent, std::uint32_t first_sector, std::uint32_t sector_count)
    : parent_(parent), first_(first_sector), count_(sector_count) {}

DiskStatus Partition::read(std::uint32_t lba, std::span<std::uint8_t> out) {
    if (out.size() % sector_size != 0) return DiskStatus::bad_command;
    const auto at = window_address(first_, count_, lba, out.size());
    if (!at) return DiskStatus::sector_not_found;
    return parent_.read(*at, out);
}

DiskStatus Partition::write(std::uint32_t lba, std::span<const std::uint8_t> in) {
    if (in.size() % sector_size != 0) return DiskStatus::bad_command;
    const auto at = window_address(first_, count_, lba, in.size());
    if (!at) return DiskStatus::sector_not_found;
    return parent_.write(*at, in);
}

// ---------------------------------------------------------------- FaultPlan

namespace {

// The number of the last operation to fail: nth 3 with times 2 gives 4. A sum that would wrap
// counts as FaultPlan::always.
unsigned last_of(unsigned nth, unsigned times) {
    return times == FaultPlan::always || nth + (times - 1) < nth ? FaultPlan::always : nth + times - 1;
}

}  // namespace

// nth is compared with the running count in reads_, which clear() zeroes, not with reads made
// after this call. A new fault replaces the earlier one, and times of 0 removes it.
void FaultPlan::fail_read(unsigned nth, DiskStatus status, unsigned times) {
    if (times == 0) return read_fault_.reset();
    read_fault_ = Fault{nth, last_of(nth, times), status};
}

void FaultPlan::fail_write(unsigned nth, DiskStatus status, unsigned times) {
    if (times == 0) return write_fault_.reset();
    write_fault_ = Fault{nth, last_of(nth, times), status};
}

DiskStatus FaultPlan::take(std::optional<Fault>& fault, unsigned count) {
    if (!fault || count < fault->first || count > fault->last) return DiskStatus::ok;
    // Copied out first, because the reset below destroys the fault that holds it. With first 3 and
    // last 4, operations 3 and 4 both fail and the second drops the fault.
    const DiskStatus status = fault->status;
    if (count == fault->last) fault.reset();
    return status;
}

void FaultPlan::power_off_at_write(unsigned nth, std::function<void()> on_power_off) {
    power_off_write_ = nth;
    on_power_off_ = std::move(on_power_off);
}

void FaultPlan::clear() {
    reads_ = writes_ = 0;
    read_fault_.reset();
    write_fault_.reset();
    power_off_write_.reset();
    on_power_off_ = nullptr;
    write_watcher_ = nullptr;
}

DiskStatus FaultPlan::before_read() {
    ++reads_;
    return take(read_fault_, reads_);
}

DiskStatus FaultPlan::before_write() {
    // Counted before anything else, so the watcher and both kinds of fault see the same number,
    // starting at 1 after clear().
    ++writes_;
    if (write_watcher_) write_watcher_(writes_);
    // A power-off takes precedence over a write fault due at the same write; that fault is still
    // consumed by the take() below.
    if (power_off_write_ && *power_off_write_ == writes_) {
        power_off_write_.reset();
        // Moved to a local and the member emptied before the call, so the action may arm another
        // power-off or clear this plan without destroying the function that is running.
        auto action = std::move(on_power_off_);
        on_power_off_ = nullptr;
        (void)take(write_fault_, writes_);
        // Without an action the power-off leaves as an exception; with one, the write reports
        // not_ready once the action returns. FaultInjector then never reaches the inner device.
        if (!action) throw PowerFailure();
        action();
        return DiskStatus::not_ready;
    }
    return take(write_fault_, writes_);
}

// ---------------------------------------------------------------- FaultInjector

DiskStatus FaultInjector::read(std::uint32_t lba, std::span<std::uint8_t> out) {
    // The plan counts the transfer even when the inner device would refuse it, and a planned
    // failure leaves the inner device untouched.
    if (auto s = plan_.before_read(); s != DiskStatus::ok) return s;
    return inner_.read(lba, out);
}

DiskStatus FaultInjector::write(std::uint32_t lba, std::span<const std::uint8_t> in) {
    if (auto s = plan_.before_write(); s != DiskStatus::ok) return s;
    return inner_.write(lba, in);
}

// ---------------------------------------------------------------- DisketteDrive

void DisketteDrive::insert(std::shared_ptr<DiskImage> diskette) {
    media_ = std::move(diskette);
    // Set on every insertion, even when the same diskette goes back in.
    changed_ = true;
}

void DisketteDrive::eject() {
    media_.reset();
    changed_ = true;
}

}  // namespace slotdisk::disk
