#include "slotdisk/dos/dos.hpp"
#include "slotdisk/retool/retool.hpp"

namespace slotdisk::retool {

void register_retool(dos::ProgramRegistry& registry) {
    registry.add("RETOOL", [](dos::Process& process) {
        system::System system(process);
        return retool_main(system);
    });
}

}  // namespace slotdisk::retool
