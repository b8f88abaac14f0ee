#pragma once
// What the commands that power on a machine folder share.

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace slotdisk::app {

// The machine folder a command was given, made absolute so image names
// resolve once whatever the working folder; a usage error when it is none.
std::filesystem::path machine_folder_argument(const std::string& given);

// What a machine folder's PC boots: our DOS, which knows the kit's programs.
std::unique_ptr<dosutil::DosBoot> boot_dos_with_kit(Pc& pc);

}  // namespace slotdisk::app
