#pragma once
// The line below the PC's 25 rows: drive A, a message, and the hot-keys.

#include <string>
#include <string_view>

namespace slotdisk::terminal {

struct StatusInfo {
    std::string drive_a;  // the diskette's name; empty when none is in
    bool drive_a_protected = false;
    bool drive_b = false;  // a drive B is fitted (hot-key b)
    std::string message;
};

// Exactly `width` columns (UTF-8; one column per character). The hot-key hint
// is always there, shortened as the message needs room; the message is cut last.
std::string status_line(const StatusInfo& info, int width);

// What F12 offers, fitted into `width` columns. `status_key`: l, which keeps
// the status line over the PC's last row of a 25-row terminal.
std::string hot_key_menu(bool drive_b, bool status_key, int width);

// UTF-8 text cut or padded with blanks to `width` characters.
std::string fit(std::string_view utf8, int width);
// Characters (not bytes) in UTF-8 text.
int utf8_length(std::string_view utf8);

}  // namespace slotdisk::terminal
