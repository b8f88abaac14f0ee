// Any SDM3.DAT: the menu shell reaches its main menu, draws it, runs
// selections and leaves without fault.
#include "../tests/menu_machine.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace slotdisk;
    if (size > 3 * 13430) return 0;
    sdm::test::MenuMachine machine(std::span(data, size));
    bool menu_seen = false, first_wait = true;
    machine.on_key_wanted = [&] {
        if (first_wait && machine.screen().find("Selection Number:") == std::string::npos) std::abort();
        first_wait = false;
        menu_seen = true;
    };
    // A selection (whatever its batch and prompt), back with ESC, two more,
    // then Exit to DOS.
    machine.type("x1");
    machine.press("ENTER");
    machine.press("ESC");
    machine.type("16\r");
    machine.press("ESC");
    machine.type("9\r");
    machine.press("ESC");
    machine.press("F7");
    machine.type("y");
    const int code = machine.run();
    if (code != 0 && code != -1) std::abort();
    if (!menu_seen) std::abort();
    return 0;
}
