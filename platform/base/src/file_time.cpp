/*
 * Packs a calendar time into the two 16-bit words of a directory entry and unpacks it again,
 * holding just the year to a range and masking or casting the other fields.
 */
#include "slotdisk/base/file_time.hpp"

#include <algorithm>

namespace slotdisk::base {

std::uint16_t FileTime::dos_date() const {
    unsigned y = std::clamp<unsigned>(year, 1980, 2107) - 1980;
    // 1 June 1988 gives 8<<9 | 6<<5 | 1 = 4289, or 10C1h.
    return static_cast<std::uint16_t>(y << 9 | (month & 15u) << 5 | (day & 31u));
}

std::uint16_t FileTime::dos_time() const {
    // Halving drops the low bit of an odd second: 59 is stored as 29 and from_dos gives back 58.
    return static_cast<std::uint16_t>((hour & 31u) << 11 | (minute & 63u) << 5 | ((second / 2u) & 31u));
}

FileTime FileTime::from_dos(std::uint16_t date, std::uint16_t time) {
    FileTime t;
    t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
    t.month = static_cast<std::uint8_t>((date >> 5) & 15);
    t.day = static_cast<std::uint8_t>(date & 31);
    t.hour = static_cast<std::uint8_t>(time >> 11);
    t.minute = static_cast<std::uint8_t>((time >> 5) & 63);
    t.second = static_cast<std::uint8_t>((time & 31) * 2);
    return t;
}

FileTime FileTime::from_civil(int year, int month, int day, int hour, int minute, int second) {
    return FileTime{static_cast<std::uint16_t>(std::clamp(year, 1980, 2107)), static_cast<std::uint8_t>(month),
                    static_cast<std::uint8_t>(day),  static_cast<std::uint8_t>(hour),
                    static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

}  // namespace slotdisk::base
