// The menu shell as a native program of our PC.

#include "slotdisk/sdm/menu_shell.hpp"

namespace slotdisk::sdm {

int sdm_main(dos::Process& process) {
    system::System system(process);
    return run_menu_shell(system);
}

void register_sdm(dos::ProgramRegistry& registry) { registry.add("SDM", sdm_main); }

}  // namespace slotdisk::sdm
