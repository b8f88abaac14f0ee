#include "slotdisk/kit/kit.hpp"

#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/install/installer.hpp"
#include "slotdisk/retool/retool.hpp"

#include <cstdio>
#include <numeric>

namespace slotdisk::kit {
namespace {

struct KitProgram {
    std::string_view file_name;
    std::string_view native_name;
};

// The program files of the kit, each standing for a native program.
constexpr KitProgram programs[] = {
    {"INSTALL.COM", "INSTALL"},
    {"RETOOL.COM", "RETOOL"},
};

}  // namespace

std::uint32_t byte_sum(std::span<const std::uint8_t> bytes) {
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

std::vector<KitFile> kit_files() {
    std::vector<KitFile> files;
    for (const auto& p : programs) files.push_back({std::string(p.file_name), dos::make_program_file(p.native_name)});
    return files;
}

std::string install_dat(std::span<const KitFile> files) {
    std::string text = "Slotdisk kit: file and byte sum\r\n\r\n";
    for (const auto& f : files) {
        char line[64];
        std::snprintf(line, sizeof line, "C:%-12s   %08X\r\n", f.name.c_str(), unsigned(byte_sum(f.bytes)));
        text += line;
    }
    return text;
}

std::vector<KitFile> delivered_files() {
    std::vector<KitFile> files = kit_files();
    const std::string list = install_dat(files);
    files.push_back({"INSTALL.DAT", std::vector<std::uint8_t>(list.begin(), list.end())});
    return files;
}

void register_kit_programs(dos::ProgramRegistry& registry) {
    install::register_install(registry);
    retool::register_retool(registry);
}

}  // namespace slotdisk::kit
