// Types its command tail into the BIOS keyboard buffer (INT 16h 05h) for
// the next program to read: a test's keystrokes in DOSBox as on our PC.
// \r is Enter, \e Esc, \t Tab, \\ a backslash; the leading blank DOS puts
// before the tail is not typed. Exit code 0, or 1 when the buffer was full.
#include <dos16/dos.hpp>

#include <cstdint>
#include <string_view>

namespace {

// US keyboard scan codes of the printable characters 20h-7Eh.
constexpr std::uint8_t scan_codes[] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 20-2F
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 30-3F
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 40-4F
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 50-5F
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 60-6F
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,  // 70-7E
};
static_assert(sizeof scan_codes == 0x7F - 0x20);

struct Key {
    std::uint8_t ascii, scan;
};

constexpr Key escapes[] = {{'r', 0x1C}, {'e', 0x01}, {'t', 0x0F}, {'\\', 0x2B}};
constexpr std::uint8_t escaped_ascii[] = {0x0D, 0x1B, 0x09, '\\'};

bool stuff(Key key) {
    dos16::Registers r;
    r.ax = 0x0500;
    r.cx = std::uint16_t(key.scan << 8 | key.ascii);
    dos16::interrupt<0x16>(r);
    return r.al() == 0;
}

}  // namespace

int main(int, char**) {
    std::string_view tail = dos16::command_tail();
    if (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    int typed = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        Key key{std::uint8_t(tail[i]), 0};
        if (tail[i] == '\\' && i + 1 < tail.size()) {
            for (std::size_t e = 0; e < std::size(escapes); ++e)
                if (escapes[e].ascii == std::uint8_t(tail[i + 1])) key = {escaped_ascii[e], escapes[e].scan};
            if (key.scan) ++i;
        }
        if (!key.scan && key.ascii >= 0x20 && key.ascii < 0x7F) key.scan = scan_codes[key.ascii - 0x20];
        if (!stuff(key)) {
            dos16::print("keyboard buffer full after ");
            dos16::print_decimal(typed);
            dos16::print(" keys\r\n");
            return 1;
        }
        ++typed;
    }
    return 0;
}
