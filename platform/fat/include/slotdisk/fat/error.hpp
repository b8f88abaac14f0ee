#pragma once
// One error enum for every FAT operation, and a small result type carrying it.

#include "slotdisk/base/result.hpp"
#include "slotdisk/disk/block_device.hpp"

#include <cstdint>
#include <string_view>

namespace slotdisk::fat {

// Shaped so each value maps onto one DOS error code.
enum class FatError : std::uint8_t {
    file_not_found,       // the last component of a path does not exist
    path_not_found,       // a directory on the way does not exist
    access_denied,        // read-only file, a directory where a file was wanted, root directory full
    file_exists,          // create-new, mkdir or rename onto an existing name
    no_more_files,        // a search found nothing (more)
    disk_full,            // no free cluster left
    invalid_name,         // not a valid 8.3 name or pattern
    not_a_directory,      // a path component is a file
    directory_not_empty,  // remove of a directory that still holds entries
    invalid_handle,       // closed or unknown file handle
    invalid_position,     // seek before the start of a file or past 4 GiB
    invalid_parameter,    // bad argument (make-file-system parameters, open mode)
    unsupported,          // a valid volume we do not handle (FAT32, sector size)
    corrupt,              // damaged on-disk structure
    io_error,             // the device failed; the DiskStatus says how
    write_protected,      // the medium is write-protected
    not_ready,            // no medium / drive not ready
};

std::string_view to_string(FatError error);

// An error and, for device failures, the status the device gave.
struct Failure {
    FatError error = FatError::io_error;
    disk::DiskStatus status = disk::DiskStatus::ok;
    friend constexpr bool operator==(const Failure&, const Failure&) = default;
};

// The failure a device status stands for.
constexpr Failure failure_from(disk::DiskStatus status) {
    switch (status) {
        case disk::DiskStatus::write_protected: return {FatError::write_protected, status};
        case disk::DiskStatus::not_ready: return {FatError::not_ready, status};
        default: return {FatError::io_error, status};
    }
}

// Holds a T or a Failure.
template <class T>
class [[nodiscard]] Result : public base::Expected<T, Failure> {
    using Base = base::Expected<T, Failure>;

public:
    using Base::Base;
    Result() = default;
    Result(FatError error) : Base(Failure{error}) {}

    Failure failure() const {
        const Failure* f = this->stored_error();
        return f ? *f : Failure{};
    }
    FatError error() const { return failure().error; }
    disk::DiskStatus disk_status() const { return failure().status; }
};

}  // namespace slotdisk::fat
