#pragma once
// The command processor: the native program that COMMAND.COM files stand for.
//
//   shell::register_command_processor(config.programs, {"IBM Personal Computer DOS Version 3.30"});
//
// Tail "/C line" runs one command line and ends with its exit code; "/P"
// makes the permanent shell, which runs \AUTOEXEC.BAT of the drive it
// started on and then prompts for ever; any other tail a secondary shell,
// which prompts until EXIT.

#include "slotdisk/dos/dos.hpp"

#include <functional>
#include <string>

namespace slotdisk::shell {

struct ShellConfig {
    // VER's line, e.g. "IBM Personal Computer DOS Version 3.30".
    std::string version_text;
    // Told the new ERRORLEVEL whenever a program run by any COMMAND ends
    // (4Dh hands the exit code out once, so DOS no longer has it afterwards).
    std::function<void(int errorlevel)> on_errorlevel = {};
};

// Registers the native program "COMMAND".
void register_command_processor(dos::ProgramRegistry& registry, ShellConfig config);

}  // namespace slotdisk::shell
