#pragma once
// One error enum for every FAT operation, and a small result type carrying it.

#include "slotdisk/disk/block_device.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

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
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(FatError error) : v_(std::in_place_index<1>, Failure{error}) {}
    Result(Failure failure) : v_(std::in_place_index<1>, failure) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Failure failure() const { return ok() ? Failure{} : std::get<1>(v_); }
    FatError error() const { return failure().error; }
    disk::DiskStatus disk_status() const { return failure().status; }

private:
    std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(FatError error) : failure_(Failure{error}), ok_(false) {}
    Result(Failure failure) : failure_(failure), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    Failure failure() const { return failure_; }
    FatError error() const { return failure_.error; }
    disk::DiskStatus disk_status() const { return failure_.status; }

private:
    Failure failure_{};
    bool ok_ = true;
};

}  // namespace slotdisk::fat
