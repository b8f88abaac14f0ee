#include "slotdisk/kit/kit.hpp"

#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/dosutil/flavours.hpp"
#include "slotdisk/install/installer.hpp"
#include "slotdisk/retool/retool.hpp"

#include <cstdio>
#include <algorithm>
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
    {"PREPARE.COM", "PREPARE"},
};

// Becomes the card's AUTOEXEC.BAT: the card boots into the menu.
constexpr std::string_view shell_bat = "echo off\r\nsdm\r\n";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::vector<std::uint8_t> delivered_menu_data() {
    std::vector<std::uint8_t> data(menu_record_bytes * menu_records, empty_cell);
    data[menu_notice_flag] = 0;
    for (std::size_t n = 1; n < menu_records; ++n) {
        const std::size_t record = n * menu_record_bytes;
        const std::string lines[] = {"C:", "CHDIR\\SUB" + std::to_string(n)};
        for (std::size_t k = 0; k < std::size(lines); ++k)
            std::ranges::copy(lines[k], data.begin() + std::ptrdiff_t(record + menu_command_line(k + 1)));
    }
    return data;
}

std::string delivered_menu_patches() {
    std::string text;
    for (std::size_t n = 1; n < menu_records; ++n) {
        char line[48];
        std::snprintf(line, sizeof line, "%lX 43 44 45 46\r\n",
                      static_cast<unsigned long>(n * menu_record_bytes + menu_command_line(1)));
        text += line;
    }
    return text;
}

std::vector<KitFile> kit_files() {
    std::vector<KitFile> files;
    for (const auto& p : programs) files.push_back({std::string(p.file_name), dos::make_program_file(p.native_name)});
    files.push_back({"SHELL.BAT", bytes_of(shell_bat)});
    files.push_back({"SDM3.DAT", delivered_menu_data()});
    files.push_back({"SDM3.DIF", bytes_of(delivered_menu_patches())});
    return files;
}

std::string install_dat(std::span<const KitFile> files) {
    std::string text = "Slotdisk kit: file and byte sum\r\n\r\n";
    for (const auto& f : files) {
        char line[64];
        std::snprintf(line, sizeof line, "C:%-12s   %08X\r\n", f.name.c_str(), unsigned(dosutil::byte_sum(f.bytes)));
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
    registry.add("PREPARE", prepare_main);
}

}  // namespace slotdisk::kit
