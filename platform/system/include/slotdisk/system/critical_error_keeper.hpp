#pragma once
// A critical-error handler (INT 24h) that keeps the error's code and gives
// DOS one fixed answer, so that no "Abort, Retry, Ignore?" comes up over a
// program's screen and the program sees the fault in its own way. DOS puts
// the old vector back when the program ends.

#include "slotdisk/system/system.hpp"

#include <cstdint>
#include <optional>

namespace slotdisk::system {

// The last critical error the handler met; it writes here while a DOS call
// runs. The layout is fixed: the 16-bit handler writes it by offset.
struct KeptCriticalError {
    std::uint8_t code = 0;  // DI's low byte: 0 write-protected, 2 not ready, ...
    std::uint8_t seen = 0;

    std::optional<std::uint8_t> last() const { return seen ? std::optional(code) : std::nullopt; }
    void clear() { seen = 0; }
};

// What the handler answers DOS (Fail exists from DOS 3 on).
enum class CriticalAnswer : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// From now to the program's end every critical error goes into `kept`,
// which must outlive the program's DOS calls, and is answered `answer`; a
// later call takes over from this one.
void keep_critical_errors(System& system, KeptCriticalError& kept, CriticalAnswer answer);

}  // namespace slotdisk::system
