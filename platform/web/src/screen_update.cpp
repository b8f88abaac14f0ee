#include "screen_update.hpp"

namespace slotdisk::web {

namespace {
void put16(std::string& out, std::size_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// Cells this close to the run before join it: a run's own header costs four bytes.
constexpr std::size_t join_gap = 2;
}  // namespace

std::string screen_update(const Shown& before, const Shown& now, bool full) {
    std::string out;
    out += char(screen_update_kind::screen);
    for (const std::uint8_t b : {now.mode, now.border, now.mono, now.cursor_row, now.cursor_col, now.cursor_start,
                                 now.cursor_end})
        out += char(b);
    constexpr std::size_t cells = Video::columns * Video::rows;
    const auto differs = [&](std::size_t i) {
        return full || before.cells[2 * i] != now.cells[2 * i] || before.cells[2 * i + 1] != now.cells[2 * i + 1];
    };
    for (std::size_t i = 0; i < cells;) {
        if (!differs(i)) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;  // one past the run's last changed cell
        for (std::size_t j = end; j < cells && j <= end + join_gap; ++j)
            if (differs(j)) end = j + 1;
        put16(out, i);
        put16(out, end - i);
        out.append(reinterpret_cast<const char*>(now.cells.data() + 2 * i), 2 * (end - i));
        i = end;
    }
    return out;
}

}  // namespace slotdisk::web
