/*
 * Checks that a command's folder exists and makes its path absolute, and prepares a PC's DOS boot
 * with the kit's programs registered before the caller gets it.
 */
#include "machine_boot.hpp"

#include "command_line.hpp"

#include "slotdisk/kit/kit.hpp"

namespace slotdisk::app {

std::filesystem::path machine_folder_argument(const std::string& given) {
    if (!std::filesystem::is_directory(given)) throw UsageError("no machine folder " + given);
    return std::filesystem::absolute(given);
}

std::unique_ptr<dosutil::DosBoot> boot_dos_with_kit(Pc& pc) {
    auto dos_boot = dosutil::install_dos_boot(pc);
    dos_boot->add_programs(kit::register_kit_programs);
    return dos_boot;
}

}  // namespace slotdisk::app
