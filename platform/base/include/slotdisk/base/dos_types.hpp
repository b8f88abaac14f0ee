#pragma once
// What a DOS call gives back, as the simulated DOS and a real DOS program
// (the kit's 16-bit build) both see it: error codes (INT 21h AX with carry
// set), a small result type, and the shapes of a few answers.

#include "slotdisk/base/attributes.hpp"
#include "slotdisk/base/result.hpp"

#include <cstdint>
#include <string>

namespace slotdisk::dos {

namespace attr = base::attr;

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

template <class T>
class [[nodiscard]] DosResult : public base::Expected<T, DosError> {
    using Base = base::Expected<T, DosError>;

public:
    using Base::Base;
    DosResult() = default;

    // general_failure when there is no error.
    DosError error() const {
        const DosError* e = this->stored_error();
        return e ? *e : DosError::general_failure;
    }
};

struct FileInfo {
    std::string name;  // "NAME.EXT"
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;
    std::uint16_t date = 0, time = 0;  // directory entry encodings
};

// What INT 21h 1Ch and 36h report.
struct DiskSpace {
    std::uint8_t sectors_per_cluster = 1;
    std::uint16_t bytes_per_sector = 512;
    std::uint16_t total_clusters = 0;
    std::uint16_t free_clusters = 0;
    std::uint8_t media_byte = 0xF8;
};

enum class Origin : std::uint8_t { begin, current, end };

}  // namespace slotdisk::dos
