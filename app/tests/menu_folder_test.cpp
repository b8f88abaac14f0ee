/*
 * Runs a table of cases against the MenuFolder constructor. Each case prepares a scratch folder on
 * the host, a MenuFolder is built over it, and the text of any std::runtime_error is compared with
 * the fragment the case expects. The folder is deleted after each case, so nothing one case leaves
 * behind reaches the next.
 */
#include "menu_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace slotdisk::app {
namespace {

// A folder whose working files the menu could never use is refused before
// the menu starts, the file named; a usable one is taken.
TEST(MenuFolder, RefusesFilesTheMenuCannotUse) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("slotdisk-menu-folder-" + std::to_string(::getpid()));
    // The file has to be written first: once the write bits are gone, an ordinary user could not
    // open it for output.
    const auto read_only = [](const fs::path& p) {
        std::ofstream(p) << "x";
        fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    };
    struct Case {
        std::string_view name;
        std::function<void(const fs::path&)> make;
        // Searched for as a part of the message, so the wording around it may change.
        std::string_view message;  // empty: taken
    };
    const Case cases[] = {
        {"menu file a folder", [](const fs::path& d) { fs::create_directory(d / "SDM3.DAT"); },
         "SDM3.DAT is a folder in "},
        {"menu file read-only", [&](const fs::path& d) { read_only(d / "SDM3.DAT"); }, "SDM3.DAT is read-only in "},
        {"menu file a link to nothing", [](const fs::path& d) { fs::create_symlink(d / "GONE", d / "SDM3.DAT"); },
         "SDM3.DAT is a link to nothing in "},
        {"batch a folder, lower case", [](const fs::path& d) { fs::create_directory(d / "sdm1.bat"); },
         "sdm1.bat is a folder in "},
        {"batch read-only", [&](const fs::path& d) { read_only(d / "SDM1.BAT"); }, "SDM1.BAT is read-only in "},
        {"screen file a folder", [](const fs::path& d) { fs::create_directory(d / "SDM6.SCR"); },
         "SDM6.SCR is a folder in "},
        {"folder read-only",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                             fs::perm_options::remove);
         },
         "is read-only; the menu writes its files there"},
        {"files usable", [](const fs::path& d) { std::ofstream(d / "SDM1.BAT") << "ECHO ON"; }, ""},
    };
    for (const Case& c : cases) {
        fs::create_directories(dir);
        c.make(dir);
        Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
        // Stays empty when the constructor does not throw, which is what a usable folder must
        // give.
        std::string refused;
        try {
            MenuFolder menu(pc, dir);
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
        if (c.message.empty()) {
            EXPECT_EQ(refused, "") << c.name;
            // The case itself made only SDM1.BAT, so SDM3.DAT must come from the MenuFolder and
            // outlast it.
            EXPECT_TRUE(fs::is_regular_file(dir / "SDM3.DAT")) << c.name;
        } else {
            EXPECT_NE(refused.find(c.message), std::string::npos) << c.name << ": " << refused;
        }
        // Deleting a folder's entries needs write permission on the folder, which one case took
        // away; read-only files inside need no such step.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace slotdisk::app
