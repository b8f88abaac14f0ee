#include "slotdisk/terminal/status_line.hpp"

#include <array>

namespace slotdisk::terminal {
namespace {

// Longest first; the first that leaves room for drive A and the message wins.
constexpr std::array<std::string_view, 4> hints_with_b = {
    "F12: i insert A, b insert B, e eject, w protect, r reset, q quit",
    "F12: i/b insert, e eject, w protect, r reset, q quit",
    "F12: i b e w r q",
    "F12: keys",
};
constexpr std::array<std::string_view, 4> hints_without_b = {
    "F12: i insert A, e eject A, w protect A, r reset, q quit",
    "F12: i insert, e eject, w protect, r reset, q quit",
    "F12: i e w r q",
    "F12: keys",
};

struct MenuEntry {
    std::string_view key, what, short_what;
    bool needs_b;
};
constexpr MenuEntry menu_entries[] = {
    {"i", "insert A", "insert A", false},
    {"b", "insert B", "insert B", true},
    {"e", "eject A", "eject A", false},
    {"w", "write-protect A", "protect A", false},
    {"r", "CTRL-ALT-DEL", "restart", false},
    {"q", "quit", "quit", false},
    {"ESC", "back", "back", false},
};

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

int utf8_length(std::string_view utf8) {
    int n = 0;
    for (char c : utf8) n += continuation(c) ? 0 : 1;
    return n;
}

std::string fit(std::string_view utf8, int width) {
    std::string out;
    int n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (!continuation(utf8[i]) && ++n > width) break;
        out += utf8[i];
    }
    if (n < width) out.append(std::size_t(width - n), ' ');
    return out;
}

std::string status_line(const StatusInfo& info, int width) {
    if (width <= 0) return {};
    std::string left = " A: " + (info.drive_a.empty() ? std::string("no diskette") : info.drive_a);
    if (!info.drive_a.empty() && info.drive_a_protected) left += " [write-protected]";
    if (!info.message.empty()) left += " | " + info.message;

    const auto& hints = info.drive_b ? hints_with_b : hints_without_b;
    std::string_view hint = hints.back();
    for (const auto h : hints) {
        if (utf8_length(left) + 2 + int(h.size()) <= width) {
            hint = h;
            break;
        }
    }
    const int hint_room = int(hint.size()) + 1;  // and a blank at the end
    if (hint_room + 1 > width) return fit(left, width);
    return fit(left, width - hint_room - 1) + " " + std::string(hint) + " ";
}

std::string hot_key_menu(bool drive_b, int width) {
    std::string spacious = " Hot-key:", plain, brief;
    for (const auto& e : menu_entries) {
        if (e.needs_b && !drive_b) continue;
        spacious += "  " + std::string(e.key) + " " + std::string(e.what);
        plain += " " + std::string(e.key) + " " + std::string(e.what) + " ";
        brief += " " + std::string(e.key) + " " + std::string(e.short_what) + " ";
    }
    for (const std::string& menu : {spacious, plain})
        if (utf8_length(menu) <= width) return fit(menu, width);
    return fit(brief, width);
}

}  // namespace slotdisk::terminal
