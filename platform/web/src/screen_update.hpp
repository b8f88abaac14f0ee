#pragma once
// The screen as the server sends it to pages: binary messages of the cells
// that changed, with the cursor, mode and border.

#include "slotdisk/bios/video.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace slotdisk::web {

enum class screen_update_kind : std::uint8_t { screen = 1, font = 2 };

struct Shown {
    std::array<std::uint8_t, 2 * Video::columns * Video::rows> cells{};
    std::uint8_t mode = 0xFF, border = 0, mono = 0;
    std::uint8_t cursor_row = 0, cursor_col = 0, cursor_start = 0x20, cursor_end = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
};

// Kind, mode, border, mono, cursor row, column, start and end line; then
// runs of cells: first cell and count (16 bits each, little-endian) and the
// cells' character and attribute bytes. `full`: one run of every cell.
std::string screen_update(const Shown& before, const Shown& now, bool full);

}  // namespace slotdisk::web
