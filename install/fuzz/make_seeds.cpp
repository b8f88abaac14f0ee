// Writes seed files for the readers' fuzzers: DIR/READER/seeds/NAME.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

// Lays out hand-made inputs in memory, regular and malformed ones, and writes each as a file under
// its reader's directory, replacing a seed of the same name.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds DIR\n";
        return 2;
    }
    namespace fs = std::filesystem;
    struct Seed {
        const char* reader;
        const char* name;
        // A std::string, since a seed may hold a zero byte: the length 36 below keeps what follows
        // the \0.
        std::string bytes;
    } seeds[] = {
        {"install_dat", "list", "Slotdisk kit\r\n\r\nC:INSTALL.EXE      0001A2B3\r\nC:SETUP   .EXE     00abcDEF\r\n\x1A"},
        {"install_dat", "odd", "C:SHORT\r\nC:LONG" + std::string(80, 'x') + "\r\n\x80:\xFF\r\nC:NOSUM.COM        zz"},
        {"format_pro", "lines", "\\rnn\\rn\\r\r\ny\\Rn\tmore\r\n"},
        {"format_pro", "odd", std::string("yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\r\n\x85\0\r\x1A", 36)},
        {"sdm3_dif", "records", "10 1 2 3 4\r\n2f 5 6 7 8\r\n100 a b c d\r\n200 1 2\r\n"},
        {"sdm3_dif", "odd", "FFFFFFFFF 12345 1 1 1\r\n10z 1 2 3 4\x1A"},
    };
    for (const auto& s : seeds) {
        const fs::path dir = fs::path(argv[1]) / s.reader / "seeds";
        fs::create_directories(dir);
        fs::create_directories(fs::path(argv[1]) / s.reader / "corpus");
        // Binary mode keeps CR LF and 1Ah exactly as given on every platform.
        std::ofstream(dir / s.name, std::ios::binary) << s.bytes;
    }
    return 0;
}
