/*
 * Reads a utility's answers from DOS handle 0, through console calls or, when it is redirected,
 * byte by byte. The constructor chooses between the two once. The prompts all draw on key(), which
 * remembers the end of a file, so later prompts end at once.
 */
#include "keys.hpp"

#include <array>

namespace slotdisk::dosutil::detail {

KeyInput::KeyInput(dos::Process& process) : p_(process) {
    Regs r;
    r.ax = 0x4400;  // IOCTL: device information of handle 0
    r.bx = 0;
    // Bit 7 marks a character device and bit 0 the standard input; both set mean the console. A
    // failed call is treated as the console too.
    r = p_.int21(r);
    // Only the console is typed at; a file or another device (NUL) runs out.
    from_file_ = !r.carry() && (!(r.dx & 0x80) || !(r.dx & 0x01));
}

std::optional<std::uint8_t> KeyInput::key() {
    if (ended_) return std::nullopt;
    if (!from_file_) {
        Regs r;
        r.ax = 0x0800;  // console input without echo
        r = p_.int21(r);
        return r.al();
    }
    std::array<std::uint8_t, 1> byte{};
    const auto n = p_.read(0, byte);
    if (!n || *n == 0 || byte[0] == 0x1A) {
        ended_ = true;
        return std::nullopt;
    }
    return byte[0];
}

void KeyInput::any_key() {
    (void)key();
}

bool KeyInput::yes_no() {
    for (;;) {
        const auto k = key();
        if (!k) {
            p_.print("\r\n");
            return false;
        }
        // Setting bit 5 folds the case: 'Y' is 0x59 and becomes 0x79, 'y'.
        const char c = char(*k | 0x20);
        if (c == 'y' || c == 'n') {
            p_.print(std::string(1, char(*k)) + "\r\n");
            return c == 'y';
        }
    }
}

std::string KeyInput::line(std::size_t max) {
    std::string text;
    for (;;) {
        const auto k = key();
        if (!k || *k == '\r' || *k == '\n') break;
        if (*k == 0x08) {
            if (!text.empty()) {
                text.pop_back();
                p_.print("\b \b");
            }
            continue;
        }
        if (*k < 0x20 || text.size() >= max) continue;
        text.push_back(char(*k));
        p_.print(std::string(1, char(*k)));
    }
    p_.print("\r\n");
    return text;
}

}  // namespace slotdisk::dosutil::detail
