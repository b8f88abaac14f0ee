/*
 * Finds the character device behind a path component by reducing it to an upper-case base name and
 * searching a fixed table.
 */
#include "device_names.hpp"

#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <string>

namespace slotdisk::dos {
namespace {

struct DeviceName {
    std::string_view name;
    Device device;
};

constexpr DeviceName device_names[] = {
    {"CON", Device::con},  {"NUL", Device::nul},  {"CLOCK$", Device::nul}, {"AUX", Device::aux},
    {"COM1", Device::aux}, {"COM2", Device::aux}, {"COM3", Device::aux},   {"COM4", Device::aux},
    {"PRN", Device::prn},  {"LPT1", Device::prn}, {"LPT2", Device::prn},   {"LPT3", Device::prn},
};

}  // namespace

Device device_named(std::string_view component) {
    // Without a dot, find gives npos and substr keeps the whole component; "con .txt" becomes "CON
    // " here and "CON" once the trailing blanks are gone.
    std::string base = base::upper(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    const auto* found = std::find_if(std::begin(device_names), std::end(device_names),
                                     [&](const DeviceName& d) { return d.name == base; });
    return found == std::end(device_names) ? Device::none : found->device;
}

}  // namespace slotdisk::dos
