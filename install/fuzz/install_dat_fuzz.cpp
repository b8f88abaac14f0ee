// Input: an INSTALL.DAT. Every entry must keep to the line's columns.
#include "slotdisk/install/text_files.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    slotdisk::install::DosTextReader reader(std::span(data, size));
    for (const auto& entry : slotdisk::install::read_install_dat(reader))
        if (entry.name.size() > 12 || entry.name.find(' ') != std::string::npos) std::abort();
    return 0;
}
