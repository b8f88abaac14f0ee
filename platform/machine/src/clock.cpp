/*
 * Turns calendar dates into a plain count of milliseconds and back, so that clocks can be set and
 * shifted by simple addition. HostClock stores a distance from the host's local time and adds it
 * on each reading, while SimulatedClock stores the count itself. Both rely on the same pair of
 * conversions, which must stay exact inverses at the day level. Text goes through a strict parser
 * that lets in valid dates and times alone.
 */
#include "slotdisk/machine/clock.hpp"

#include <cstdio>
#include <ctime>
#include <thread>

namespace slotdisk {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(int y, int m, int d) {
    // Years run from March here, so a leap day is the last day of its year: February 2024 counts
    // as month 11 of 2023.
    y -= m <= 2;
    // Rounds down for negative years too, since plain division would round toward zero: year -1
    // gives -400 / 400 = -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
    // gives 155 / 5 = 31.
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of days_from_civil, using the same March-based years and 400-year eras; a change to
// one needs the matching change to the other.
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 lands on the right year even
    // on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}

// m must be 1 to 12, as it indexes the table.
int days_in_month(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

std::int64_t millis_of(const DateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86'400'000 +
           ((t.hour * 60 + t.minute) * 60 + t.second) * std::int64_t{1000} + t.hundredths * 10;
}

DateTime date_time_of(std::int64_t millis) {
    const std::int64_t days = millis / 86'400'000;
    std::int64_t rest = millis % 86'400'000;
    DateTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hour = int(rest / 3'600'000);
    rest %= 3'600'000;
    t.minute = int(rest / 60'000);
    rest %= 60'000;
    t.second = int(rest / 1000);
    // Milliseconds below a hundredth are dropped: 1239 ms becomes 1 second and 23 hundredths.
    t.hundredths = int(rest % 1000 / 10);
    return t;
}

DateTime host_now() {
    // Seconds and hundredths come from this single reading; two readings could straddle a second
    // and disagree.
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms / 10)};
}

}  // namespace

int DateTime::day_of_week() const {
    const std::int64_t days = days_from_civil(year, month, day);
    // Sunday is 0, so day 0 needs 4 added. The extra 7 keeps the result from going negative for
    // days before 1970.
    return int(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

bool valid_date(int year, int month, int day) {
    // The month is tested before days_in_month() uses it as an index, so the order of these tests
    // matters. 1980 to 2099 is the span DOS accepts for a date.
    return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month);
}

bool valid_time(int hour, int minute, int second, int hundredths) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 &&
           hundredths >= 0 && hundredths <= 99;
}

std::optional<DateTime> parse_date_time(std::string_view text) {
    DateTime t;
    int used = 0;
    const std::string s(text);
    // %n stores how much was read, and comparing it with the full length rejects trailing text:
    // "2024-01-02 03:04:05x" reads 19 of 20 characters.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second, &used) != 6 ||
        used != int(s.size()))
        return std::nullopt;
    if (!valid_date(t.year, t.month, t.day) || !valid_time(t.hour, t.minute, t.second)) return std::nullopt;
    return t;
}

std::string format_date_time(const DateTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

DateTime HostClock::now() const {
    if (offset_millis_ == 0) return host_now();
    return date_time_of(millis_of(host_now()) + offset_millis_);
}

// Keeps the difference, so the clock runs on from t: set to 09:00 when the host says 10:00, it
// stays 3,600,000 ms behind.
void HostClock::set(const DateTime& t) { offset_millis_ = millis_of(t) - millis_of(host_now()); }

void HostClock::pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

void SimulatedClock::set(const DateTime& t) { millis_ = millis_of(t); }

DateTime SimulatedClock::now() const { return date_time_of(millis_); }

}  // namespace slotdisk
