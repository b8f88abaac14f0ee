#pragma once
// The menu shell as a native program of our PC (menu_program.hpp is the
// program itself).

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/sdm/menu_program.hpp"

namespace slotdisk::sdm {

// The native program "SDM": run_menu_shell over the process.
int sdm_main(dos::Process& process);
void register_sdm(dos::ProgramRegistry& registry);

}  // namespace slotdisk::sdm
