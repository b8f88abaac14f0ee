#pragma once
// Running a command line through the command processor named by COMSPEC,
// for any caller that speaks INT 21h: the DOS stand-in's native programs
// (dos::Process) and the kit's programs in both their builds
// (system::System). Header only, with nothing of the simulated PC in it, so
// the 16-bit build takes it as it is.

#include "slotdisk/base/dos_types.hpp"
#include "slotdisk/machine/regs.hpp"

#include <string>
#include <string_view>

namespace slotdisk::dos {

inline constexpr std::size_t max_command_line = 123;
// Paragraphs the largest free block must have before a command is run.
inline constexpr std::uint16_t command_memory_paragraphs = 1088;
inline constexpr int command_not_run = -1;

// 0 when the command processor ran; command_not_run when COMSPEC is unset,
// the line is longer than max_command_line or memory is short; otherwise
// the DOS error with which EXEC refused to load the command processor.
// `Caller` has getenv, int21, switch_char and exec as dos::Process has them.
template <class Caller>
int run_through_command_processor(Caller& caller, std::string_view command_line) {
    const auto processor = caller.getenv("COMSPEC");
    if (!processor || processor->empty()) return command_not_run;
    if (command_line.size() > max_command_line) return command_not_run;

    Regs r;
    r.ax = 0x4800;
    r.bx = 0xFFF0;
    r = caller.int21(r);
    if (!r.carry()) {
        // Nobody has that much, but free it should DOS grant it.
        Regs free;
        free.ax = 0x4900;
        free.es = r.ax;
        caller.int21(free);
    } else if (r.bx < command_memory_paragraphs) {
        return command_not_run;
    }

    // The tail is "/C line": its length byte counts the line and three more.
    const char switch_char = caller.switch_char();
    const auto ran = caller.exec(*processor, std::string{switch_char} + "C " + std::string(command_line));
    return ran ? 0 : int(code(ran.error()));
}

}  // namespace slotdisk::dos
