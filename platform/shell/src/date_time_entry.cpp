/*
 * Turns typed dates and times into checked values and formats current ones for display. Both
 * parsers go through numbers(), which splits the text into digit groups, and then apply their own
 * rules on group count, width and range; a failure at any step gives nullopt.
 */
#include "date_time_entry.hpp"

#include "slotdisk/base/text.hpp"

#include <array>
#include <cstdio>
#include <vector>

namespace slotdisk::shell {
namespace {

struct Field {
    int value = 0;
    // Kept beside the value because "26" and "0026" mean different years.
    int digits = 0;
};

// Numbers of at most four digits, each pair parted by exactly one of `separators`.
std::optional<std::vector<Field>> numbers(std::string_view text, std::string_view separators) {
    std::vector<Field> fields(1);
    for (char c : base::trim(text)) {
        if (c >= '0' && c <= '9') {
            Field& f = fields.back();
            if (++f.digits > 4) return std::nullopt;
            f.value = f.value * 10 + (c - '0');
        } else if (separators.find(c) != std::string_view::npos && fields.back().digits > 0) {
            fields.emplace_back();
        } else {
            return std::nullopt;
        }
    }
    // Refuses empty text and a trailing separator such as "12-16-".
    if (fields.back().digits == 0) return std::nullopt;
    return fields;
}

}  // namespace

std::optional<DateEntry> parse_date_entry(std::string_view text) {
    const auto f = numbers(text, "-/.");
    if (!f || f->size() != 3 || (*f)[0].digits > 2 || (*f)[1].digits > 2) return std::nullopt;
    const Field y = (*f)[2];
    if (y.digits != 2 && y.digits != 4) return std::nullopt;
    // 79 becomes 2079 and 80 becomes 1980; four digits are taken as they are.
    const int year = y.digits == 4 ? y.value : y.value + (y.value < 80 ? 2000 : 1900);
    const DateEntry d{year, (*f)[0].value, (*f)[1].value};
    if (!valid_date(d.year, d.month, d.day)) return std::nullopt;
    return d;
}

std::optional<TimeEntry> parse_time_entry(std::string_view text) {
    const auto f = numbers(text, ":.");
    if (!f || f->size() > 4) return std::nullopt;
    // Zeroed, so "9:5" comes out as 9:05:00.00.
    std::array<int, 4> v{};
    for (std::size_t i = 0; i < f->size(); ++i) {
        if ((*f)[i].digits > 2) return std::nullopt;
        v[i] = (*f)[i].value;
    }
    const TimeEntry t{v[0], v[1], v[2], v[3]};
    if (!valid_time(t.hour, t.minute, t.second, t.hundredths)) return std::nullopt;
    return t;
}

std::string date_shown(const DateTime& t) {
    // Sunday is day 0; the index must stay within 0 to 6.
    static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s %02d-%02d-%04d", days[std::size_t(t.day_of_week())], t.month, t.day, t.year);
    return buf;
}

std::string time_shown(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2d:%02d:%02d.%02d", t.hour, t.minute, t.second, t.hundredths);
    return buf;
}

}  // namespace slotdisk::shell
