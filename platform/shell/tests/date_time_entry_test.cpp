// What DATE and TIME accept, and how they show the clock.

#include "../src/date_time_entry.hpp"

#include <gtest/gtest.h>

namespace slotdisk::shell {
namespace {

// The month comes first, so 1.2.88 is 2 January. Two-digit years turn over at 80: 80 is 1980 and
// 88 is 1988, but 79 is 2079 and 26 is 2026. The rows with 1979 and 2100 lie just outside the
// accepted years.
TEST(DateEntry, AcceptedAndRefused) {
    struct Case {
        std::string_view typed;
        std::optional<DateEntry> expected;
    };
    const Case cases[] = {
        {"12-16-2026", DateEntry{2026, 12, 16}},
        {"12/16/26", DateEntry{2026, 12, 16}},
        {" 1.2.88 ", DateEntry{1988, 1, 2}},
        {"2-29-2024", DateEntry{2024, 2, 29}},
        {"12-31-79", DateEntry{2079, 12, 31}},
        {"1-1-80", DateEntry{1980, 1, 1}},
        {"2-29-2023", std::nullopt},   // not a leap year
        {"13-01-2026", std::nullopt},  // no month 13
        {"12-32-2026", std::nullopt},
        {"0-10-2026", std::nullopt},
        {"12-16-1979", std::nullopt},  // before DOS's first day
        {"12-16-2100", std::nullopt},
        {"12-16-026", std::nullopt},   // three-digit year
        {"12-16", std::nullopt},
        {"12--16-26", std::nullopt},
        {"12-16-26-1", std::nullopt},
        {"12-16-26x", std::nullopt},
        {"today", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_date_entry(c.typed), c.expected) << c.typed;
}

// Parts left out at the end count as zero, so 9 alone is 9:00:00.00, but a separator with no
// digits beside it is refused. The last part is hundredths, which is why 34 passes and 100 does
// not.
TEST(TimeEntry, AcceptedAndRefused) {
    struct Case {
        std::string_view typed;
        std::optional<TimeEntry> expected;
    };
    const Case cases[] = {
        {"23:05:12.34", TimeEntry{23, 5, 12, 34}},
        {"9", TimeEntry{9, 0, 0, 0}},
        {"9:30", TimeEntry{9, 30, 0, 0}},
        {"0:0:59", TimeEntry{0, 0, 59, 0}},
        {"10.15.20", TimeEntry{10, 15, 20, 0}},
        {" 7:45 ", TimeEntry{7, 45, 0, 0}},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12:00:60", std::nullopt},
        {"12:00:00.100", std::nullopt},
        {"12:00:00.10.1", std::nullopt},
        {"123", std::nullopt},
        {"12:", std::nullopt},
        {":30", std::nullopt},
        {"noon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_time_entry(c.typed), c.expected) << c.typed;
}

TEST(DateTimeShown, AsDosShowsThem) {
    // No weekday is given here, so Wed has to be worked out from the date. An hour below ten is
    // padded with a blank and the parts after it with a zero.
    const DateTime t{2026, 12, 16, 23, 5, 12, 34};
    EXPECT_EQ(date_shown(t), "Wed 12-16-2026");
    EXPECT_EQ(time_shown(t), "23:05:12.34");
    EXPECT_EQ(time_shown(DateTime{1988, 6, 1, 9, 0, 7, 5}), " 9:00:07.05");
}

}  // namespace
}  // namespace slotdisk::shell
