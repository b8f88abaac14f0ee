#pragma once
// The `slotdisk` command's sub-commands.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace slotdisk::app {

// Exit statuses of the command.
inline constexpr int exit_ok = 0;
inline constexpr int exit_check_failed = 1;
inline constexpr int exit_usage = 2;

// Runs the command line (without the program name); messages go to out/err.
int run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace slotdisk::app
