#include "slotdisk/dos/command_line.hpp"

namespace slotdisk::dos {

int run_command(Process& process, std::string_view command_line) {
    const auto comspec = process.getenv("COMSPEC");
    if (!comspec || comspec->empty()) return command_not_run;
    if (command_line.size() > max_command_line) return command_not_run;

    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFF0;
    r = process.int21(r);
    if (!r.carry()) {
        // Nobody has that much, but free it should DOS grant it.
        Regs free;
        free.ax = 0x4900;
        free.es = r.ax;
        process.int21(free);
    } else if (r.bx < command_memory_paragraphs) {
        return command_not_run;
    }

    r = {};
    r.ax = 0x3700;
    const char switch_char = char(process.int21(r).dl());

    // The tail is "/C line": its length byte counts the line and three more.
    const auto ran = process.exec(*comspec, std::string{switch_char} + "C " + std::string(command_line));
    return ran ? 0 : int(code(ran.error()));
}

}  // namespace slotdisk::dos
