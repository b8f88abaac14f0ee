#pragma once
// The PC's clock: the host's local time, or a simulated clock for headless runs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk {

struct DateTime {
    int year = 1987, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    int day_of_week() const;  // 0 = Sunday
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A day DOS can keep: 1980-01-01 to 2099-12-31.
bool valid_date(int year, int month, int day);
// A time of day: 00:00:00.00 to 23:59:59.99.
bool valid_time(int hour, int minute, int second, int hundredths = 0);

// "YYYY-MM-DD HH:MM:SS"; nullopt when malformed or out of range.
std::optional<DateTime> parse_date_time(std::string_view text);
std::string format_date_time(const DateTime& t);

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
    // Time that passed for the PC while a program waited for a key that had not come.
    virtual void idle(std::chrono::milliseconds) {}
    // Pauses that a program asks for (a beep's gap); a simulated clock only counts them.
    virtual void pause(std::chrono::milliseconds d) = 0;
    virtual bool simulated() const = 0;
    // DOS's DATE and TIME: the clock goes on ticking from t.
    virtual void set(const DateTime& t) = 0;
};

class HostClock final : public Clock {
public:
    DateTime now() const override;
    void pause(std::chrono::milliseconds d) override;
    bool simulated() const override { return false; }
    // Kept as an offset from the host's time: the host clock is never changed.
    void set(const DateTime& t) override;

private:
    std::int64_t offset_millis_ = 0;
};

// Starts at a fixed time and never sleeps.
class SimulatedClock final : public Clock {
public:
    static constexpr DateTime default_start{1988, 6, 1, 9, 0, 0, 0};
    explicit SimulatedClock(DateTime start = default_start) { set(start); }
    DateTime now() const override;
    void idle(std::chrono::milliseconds d) override { advance(d); }
    void pause(std::chrono::milliseconds d) override { advance(d); }
    bool simulated() const override { return true; }
    void set(const DateTime& t) override;
    void advance(std::chrono::milliseconds d) { millis_ += d.count(); }

private:
    std::int64_t millis_ = 0;  // since 1970-01-01 00:00, civil time
};

}  // namespace slotdisk
