/*
 * Passes a command line unchanged to run_through_command_processor and returns that call's result.
 */
#include "slotdisk/dos/command_line.hpp"

namespace slotdisk::dos {

int run_command(Process& process, std::string_view command_line) {
    return run_through_command_processor(process, command_line);
}

}  // namespace slotdisk::dos
