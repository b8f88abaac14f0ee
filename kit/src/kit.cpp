/*
 * Builds the kit's files in memory and registers the native programs behind them. kit_files turns
 * the program table into .COM files and adds the batch, menu and patch files; delivered_files sums
 * that list through install_dat and appends the result. The menu data and its patch list take
 * their offsets from the same sdm layout constants, so the two have to change together. Nothing is
 * kept between calls.
 */
#include "slotdisk/kit/kit.hpp"

#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/dosutil/flavours.hpp"
#include "slotdisk/install/installer.hpp"
#include "slotdisk/retool/retool.hpp"
#include "slotdisk/sdm/menu_data.hpp"
#include "slotdisk/sdm/menu_shell.hpp"

#include <cstdio>
#include <algorithm>
#include <numeric>

namespace slotdisk::kit {
namespace {

// The real DOS programs built from the kit's own sources.
constexpr std::uint8_t retool_com[] = {
#include "RETOOL.inc"
};
constexpr std::uint8_t prepare_com[] = {
#include "PREPARE.inc"
};
constexpr std::uint8_t sdm_com[] = {
#include "SDM2.inc"
};
// An .EXE inside (its code passes what a .COM holds); DOS goes by the signature.
constexpr std::uint8_t install_com[] = {
#include "INSTALL.inc"
};

struct KitProgram {
    std::string_view file_name;
    std::string_view native_name;        // its stand-in's
    std::span<const std::uint8_t> real;  // the real program; empty where none is built yet
};

constexpr KitProgram programs[] = {
    {"INSTALL.COM", "INSTALL", install_com},
    {"RETOOL.COM", "RETOOL", retool_com},
    {"PREPARE.COM", "PREPARE", prepare_com},
    {sdm::program_file_name, "SDM", sdm_com},
};

// Becomes the card's AUTOEXEC.BAT: the card boots into the menu.
constexpr std::string_view shell_bat = "echo off\r\nsdm\r\n";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// Every delivered selection runs from the card ("C:", then its SUBn), so none
// asks for a diskette.
std::vector<std::uint8_t> delivered_menu_data() {
    // Record 0 is the header, so selection n starts at n * record_bytes: with 790-byte records,
    // selection 1 is at 790 and the whole is 17 * 790 = 13430 bytes.
    constexpr std::size_t records = 1 + sdm::selection_count;
    std::vector<std::uint8_t> data(sdm::record_bytes * records, sdm::empty_cell);
    data[sdm::notice_flag_at] = 0;
    for (int n = 1; n <= sdm::selection_count; ++n) {
        const std::size_t record = std::size_t(n) * sdm::record_bytes;
        data[record + sdm::prompt_flag_field.at] = 'N';
        const std::string lines[] = {"C:", "CHDIR\\SUB" + std::to_string(n)};
        // Command lines count from 1, the array from 0. Only the text itself is copied, so the
        // rest of each field keeps the empty_cell fill.
        for (int k = 1; k <= int(std::size(lines)); ++k)
            std::ranges::copy(lines[k - 1], data.begin() + std::ptrdiff_t(record + sdm::command_line_field(k).at));
    }
    return data;
}

std::string delivered_menu_patches() {
    std::string text;
    for (int n = 1; n <= sdm::selection_count; ++n) {
        char line[48];
        // The offset is that of the "C" in the selection's first command line: for selection 1,
        // 790 + 34 = 824, written as 338. 43 to 46 are the letters C to F in hexadecimal ASCII.
        std::snprintf(line, sizeof line, "%lX 43 44 45 46\r\n",
                      static_cast<unsigned long>(std::size_t(n) * sdm::record_bytes + sdm::command_line_field(1).at));
        text += line;
    }
    return text;
}

std::vector<KitFile> kit_files(KitBuild build) {
    std::vector<KitFile> files;
    for (const auto& p : programs) {
        const bool real = build == KitBuild::real && !p.real.empty();
        files.push_back({std::string(p.file_name), real ? std::vector<std::uint8_t>(p.real.begin(), p.real.end())
                                                        : dos::make_program_file(p.native_name)});
    }
    files.push_back({"SHELL.BAT", bytes_of(shell_bat)});
    files.push_back({std::string(sdm::launcher_file_name), bytes_of(sdm::launcher_text)});
    files.push_back({"SDM3.DAT", delivered_menu_data()});
    files.push_back({"SDM3.DIF", bytes_of(delivered_menu_patches())});
    return files;
}

std::string install_dat(std::span<const KitFile> files) {
    std::string text = "Slotdisk kit: file and byte sum\r\n\r\n";
    for (const auto& f : files) {
        char line[64];
        // The padding never shortens a name, so one over 12 characters would push the sum past
        // column 18.
        std::snprintf(line, sizeof line, "C:%-12s   %08X\r\n", f.name.c_str(), unsigned(dosutil::byte_sum(f.bytes)));
        text += line;
    }
    return text;
}

std::vector<KitFile> delivered_files(KitBuild build) {
    std::vector<KitFile> files = kit_files(build);
    // Summed before INSTALL.DAT joins the list, so the file has no entry for itself.
    const std::string list = install_dat(files);
    files.push_back({"INSTALL.DAT", std::vector<std::uint8_t>(list.begin(), list.end())});
    return files;
}

void register_kit_programs(dos::ProgramRegistry& registry) {
    install::register_install(registry);
    retool::register_retool(registry);
    // Wrapping the process in a System lets the same prepare_main serve here and in PREPARE.COM;
    // its return value becomes the exit code.
    registry.add("PREPARE", [](dos::Process& process) {
        system::System system(process);
        return prepare_main(system);
    });
    sdm::register_sdm(registry);
}

}  // namespace slotdisk::kit
