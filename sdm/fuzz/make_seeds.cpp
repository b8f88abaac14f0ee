// Writes the menu data fuzzer's seeds into DIR: the delivered SDM3.DAT, one
// cut short, and one with every field filled.
#include "slotdisk/kit/kit.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR\n";
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(argv[1]) / "seeds";
    fs::create_directories(dir);
    fs::create_directories(fs::path(argv[1]) / "corpus");
    const auto delivered = slotdisk::kit::delivered_menu_data();
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("delivered", delivered);
    write("short", {delivered.begin(), delivered.begin() + 790 + 100});
    write("filled", std::vector<std::uint8_t>(delivered.size(), 'd'));
    return 0;
}
