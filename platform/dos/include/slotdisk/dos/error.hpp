#pragma once
// DOS errors as the simulated DOS makes them from FAT and disk failures.

#include "slotdisk/base/dos_types.hpp"
#include "slotdisk/fat/error.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace slotdisk::dos {

std::string_view to_string(DosError e);

// The DOS error a FAT failure stands for; device faults become critical errors.
DosError from_fat(fat::Failure failure);
inline DosError from_fat(fat::FatError e) { return from_fat(fat::Failure{e}); }
DosError from_disk_status(disk::DiskStatus status);

// A FAT result as a DOS result.
template <class T>
DosResult<T> from_fat(fat::Result<T> r) {
    if (!r) return from_fat(r.failure());
    return std::move(r).value();
}
inline DosResult<void> from_fat(fat::Result<void> r) {
    if (!r) return from_fat(r.failure());
    return {};
}

}  // namespace slotdisk::dos
