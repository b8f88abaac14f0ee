// Boots a PC in this terminal: a machine folder when one is given, else a PC
// with no disks at all (it halts with "No system disk").
#include "slotdisk/terminal/terminal.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    try {
        std::unique_ptr<slotdisk::Pc> pc;
        if (argc > 1) {
            pc = slotdisk::Pc::open_folder(argv[1]);
        } else {
            slotdisk::MachineConfig config;
            config.folder = std::filesystem::current_path();
            pc = std::make_unique<slotdisk::Pc>(config);
        }
        slotdisk::terminal::Terminal terminal(*pc);
        pc->run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "smoke: %s\n", e.what());
        return 1;
    }
    return 0;
}
