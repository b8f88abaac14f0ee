#pragma once
// The line below the PC's 25 rows (the diskette drives, a message, the
// hot-keys), and the panels that F12 and the insert prompt open above it.

#include "slotdisk/controls/controls.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::terminal {

struct StatusInfo {
    std::vector<controls::DriveState> drives;  // A, B, ...: each fitted drive
    std::string message;
};

// Exactly `width` columns (UTF-8; one column per character): the drives in
// controls::status_text's words, the message and the hot-key hint. The hint
// shortens as the message needs room; the message is cut last, with "…"
// where it is cut (the F12 panel shows it whole).
std::string status_line(const StatusInfo& info, int width);

// What F12 offers, fitted into `width` columns. `drives`: how many are
// fitted (with two or more, e and w ask which). `status_key`: l, which keeps
// the status line over the PC's last row of a 25-row terminal.
std::string hot_key_menu(int drives, bool status_key, int width);

// `text` in lines of at most `width` columns, broken between words (a word
// longer than a line is cut into pieces); every line but the first starts
// with `indent` blanks.
std::vector<std::string> wrap(std::string_view text, int width, int indent = 0);

// The panel above the F12 keys: a title and the newest messages, wrapped,
// the newest last; at most `rows` lines (older messages are left out).
std::vector<std::string> message_panel(const std::vector<std::string>& messages, int width, int rows);

// The panel above the insert prompt: the images whose names start with
// `typed`, in columns under a title; at most `rows` lines.
std::vector<std::string> image_panel(const std::vector<std::string>& names, std::string_view typed, int width,
                                     int rows);

// TAB in the insert prompt: the one name that starts with `typed`, or the
// longest start that all such names share; nullopt when that adds nothing.
std::optional<std::string> complete(const std::vector<std::string>& names, std::string_view typed);

// UTF-8 text cut or padded with blanks to `width` characters.
std::string fit(std::string_view utf8, int width);
// Characters (not bytes) in UTF-8 text.
int utf8_length(std::string_view utf8);

}  // namespace slotdisk::terminal
