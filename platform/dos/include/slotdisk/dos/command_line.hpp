#pragma once
// Running a command line through the command processor named by COMSPEC,
// as the kit's programs do it: EXEC with the tail "/C command" (with DOS's
// switch character), after checking that there is room to run it.

#include "slotdisk/dos/dos.hpp"

#include <string_view>

namespace slotdisk::dos {

inline constexpr std::size_t max_command_line = 123;
// Paragraphs the largest free block must have before a command is run.
inline constexpr std::uint16_t command_memory_paragraphs = 1088;
inline constexpr int command_not_run = -1;

// 0 when the command processor ran; command_not_run when COMSPEC is unset,
// the line is longer than max_command_line or memory is short; otherwise
// the DOS error with which EXEC refused to load the command processor.
int run_command(Process& process, std::string_view command_line);

}  // namespace slotdisk::dos
