#include "slotdisk/terminal/status_line.hpp"

#include <array>

namespace slotdisk::terminal {
namespace {

// Longest first; the first that leaves room for drive A and the message
// wins. ESC = is F12 for terminals without one.
constexpr std::array<std::string_view, 6> hints_with_b = {
    "F12 or ESC =: i insert A, b insert B, e eject A, w protect A, s screenshot, r reset, q quit",
    "F12/ESC =: i/b insert, e eject, w protect, s screenshot, r reset, q quit",
    "F12/ESC =: i/b insert, e eject, w protect, s shot, r reset, q quit",
    "F12/ESC =: i b e w s r q",
    "F12/ESC =: keys",
    "F12: keys",
};
constexpr std::array<std::string_view, 6> hints_without_b = {
    "F12 or ESC =: i insert A, e eject A, w protect A, s screenshot, r reset, q quit",
    "F12/ESC =: i insert, e eject, w protect, s screenshot, r reset, q quit",
    "F12/ESC =: i insert, e eject, w protect, s shot, r reset, q quit",
    "F12/ESC =: i e w s r q",
    "F12/ESC =: keys",
    "F12: keys",
};

struct MenuEntry {
    std::string_view key, what, short_what;
    bool needs_b = false, needs_status_key = false, spacious_only = false;
};
constexpr MenuEntry menu_entries[] = {
    {"i", "insert A", "insert A"},
    {"b", "insert B", "insert B", true},
    {"e", "eject A", "eject A"},
    {"w", "write-protect A", "protect A"},
    {"s", "screenshot", "shot"},
    {"l", "status line", "line", false, true},
    {"r", "CTRL-ALT-DEL", "reset"},
    {"q", "quit", "quit"},
    {"ESC", "back", "back", false, false, true},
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

std::string hot_key_menu(bool drive_b, bool status_key, int width) {
    std::string spacious = " Hot-key:", plain, brief;
    for (const auto& e : menu_entries) {
        if ((e.needs_b && !drive_b) || (e.needs_status_key && !status_key)) continue;
        spacious += "  " + std::string(e.key) + " " + std::string(e.what);
        plain += " " + std::string(e.key) + " " + std::string(e.what) + " ";
        if (!e.spacious_only) brief += (brief.empty() ? " " : "  ") + std::string(e.key) + " " + std::string(e.short_what);
    }
    for (const std::string& menu : {spacious, plain})
        if (utf8_length(menu) <= width) return fit(menu, width);
    return fit(brief, width);
}

}  // namespace slotdisk::terminal
