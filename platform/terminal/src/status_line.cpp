/*
 * Builds the text of the status row and of the panels above it as UTF-8 strings, and leaves the
 * drawing to its caller. Widths count characters, not bytes, so the helpers that cut, pad and
 * measure all step over continuation bytes. The status line and the menu try their wordings from
 * long to short and take the first that fits. The panels filter or wrap their input, add a title
 * and bring each row to the full width. Nothing is kept between calls.
 */
#include "slotdisk/terminal/status_line.hpp"

#include <algorithm>
#include <array>

namespace slotdisk::terminal {
namespace {

// Longest first; the first that leaves room for the drives and the message
// wins. ESC then = is F12 for terminals without one.
constexpr std::array<std::string_view, 6> hints_with_b = {
    "F12 or ESC then =: i insert A, b insert B, e eject, w protect, s screenshot, r reset, q quit",
    "F12 or ESC then =: i/b insert, e eject, w protect, s screenshot, r reset, q quit",
    "F12 or ESC then =: i/b insert, e eject, w protect, s shot, r reset, q quit",
    "F12 or ESC then =: i b e w s r q",
    "F12 or ESC then =: keys",
    "F12: keys",
};
// The hints must stay plain ASCII, since status_line takes their byte size as their width. The
// last one is also the fallback when none fits whole.
constexpr std::array<std::string_view, 6> hints_without_b = {
    "F12 or ESC then =: i insert A, e eject A, w protect A, s screenshot, r reset, q quit",
    "F12 or ESC then =: i insert, e eject, w protect, s screenshot, r reset, q quit",
    "F12 or ESC then =: i insert, e eject, w protect, s shot, r reset, q quit",
    "F12 or ESC then =: i e w s r q",
    "F12 or ESC then =: keys",
    "F12: keys",
};

struct MenuEntry {
    std::string_view key, what, short_what;
    // With this many drives or more the key asks which drive (0: never);
    // its words then name them all ("eject A/B"), else drive A.
    int asks_from = 0;
    // An entry with needs_b drops out below two drives, one with needs_status_key when the caller
    // passes no status_key. spacious_only keeps an entry out of the two short menus, but the plain
    // one still has it.
    bool needs_b = false, needs_status_key = false, spacious_only = false;
};
// Entries appear in this order. With two drives "e" reads "eject A/B", while "i" still reads
// "insert A" because it asks only from three.
constexpr MenuEntry menu_entries[] = {
    {"i", "insert", "insert", 3},
    {"b", "insert B", "insert B", 0, true},
    {"e", "eject", "eject", 2},
    {"w", "write-protect", "protect", 2},
    {"s", "screenshot", "shot"},
    {"l", "status line", "line", 0, false, true},
    {"r", "CTRL-ALT-DEL", "reset"},
    {"q", "quit", "quit"},
    {"ESC", "back", "back", 0, false, false, true},
};

// Bytes of the form 10xxxxxx follow a lead byte: "…" is E2h 80h A6h, one character with two of
// these.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `n` characters of UTF-8 text.
std::string_view utf8_prefix(std::string_view utf8, int n) {
    std::size_t i = 0;
    // Stops at the lead byte of character n + 1, so the last character kept has all its bytes. A
    // negative n would never match and would return the whole text.
    for (int seen = 0; i < utf8.size(); ++i)
        if (!continuation(utf8[i]) && seen++ == n) break;
    return utf8.substr(0, i);
}

// Cut to `width` characters with "…" where it is cut, or padded.
std::string fit_marked(std::string_view utf8, int width) {
    // Width 0 or less must go to fit, which returns an empty string; below, width - 1 would be
    // negative.
    if (utf8_length(utf8) <= width || width <= 0) return fit(utf8, width);
    return std::string(utf8_prefix(utf8, width - 1)) + "…";
}

std::string drive_names(int drives) {
    if (drives <= 1) return "A";
    if (drives == 2) return "A/B";
    // Three drives give "A-C".
    return std::string("A-") + char('A' + drives - 1);
}

}  // namespace

int utf8_length(std::string_view utf8) {
    int n = 0;
    for (char c : utf8) n += continuation(c) ? 0 : 1;
    return n;
}

// The result has exactly `width` characters, or none when the width is 0 or less.
std::string fit(std::string_view utf8, int width) {
    std::string out(utf8_prefix(utf8, std::max(0, width)));
    if (const int n = utf8_length(out); n < width) out.append(std::size_t(width - n), ' ');
    return out;
}

std::string status_line(const StatusInfo& info, int width) {
    if (width <= 0) return {};
    const auto& hints = info.drives.size() >= 2 ? hints_with_b : hints_without_b;
    // The drives keep their words (the same as every front end's); the hint
    // shrinks, and the message is cut last.
    const std::string left = " " + controls::status_text(info.drives, info.message);
    for (const auto hint : hints) {
        // The 2 is the blank between the parts and the one at the end. "F12: keys" has 9
        // characters, so at width 80 it fits beside up to 69.
        if (utf8_length(left) + 2 + int(hint.size()) <= width)
            return fit(left, width - int(hint.size()) - 2) + " " + std::string(hint) + " ";
    }
    const std::string_view hint = hints.back();
    const int hint_room = int(hint.size()) + 1;  // and a blank at the end
    // At 10 columns or fewer the hint goes and the left part takes the whole row.
    if (hint_room + 1 > width) return fit_marked(left, width);
    return fit_marked(left, width - hint_room - 1) + " " + std::string(hint) + " ";
}

std::string hot_key_menu(int drives, bool status_key, int width) {
    // The briefest leaves out which drives a key asks for.
    std::string spacious = " Hot-key:", plain, brief, briefest;
    for (const auto& e : menu_entries) {
        if ((e.needs_b && drives < 2) || (e.needs_status_key && !status_key)) continue;
        const std::string key(e.key);
        // An entry that never asks gets no drive here; "insert B" has it in its words.
        const std::string which = e.asks_from == 0 ? "" : " " + (drives >= e.asks_from ? drive_names(drives) : "A");
        const std::string what = std::string(e.what) + which;
        spacious += "  " + key + " " + what;
        plain += " " + key + " " + what + " ";
        if (e.spacious_only) continue;
        brief += (brief.empty() ? " " : "  ") + key + " " + std::string(e.short_what) + which;
        briefest += (briefest.empty() ? " " : "  ") + key + " " +
                    std::string(e.short_what) + (e.asks_from != 0 && drives >= e.asks_from ? "" : which);
    }
    // Widest first; if even the briefest is too long, fit cuts it.
    for (const std::string& menu : {spacious, plain, brief})
        if (utf8_length(menu) <= width) return fit(menu, width);
    return fit(briefest, width);
}

// Fills lines greedily. A newline counts as a blank and runs of blanks become one; lines after the
// first start with the margin, which counts towards the width.
std::vector<std::string> wrap(std::string_view text, int width, int indent) {
    std::vector<std::string> lines;
    if (width <= 0) return lines;
    // The margin leaves at least one column for text, or the loop that splits long words would
    // never end.
    const std::string margin(std::size_t(std::clamp(indent, 0, width - 1)), ' ');
    std::string line;
    int length = 0;
    const auto room = [&] { return width - (lines.empty() ? 0 : int(margin.size())); };
    const auto end_line = [&] {
        lines.push_back((lines.empty() ? std::string() : margin) + line);
        line.clear();
        length = 0;
    };
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t to = std::min(text.find_first_of(" \n", from), text.size());
        std::string_view word = text.substr(from, to - from);
        from = to + 1;
        if (word.empty()) continue;
        if (length > 0 && length + 1 + utf8_length(word) > room()) end_line();
        if (length > 0) {
            line += ' ';
            ++length;
        }
        // Runs only at the start of a line, for a word longer than the line. At width 10 and
        // indent 4, a first word of 20 letters becomes pieces of 10, 6 and 4.
        while (length + utf8_length(word) > room()) {
            const std::string_view piece = utf8_prefix(word, room() - length);
            line += piece;
            word.remove_prefix(piece.size());
            end_line();
        }
        line += word;
        length += utf8_length(word);
    }
    if (length > 0) end_line();
    return lines;
}

