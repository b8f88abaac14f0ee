// INSTALL as a program of our PC's DOS.
#include "slotdisk/dos/dos.hpp"
#include "slotdisk/install/installer.hpp"

namespace slotdisk::install {

void register_install(dos::ProgramRegistry& registry) {
    registry.add("INSTALL", [](dos::Process& process) {
        system::System system(process);
        return install_main(system);
    });
}

}  // namespace slotdisk::install
