#pragma once
// DATE and TIME: what a user may type and how the current values are shown.

#include "slotdisk/machine/clock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::shell {

struct DateEntry {
    int year = 0, month = 0, day = 0;
    friend bool operator==(const DateEntry&, const DateEntry&) = default;
};

struct TimeEntry {
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    friend bool operator==(const TimeEntry&, const TimeEntry&) = default;
};

// "mm-dd-yy" or "mm-dd-yyyy", with '-', '/' or '.' between; a two-digit year
// below 80 is in the 2000s. nullopt for anything DOS could not keep.
std::optional<DateEntry> parse_date_entry(std::string_view text);

// "hh", "hh:mm", "hh:mm:ss" or "hh:mm:ss.xx" ('.' may stand for ':'); the
// parts left out are zero.
std::optional<TimeEntry> parse_time_entry(std::string_view text);

std::string date_shown(const DateTime& t);  // "Wed 12-16-2026"
std::string time_shown(const DateTime& t);  // "23:05:12.34", the hour padded with a space

}  // namespace slotdisk::shell
