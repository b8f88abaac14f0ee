// Writes the menu shell fuzzers' seeds into DIR/TARGET/seeds: SDM3.DAT as
// delivered, cut short and filled (menu_data), and the same followed by key
// bytes that open the modify menu and the DOS commands screen (editor).
#include "slotdisk/kit/kit.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR\n";
        return 2;
    }
    namespace fs = std::filesystem;
    using Bytes = std::vector<std::uint8_t>;
    const auto write = [&](const char* target, const char* name, const Bytes& bytes) {
        const fs::path dir = fs::path(argv[1]) / target / "seeds";
        fs::create_directories(dir);
        fs::create_directories(fs::path(argv[1]) / target / "corpus");
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const Bytes delivered = slotdisk::kit::delivered_menu_data();
    write("menu_data", "delivered", delivered);
    write("menu_data", "short", {delivered.begin(), delivered.begin() + 790 + 100});
    write("menu_data", "filled", Bytes(delivered.size(), 'd'));

    // Key bytes: below A0h a character, from A0h a named key (F5 is B1h,
    // F4 B0h, INS AAh, ENTER A0h, DEL ABh, ESC A1h).
    const auto editor_seed = [&](const Bytes& menu, const std::string& keys) {
        Bytes seed{std::uint8_t(menu.size() & 0xFF), std::uint8_t(menu.size() >> 8)};
        seed.insert(seed.end(), menu.begin(), menu.end());
        for (char c : keys) seed.push_back(std::uint8_t(c) - (std::uint8_t(c) < 0xA0 ? 0x20 : 0));
        return seed;
    };
    write("editor", "modify", editor_seed(delivered, "\xB1" "3Title\xA0N\xA0\xAA" "abc\xA0\xAB\xA1\xA0\xA1"));
    write("editor", "commands", editor_seed({}, "\xB0" "dir\xAA\xA0x\xA1\xA0"));
    return 0;
}