std::vector<std::string> message_panel(const std::vector<std::string>& messages, int width, int rows) {
    std::vector<std::string> body;
    // Goes from the newest back and puts each message above the later ones. It stops at the first
    // that does not fit whole with the title, so no message is cut short or skipped in between.
    for (auto m = messages.rbegin(); m != messages.rend(); ++m) {
        auto lines = wrap(*m, width - 1, 4);
        if (int(body.size() + lines.size()) + 1 > rows) break;
        body.insert(body.begin(), lines.begin(), lines.end());
    }
    if (body.empty()) return {};
    std::vector<std::string> panel{fit(" Messages, the newest last:", width)};
    for (const auto& line : body) panel.push_back(fit(" " + line, width));
    return panel;
}

std::vector<std::string> image_panel(const std::vector<std::string>& names, std::string_view typed, int width,
                                     int rows) {
    std::vector<std::string> shown;
    for (const auto& n : names)
        if (n.starts_with(typed)) shown.push_back(n);
    std::vector<std::string> panel;
    if (shown.empty()) {
        const std::string title =
            names.empty() ? "The machine folder holds no diskette image; type a path (~ is your home)."
                          : "No image in the machine folder starts with \"" + std::string(typed) +
                                "\"; ENTER takes it as a path.";
        for (const auto& line : wrap(title, width - 1)) panel.push_back(fit(" " + line, width));
        return panel;
    }
    panel.push_back(fit(typed.empty() ? " Images in the machine folder (TAB completes a name):"
                                      : " Images that start with \"" + std::string(typed) + "\" (TAB completes):",
                        width));
    // Each cell is a blank plus the name padded to column - 1, so the longest name keeps a blank
    // after it. The 2 also keeps the divisor above zero.
    int column = 0;
    for (const auto& n : shown) column = std::max(column, utf8_length(n) + 2);
    const std::size_t per_row = std::size_t(std::max(1, (width - 1) / column));
    const std::size_t room = std::size_t(std::max(1, rows - 1));
    // Rounds up: 47 names at 5 per row need 10 rows. With rows = 10 the title leaves 9, so 8 are
    // filled and the last says 7 more.
    const std::size_t needed = (shown.size() + per_row - 1) / per_row;
    // The last row says how many more there are when all do not fit.
    const std::size_t full_rows = needed <= room ? needed : room - 1;
    for (std::size_t r = 0; r < full_rows; ++r) {
        std::string line;
        for (std::size_t i = r * per_row; i < std::min(shown.size(), (r + 1) * per_row); ++i)
            line += " " + fit(shown[i], column - 1);
        panel.push_back(fit(line, width));
    }
    if (full_rows < needed)
        panel.push_back(fit(" … and " + std::to_string(shown.size() - full_rows * per_row) + " more", width));
    return panel;
}

// Returns the longest start shared by the names that begin with `typed`, or nothing when that adds
// nothing. For "dos1.img" and "dos2.img", "d" gives "dos", but "dos" gives nullopt.
std::optional<std::string> complete(const std::vector<std::string>& names, std::string_view typed) {
    std::optional<std::string> common;
    for (const auto& n : names) {
        if (!n.starts_with(typed)) continue;
        if (!common) {
            common = n;
            continue;
        }
        // Compares bytes, so it can stop inside a character: é and è share their first byte, C3h.
        std::size_t same = 0;
        while (same < common->size() && same < n.size() && (*common)[same] == n[same]) ++same;
        // Never half a character.
        while (same > 0 && same < common->size() && continuation((*common)[same])) --same;
        common->resize(same);
    }
    if (!common || common->size() <= typed.size()) return std::nullopt;
    return common;
}

}  // namespace slotdisk::terminal
