// On our PC the handler is a native one of the machine.

#include "slotdisk/system/critical_error_keeper.hpp"

#include "slotdisk/dos/dos.hpp"

namespace slotdisk::system {

void keep_critical_errors(System& system, KeptCriticalError& kept, CriticalAnswer answer) {
    const FarPtr handler =
        system.process_->machine().add_native("critical error keeper", [&kept, answer](Regs& r) {
            kept.code = std::uint8_t(r.di & 0xFF);
            kept.seen = 1;
            r.set_al(std::uint8_t(answer));
        });
    system.set_vector(0x24, {handler.segment, handler.offset});
}

}  // namespace slotdisk::system
