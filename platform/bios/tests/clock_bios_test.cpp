// INT 1Ah: the real-time clock read and set, in BCD, on the machine's clock.

#include "pc_fixture.hpp"

#include <gtest/gtest.h>

namespace slotdisk {
namespace {

using test::PcFixture;

// The base classes are built before the constructor's body, so the PC exists when power_on() sets
// up the vectors that call() goes through.
struct ClockBios : ::testing::Test, PcFixture {
    ClockBios() { pc.machine().power_on(); }
    Regs call(std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
        Regs r;
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        pc.machine().interrupt(0x1A, r);
        return r;
    }
};

TEST_F(ClockBios, SetTimeAndDateAreReadBackAndRefusedWhenInvalid) {
    EXPECT_FALSE(call(0x0300, 0x2159, 0x3000).carry());  // 21:59:30
    EXPECT_FALSE(call(0x0500, 0x2026, 0x1216).carry());  // 2026-12-16
    const DateTime t = pc.machine().clock().now();
    EXPECT_EQ(format_date_time(t), "2026-12-16 21:59:30");
    const Regs time = call(0x0200);
    EXPECT_EQ(time.cx, 0x2159);
    EXPECT_EQ(time.dh(), 0x30);
    EXPECT_EQ(call(0x0400).cx, 0x2026);

    // Hour 24 with minute 60, an hour whose digit A is not BCD, and second 60 (DH holds the
    // seconds).
    for (const auto& [cx, dx] : {std::pair{0x2460, 0x0000}, std::pair{0x1A00, 0x0000}, std::pair{0x1200, 0x6000}})
        EXPECT_TRUE(call(0x0300, std::uint16_t(cx), std::uint16_t(dx)).carry()) << std::hex << cx << " " << dx;
    // 29 February in a year that is not a leap year, a year before 1980, and month 13 with day 0.
    for (const auto& [cx, dx] : {std::pair{0x2023, 0x0229}, std::pair{0x1979, 0x1231}, std::pair{0x2026, 0x1300}})
        EXPECT_TRUE(call(0x0500, std::uint16_t(cx), std::uint16_t(dx)).carry()) << std::hex << cx << " " << dx;
    // The refused calls must leave the clock as the valid ones set it, with no field partly
    // changed.
    EXPECT_EQ(format_date_time(pc.machine().clock().now()), "2026-12-16 21:59:30");
}

}  // namespace
}  // namespace slotdisk
