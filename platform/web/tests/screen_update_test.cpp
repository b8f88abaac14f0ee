#include "screen_update.hpp"

#include <gtest/gtest.h>

namespace slotdisk::web {
namespace {

// Applies an update as the page does.
Shown apply(Shown screen, const std::string& update) {
    const auto byte = [&](std::size_t i) { return std::uint8_t(update.at(i)); };
    screen.mode = byte(1);
    screen.border = byte(2);
    screen.mono = byte(3);
    screen.cursor_row = byte(4);
    screen.cursor_col = byte(5);
    screen.cursor_start = byte(6);
    screen.cursor_end = byte(7);
    for (std::size_t at = 8; at < update.size();) {
        const std::size_t first = byte(at) | byte(at + 1) << 8, count = byte(at + 2) | byte(at + 3) << 8;
        at += 4;
        for (std::size_t i = 0; i < 2 * count; ++i) screen.cells.at(2 * first + i) = byte(at + i);
        at += 2 * count;
    }
    return screen;
}

TEST(ScreenUpdate, CarriesOnlyWhatChangedAndRebuildsTheScreen) {
    Shown before;
    before.mode = 3;
    Shown now = before;
    now.cells[0] = 'A';                 // the first cell
    now.cells[2 * 81 + 1] = 0x1F;       // an attribute alone
    now.cells[2 * 84] = 'B';            // near the one before: one run
    now.cells[2 * 1999] = 'Z';          // the last cell
    now.cursor_row = 24;
    now.cursor_col = 79;
    now.border = 1;
    const std::string update = screen_update(before, now, false);
    EXPECT_EQ(update[0], char(screen_update_kind::screen));
    EXPECT_EQ(update.size(), 8u + (4 + 2) + (4 + 2 * 4) + (4 + 2));  // cells 81 to 84 make one run
    EXPECT_EQ(apply(before, update), now);

    EXPECT_EQ(screen_update(now, now, false).size(), 8u);  // nothing changed: the header alone
    const std::string full = screen_update(now, now, true);
    EXPECT_EQ(full.size(), 8u + 4 + 4000);
    EXPECT_EQ(apply(Shown{}, full), now);
}

}  // namespace
}  // namespace slotdisk::web
