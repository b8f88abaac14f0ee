#include "slotdisk/kit/kit.hpp"

#include "slotdisk/dos/program_file.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace slotdisk::kit {
namespace {

TEST(Kit, InstallDatListsEveryFileWithItsSumInItsColumns) {
    const auto files = delivered_files();
    ASSERT_EQ(files.back().name, "INSTALL.DAT");
    const std::string list(files.back().bytes.begin(), files.back().bytes.end());
    std::istringstream in(list);
    std::string line;
    std::size_t entries = 0;
    while (std::getline(in, line)) {
        ASSERT_TRUE(line.ends_with('\r')) << line;
        line.pop_back();
        if (line.size() < 2 || line[1] != ':') continue;
        ++entries;
        ASSERT_LE(line.size() + 2, 59u);
        std::string name = line.substr(2, 12);
        std::erase(name, ' ');
        const auto sum = std::stoul(line.substr(17), nullptr, 16);
        const auto it = std::find_if(files.begin(), files.end(), [&](const KitFile& f) { return f.name == name; });
        ASSERT_NE(it, files.end()) << name;
        EXPECT_EQ(sum, byte_sum(it->bytes)) << name;
    }
    EXPECT_EQ(entries, files.size() - 1);
}

TEST(Kit, ProgramFilesNameTheirPrograms) {
    dos::ProgramRegistry registry;
    register_kit_programs(registry);
    for (const auto& f : kit_files()) {
        const auto name = dos::program_name(f.bytes);
        ASSERT_TRUE(name) << f.name;
        EXPECT_NE(registry.find(*name), nullptr) << f.name;
    }
}

}  // namespace
}  // namespace slotdisk::kit
