#pragma once
// The INT 21h file calls whose register work is the same for every caller
// that speaks INT 21h: the DOS stand-in's native programs (dos::Process),
// whose data goes through a buffer in their scratch memory, and the kit's
// 16-bit build (system::System), whose data DOS reaches where it lies.
// Header only, with nothing of the simulated PC in it, so the 16-bit build
// takes it as it is.

#include "slotdisk/base/dos_types.hpp"
#include "slotdisk/machine/regs.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace slotdisk::dos::int21 {

template <class T = void>
DosResult<T> failure(const Regs& r) {
    return DosError(std::uint8_t(r.ax));
}

inline DosResult<std::uint16_t> ax_or_error(const Regs& r) {
    if (r.carry()) return failure<std::uint16_t>(r);
    return r.ax;
}

inline DosResult<void> done_or_error(const Regs& r) {
    if (r.carry()) return failure(r);
    return {};
}

// Each call is written out where it is made, as if it stood there: a
// 16-bit program pays no call of its own for it. `Caller` has int21 as
// dos::Process has it.
template <class Caller>
[[gnu::always_inline]] inline DosResult<std::uint32_t> seek(Caller& caller, std::uint16_t handle, std::int32_t offset, Origin origin) {
    Regs r;
    r.ax = std::uint16_t(0x4200 | std::uint8_t(origin));
    r.bx = handle;
    r.cx = std::uint16_t(std::uint32_t(offset) >> 16);
    r.dx = std::uint16_t(offset);
    r = caller.int21(r);
    if (r.carry()) return failure<std::uint32_t>(r);
    return (std::uint32_t(r.dx) << 16) | r.ax;
}

template <class Caller>
[[gnu::always_inline]] inline DosResult<void> close(Caller& caller, std::uint16_t handle) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return done_or_error(caller.int21(r));
}

// `bytes` read in calls of at most `most` each, until a short one.
// `place(r, at, n)` points DS:DX at where the bytes from `at` go;
// `taken(at, n)` is told the n bytes read there.
template <class Caller, class Place, class Taken>
[[gnu::always_inline]] inline DosResult<std::size_t> read(Caller& caller, std::uint16_t handle, std::size_t bytes, std::size_t most, Place&& place,
                            Taken&& taken) {
    std::size_t total = 0;
    while (total < bytes) {
        const auto chunk = std::uint16_t(std::min(bytes - total, most));
        Regs r;
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = chunk;
        place(r, total, chunk);
        r = caller.int21(r);
        if (r.carry()) {
            // What came before the failure has been read all the same.
            if (total) break;
            return failure<std::size_t>(r);
        }
        taken(total, r.ax);
        total += r.ax;
        if (r.ax < chunk) break;
    }
    return total;
}

// `bytes` written in calls of at most `most` each, until a short one;
// `place(r, at, n)` points DS:DX at the n bytes from `at`.
template <class Caller, class Place>
[[gnu::always_inline]] inline DosResult<std::size_t> write(Caller& caller, std::uint16_t handle, std::size_t bytes, std::size_t most, Place&& place) {
    std::size_t total = 0;
    // One call even for nothing: a write of 0 bytes truncates the file there.
    do {
        const auto chunk = std::uint16_t(std::min(bytes - total, most));
        Regs r;
        r.ax = 0x4000;
        r.bx = handle;
        r.cx = chunk;
        place(r, total, chunk);
        r = caller.int21(r);
        if (r.carry()) return failure<std::size_t>(r);
        total += r.ax;
        if (r.ax < chunk) break;
    } while (total < bytes);
    return total;
}

}  // namespace slotdisk::dos::int21
