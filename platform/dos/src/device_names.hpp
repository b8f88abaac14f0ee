#pragma once
// DOS's character devices by name: a path component whose base name is one
// of them, whatever its extension and case, is the device in every folder.

#include <cstdint>
#include <string_view>

namespace slotdisk::dos {

enum class Device : std::uint8_t { none, con, nul, aux, prn };

Device device_named(std::string_view component);

}  // namespace slotdisk::dos
