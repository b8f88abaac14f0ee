// In a real DOS program the handler is a few instructions in the code
// segment. DOS calls it on its own stack with its own DS: it finds the
// record through a far pointer it keeps beside itself, and touches no
// register but AL.

#include "slotdisk/system/critical_error_keeper.hpp"

#include <dos16/dos.hpp>

#include <cstddef>

static_assert(offsetof(slotdisk::system::KeptCriticalError, code) == 0 &&
              offsetof(slotdisk::system::KeptCriticalError, seen) == 1);

asm(R"(
        .section .text.slotdisk_critical_error_keeper, "ax", @progbits
slotdisk_kept_critical_error:
        .word   0, 0
slotdisk_critical_answer:
        .byte   0
slotdisk_critical_error_keeper:
        pushw   %ds
        pushw   %bx
        pushw   %dx
        movw    %di, %dx
        lds     %cs:slotdisk_kept_critical_error, %bx
        movb    %dl, (%bx)
        movb    $1, 1(%bx)
        popw    %dx
        popw    %bx
        popw    %ds
        movb    %cs:slotdisk_critical_answer, %al
        iret
        .text
)");

namespace slotdisk::system {

void keep_critical_errors(System& system, KeptCriticalError& kept, CriticalAnswer answer) {
    const auto offset = std::uint16_t(reinterpret_cast<std::uintptr_t>(&kept));
    std::uint16_t code_segment, entry;
    asm volatile(
        "movw %2, %%cs:slotdisk_kept_critical_error\n\t"
        "movw %3, %%cs:slotdisk_kept_critical_error+2\n\t"
        "movb %4, %%cs:slotdisk_critical_answer\n\t"
        "movw %%cs, %0\n\t"
        "movw $slotdisk_critical_error_keeper, %1"
        : "=r"(code_segment), "=r"(entry)
        : "r"(offset), "r"(dos16::data_segment()), "q"(std::uint8_t(answer))
        : "memory");
    system.set_vector(0x24, {code_segment, entry});
}

}  // namespace slotdisk::system
