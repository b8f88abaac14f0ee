// Random keys over the modify menu and the DOS commands screen, on any
// SDM3.DAT: no fault, and no field ever grows past its cells (the columns
// left of the command lines and right of the title and the prompt flag
// stay blank).
#include "../tests/menu_machine.hpp"

#include <array>
#include <cstdlib>

namespace {

using namespace slotdisk;

constexpr std::array<std::string_view, 24> named = {
    "ENTER", "ESC", "TAB", "SHIFT-TAB", "BACKSPACE", "SPACE", "UP", "DOWN", "LEFT", "RIGHT", "INS", "DEL",
    "HOME", "END", "F1", "F2", "F4", "F5", "F7", "F10", "ENTER", "ENTER", "ESC", "INS",
};

bool blank(Video& v, int row, int first, int last) {
    for (int c = first; c <= last; ++c) {
        const std::uint8_t ch = v.char_at(row - 1, c - 1);
        if (ch != ' ' && ch != 0xFF) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t menu_length = std::min<std::size_t>((data[0] | data[1] << 8) % 14000, size - 2);
    sdm::test::MenuMachine machine(std::span(data + 2, menu_length));
    for (std::size_t i = 2 + menu_length; i < size && machine.keys.size() < 400; ++i) {
        const std::uint8_t b = data[i];
        if (b < 0xA0) machine.type(std::string(1, char(b % 0x60 + 0x20)));  // digits, letters and the like
        else machine.press(named[(b - 0xA0) % named.size()]);
    }
    machine.on_key_wanted = [&] {
        Video& v = machine.pc.video();
        const std::string screen = machine.screen();
        if (screen.find("HELP") != std::string::npos) return;
        if (screen.find("MODIFY MENU") != std::string::npos) {
            if (!blank(v, 5, 78, 80) || !blank(v, 7, 37, 80)) std::abort();
            for (int row = 10; row <= 20; ++row)
                if (!blank(v, row, 1, 12)) std::abort();
        } else if (screen.find("ENTER DOS COMMAND(S)") != std::string::npos) {
            for (int row = 7; row <= 17; ++row)
                if (!blank(v, row, 1, 11)) std::abort();
        }
    };
    const int code = machine.run();
    if (code != 0 && code != -1) std::abort();
    return 0;
}
