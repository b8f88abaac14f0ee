#pragma once
// The date and time a directory entry carries, and its two 16-bit encodings.

#include <cstdint>

namespace slotdisk::base {

struct FileTime {
    std::uint16_t year = 1988;  // 1980..2107
    std::uint8_t month = 6;     // 1..12
    std::uint8_t day = 1;       // 1..31
    std::uint8_t hour = 12;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;  // stored with 2-second resolution
    friend constexpr bool operator==(const FileTime&, const FileTime&) = default;

    // Directory entry encodings: (year-1980)<<9 | month<<5 | day, hour<<11 | minute<<5 | second/2.
    std::uint16_t dos_date() const;
    std::uint16_t dos_time() const;
    static FileTime from_dos(std::uint16_t date, std::uint16_t time);
    // A calendar time (a clock's, a host file's), the year held to what the encoding can store.
    static FileTime from_civil(int year, int month, int day, int hour, int minute, int second);
};

}  // namespace slotdisk::base
