#include "slotdisk/kit/kit.hpp"

#include "slotdisk/dos/program_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace slotdisk::kit {
namespace {

// Reads the list back by its columns and adds up each file's bytes again, so both the layout and
// the sums are tested.
TEST(Kit, InstallDatListsEveryFileWithItsSumInItsColumns) {
    const auto files = delivered_files();
    ASSERT_EQ(files.back().name, "INSTALL.DAT");
    const std::string list(files.back().bytes.begin(), files.back().bytes.end());
    std::istringstream in(list);
    std::string line;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        // getline removes the line feed only, so the carriage return must still be there and is
        // then taken off.
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        // Skips the heading and the empty line; an entry has a colon as its second character.
        if (line.size() < 2 || line[1] != ':') continue;
        ++entries;
        // The two added characters are the carriage return and line feed removed above.
        ASSERT_LE(line.size() + 2, 59u);
        // Columns 3 to 14 are indexes 2 to 13. The blanks that pad a short name are dropped before
        // it is looked up.
        std::string name = line.substr(2, 12);
        std::erase(name, ' ');
        // Index 17 is column 18, where the hexadecimal sum starts.
        const auto sum = std::stoul(line.substr(17), nullptr, 16);
        const auto it = std::find_if(files.begin(), files.end(), [&](const KitFile& f) { return f.name == name; });
        ASSERT_NE(it, files.end()) << name;
        EXPECT_EQ(sum, std::accumulate(it->bytes.begin(), it->bytes.end(), std::uint32_t{0})) << name;
    }
    // INSTALL.DAT is among the delivered files but does not list itself, hence one entry fewer.
    EXPECT_EQ(entries, files.size() - 1);
}

// The card carries the kit's real DOS programs, not stand-ins; the native
// build has stand-ins for each, naming a program this PC has.
TEST(Kit, ProgramFilesAreRealAndHaveStandIns) {
    dos::ProgramRegistry registry;
    register_kit_programs(registry);
    for (const auto& f : kit_files(KitBuild::real)) {
        if (!f.name.ends_with(".COM")) continue;
        EXPECT_FALSE(dos::program_name(f.bytes)) << f.name;
        EXPECT_GT(f.bytes.size(), dos::program_file_base_size()) << f.name;
    }
    for (const auto& f : kit_files(KitBuild::native)) {
        if (!f.name.ends_with(".COM")) continue;
        const auto name = dos::program_name(f.bytes);
        ASSERT_TRUE(name) << f.name;
        EXPECT_NE(registry.find(*name), nullptr) << f.name;
    }
}

// The delivered menu: seventeen records of 790 bytes, the notice flag 0,
// "C:" and "CHDIR\SUBn" on the first two lines of selection n and its prompt
// flag "N" (it runs from the card), FFh elsewhere.
TEST(Kit, DeliveredMenuData) {
    const auto data = delivered_menu_data();
    ASSERT_EQ(data.size(), 13430u);
    // Starts from empty cells throughout, so a stray byte anywhere in the data fails the
    // comparison as well.
    std::vector<std::uint8_t> expected(13430, 0xFF);
    expected[242] = 0;
    for (int n = 1; n <= 16; ++n) {
        const std::string one = "C:", two = "CHDIR\\SUB" + std::to_string(n);
        expected[n * 790 + 33] = 'N';
        std::copy(one.begin(), one.end(), expected.begin() + n * 790 + 34);
        std::copy(two.begin(), two.end(), expected.begin() + n * 790 + 97);
    }
    EXPECT_EQ(data, expected);
}

// sdm3.dif names the offset of every "C" of a "C:" line, with C, D, E and F.
TEST(Kit, DeliveredMenuPatches) {
    const std::string text = delivered_menu_patches();
    std::istringstream in(text);
    unsigned long offset = 0;
    unsigned c = 0, d = 0, e = 0, f = 0;
    int records = 0;
    const auto data = delivered_menu_data();
    // The hexadecimal setting stays on the stream and applies to all five numbers. Carriage
    // returns are skipped as white space, and the loop ends at the first group that cannot be
    // read.
    while (in >> std::hex >> offset >> c >> d >> e >> f) {
        ++records;
        // The counter has already been raised, so the first group belongs to selection 1, at 790 +
        // 34 = 824.
        EXPECT_EQ(offset, (unsigned long)(records * 790 + 34));
        EXPECT_EQ(data.at(offset), 'C');
        EXPECT_EQ(data.at(offset + 1), ':');
        EXPECT_EQ((std::vector<unsigned>{c, d, e, f}), (std::vector<unsigned>{'C', 'D', 'E', 'F'}));
    }
    // A malformed line would end the loop early without failing anything in it; this count catches
    // that.
    EXPECT_EQ(records, 16);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
}

// PREPARE makes SUB1 to SUB16 and leaves a directory that is there, with
// what it holds, alone, and a file of such a name a file; it counts what it
// made (PREPARE.COM in DOSBox says the same: tests/dosbox/kit_programs.py).
TEST(Kit, PrepareMakesTheSelectionDirectories) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("slotdisk-prepare-" + std::to_string(::getpid()));
    fs::create_directories(dir / "SUB3");
    std::ofstream(dir / "SUB3" / "KEEP.TXT") << "kept";
    std::ofstream(dir / "SUB5") << "a file";
    {
        Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
        pc.machine().power_on();
        dos::DosConfig config;
        config.host_drives = {{'C', dir}};
        register_kit_programs(config.programs);
        dos::Dos dos(pc, std::move(config));
        EXPECT_EQ(dos.start("PREPARE", " c"), 0);
        EXPECT_NE(pc.video().screen_text().find("14 directories made on drive C:"), std::string::npos)
            << pc.video().screen_text();
        EXPECT_EQ(dos.start("PREPARE", ""), 1) << "no drive: nothing to do";
    }
    for (int n = 1; n <= 16; ++n) {
        if (n == 5) continue;
        EXPECT_TRUE(fs::is_directory(dir / ("SUB" + std::to_string(n)))) << n;
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "SUB5"));
    EXPECT_TRUE(fs::exists(dir / "SUB3" / "KEEP.TXT"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace slotdisk::kit
