#pragma once
// DOS error codes (INT 21h AX with carry set) and a small result type.

#include "slotdisk/fat/error.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace slotdisk::dos {

enum class DosError : std::uint8_t {
    invalid_function = 0x01,
    file_not_found = 0x02,
    path_not_found = 0x03,
    too_many_open_files = 0x04,
    access_denied = 0x05,
    invalid_handle = 0x06,
    arena_trashed = 0x07,
    insufficient_memory = 0x08,
    invalid_block = 0x09,
    bad_environment = 0x0A,
    invalid_format = 0x0B,
    invalid_access = 0x0C,
    invalid_data = 0x0D,
    invalid_drive = 0x0F,
    current_directory = 0x10,
    not_same_device = 0x11,
    no_more_files = 0x12,
    // 13h..1Fh are the critical errors; each is 13h + the INT 24h error code.
    write_protect = 0x13,
    unknown_unit = 0x14,
    not_ready = 0x15,
    bad_command = 0x16,
    crc_error = 0x17,
    bad_request = 0x18,
    seek_error = 0x19,
    unknown_media = 0x1A,
    sector_not_found = 0x1B,
    out_of_paper = 0x1C,
    write_fault = 0x1D,
    read_fault = 0x1E,
    general_failure = 0x1F,
    file_exists = 0x50,
    cannot_make = 0x52,
};

constexpr std::uint16_t code(DosError e) { return std::uint16_t(e); }
// A disk fault that goes through INT 24h before the call fails.
constexpr bool is_critical(DosError e) { return e >= DosError::write_protect && e <= DosError::general_failure; }
// The INT 24h error code (DI low byte) of a critical error.
constexpr std::uint8_t critical_code(DosError e) { return std::uint8_t(code(e) - code(DosError::write_protect)); }

std::string_view to_string(DosError e);

// The DOS error a FAT failure stands for; device faults become critical errors.
DosError from_fat(fat::Failure failure);
inline DosError from_fat(fat::FatError e) { return from_fat(fat::Failure{e}); }
DosError from_disk_status(disk::DiskStatus status);

template <class T>
class [[nodiscard]] DosResult {
public:
    DosResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    DosResult(DosError error) : v_(std::in_place_index<1>, error) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    DosError error() const { return ok() ? DosError::general_failure : std::get<1>(v_); }

private:
    std::variant<T, DosError> v_;
};

template <>
class [[nodiscard]] DosResult<void> {
public:
    DosResult() = default;
    DosResult(DosError error) : error_(error), ok_(false) {}
    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    DosError error() const { return error_; }

private:
    DosError error_ = DosError::general_failure;
    bool ok_ = true;
};

// A FAT result as a DOS result.
template <class T>
DosResult<T> from_fat(fat::Result<T> r) {
    if (!r) return from_fat(r.failure());
    return std::move(r).value();
}
inline DosResult<void> from_fat(fat::Result<void> r) {
    if (!r) return from_fat(r.failure());
    return {};
}

}  // namespace slotdisk::dos
