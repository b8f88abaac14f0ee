// Writes seed images for the FAT fuzzer: the first 64 KiB of small populated
// FAT12 and FAT16 volumes (the fuzzer pads them back with zeros).
#include "../tests/test_device.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace slotdisk::fat;

namespace {

// Formats three volumes in memory, gives each the same small tree of files and directories, and
// saves the start of each as a seed file. A failure while building a volume stops the program with
// status 1, and seeds already written stay in place.
bool populate(slotdisk::disk::BlockDevice& dev, const FormatOptions& options) {
    if (!make_file_system(dev, options)) return false;
    auto vol = FatVolume::mount(dev);
    if (!vol) return false;
    // The chain stops at the first failure, and parents come before their children because each
    // path needs its directory to exist.
    bool ok = vol->make_directory("SUB") && vol->make_directory("SUB\\DEEP") &&
              vol->write_file("A.TXT", testing::pattern_bytes(700, 1)) &&
              vol->write_file("SUB\\B.BIN", testing::pattern_bytes(5000, 2)) &&
              vol->write_file("SUB\\DEEP\\C", testing::pattern_bytes(1, 3)) &&
              vol->write_file("EMPTY", {}, attr::hidden) && vol->set_label("SEED");
    // Deleting one file and then adding another gives the seed a directory with some history.
    return ok && vol->remove("SUB\\DEEP\\C") && vol->write_file("SUB\\DEEP\\D.DAT", testing::pattern_bytes(2100, 4));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_seeds SEED_DIR CORPUS_DIR\n";
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    std::filesystem::create_directories(argv[2]);
    struct Seed { const char* name; std::uint32_t sectors; std::optional<FatType> type; };
    for (auto seed : {Seed{"fat12-360k", 720, {}}, Seed{"fat12-1440k", 2880, {}},
                      Seed{"fat16-4m", 8192, FatType::fat16}}) {
        testing::VectorDevice dev(seed.sectors);
        FormatOptions o;
        o.type = seed.type;
        // One-sector clusters leave roughly 8000 of them on 8192 sectors. Two-sector clusters
        // would give under 4096 before overhead, too few for FAT16, which needs at least 4085 data
        // clusters after it.
        if (seed.type) o.sectors_per_cluster = 1;
        if (!populate(dev, o)) {
            std::cerr << "could not build " << seed.name << "\n";
            return 1;
        }
        std::ofstream out(std::filesystem::path(argv[1]) / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dev.bytes.data()), 65536);
    }
    return 0;
}
