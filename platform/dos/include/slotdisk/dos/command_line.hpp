#pragma once
// Running a command line through the command processor named by COMSPEC,
// as the kit's programs do it: EXEC with the tail "/C command" (with DOS's
// switch character), after checking that there is room to run it.

#include "slotdisk/dos/command_processor_run.hpp"
#include "slotdisk/dos/dos.hpp"

#include <string_view>

namespace slotdisk::dos {

// See run_through_command_processor.
int run_command(Process& process, std::string_view command_line);

}  // namespace slotdisk::dos
