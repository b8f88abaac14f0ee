#pragma once
// The menu shell: the program the card boots into. It shows the menu of
// SDM3.DAT, writes the chosen selection's commands into SDM1.BAT and ends;
// its launcher SDM.BAT runs them and, through SDM1.BAT's last line, the menu
// again. This header serves both builds; menu_shell.hpp adds our PC's.

#include "slotdisk/system/system.hpp"

#include <string_view>

namespace slotdisk::sdm {

// The program file the launcher runs, and the launcher itself.
inline constexpr std::string_view program_file_name = "SDM2.COM";
inline constexpr std::string_view launcher_file_name = "SDM.BAT";
inline constexpr std::string_view launcher_text = "ECHO OFF\r\nSDM2\r\nSDM1\r\n\x1A";

// The menu shell over DOS, the BIOS and memory; it always ends with exit code 0.
int run_menu_shell(system::System& system);

}  // namespace slotdisk::sdm
