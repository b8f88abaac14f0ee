// SDM3.DAT through DOS on a host folder: records, the notice flag, the
// selection table and a saved selection.
#include "slotdisk/sdm/menu_data.hpp"

#include "slotdisk/dos/dos.hpp"
#include "slotdisk/kit/kit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

namespace slotdisk::sdm {
namespace {

namespace fs = std::filesystem;

// These tests check the menu file both ways: what the menu code reads from bytes put on the host,
// and what bytes it leaves there. Each test writes SDM3.DAT into a folder of its own, opens it
// through MenuFile inside a program on a simulated DOS, and then, where writing matters, reads the
// host file back. The DOS lives only as long as one call of run, so the bytes are compared after
// it has returned.
class MenuDataTest : public ::testing::Test {
protected:
    // The process id and test name keep test processes running at the same time out of each
    // other's folder.
    fs::path dir = fs::temp_directory_path() /
                   ("slotdisk-sdm-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary, so the file is closed and complete before a DOS opens it; an
    // older SDM3.DAT is replaced whole.
    void put(const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / "SDM3.DAT", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file also comes back as an empty vector, so a caller that must tell the two apart
    // checks for existence as well.
    std::vector<std::uint8_t> file() {
        std::ifstream in(dir / "SDM3.DAT", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Runs `body` as a program on a DOS whose drive C is the folder.
    void run(const std::function<void(system::System&)>& body) {
        // A failed ASSERT inside `body` leaves only `body`: the program still returns 0, and the
        // test goes on after run with the failure recorded.
        Pc pc(MachineConfig{}, std::make_unique<SimulatedClock>());
        pc.machine().power_on();
        dos::DosConfig config;
        config.host_drives = {{'C', dir}};
        config.boot_drive = 2;
        config.programs.add("TEST", [&](dos::Process& process) {
            system::System p(process);
            body(p);
            return 0;
        });
        dos::Dos dos(pc, std::move(config));
        ASSERT_EQ(dos.start("TEST"), 0);
    }
};

TEST_F(MenuDataTest, TheDeliveredMenuLoads) {
    put(kit::delivered_menu_data());
    run([](system::System& p) {
        auto menu = MenuFile::open(p);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->notice_flag().value(), 0);
        const auto table = menu->load_selections();
        ASSERT_TRUE(table);
        for (int n = 1; n <= selection_count; ++n) {
            const SelectionRow& row = (*table)[std::size_t(n - 1)];
            EXPECT_EQ(row[row_title], std::string(25, '\xFF'));
            EXPECT_EQ(title_length(row[row_title]), 0u);
            EXPECT_EQ(command_text(row[row_first_command]), "C:");
            EXPECT_EQ(command_text(row[row_first_command + 1]), "CHDIR\\SUB" + std::to_string(n));
            EXPECT_EQ(command_text(row[row_first_command + 2]), "");
            EXPECT_EQ(row[row_first_command + 11].size(), 63u);
        }
    });
}

// A short file reads as zero bytes past its end; a missing one is made empty.
TEST_F(MenuDataTest, ShortAndMissingFilesReadAsZeros) {
    // One whole 790-byte record, then 10 bytes of selection 1, so the file ends inside that
    // selection's 25-byte title.
    std::vector<std::uint8_t> short_file(790 + 10, 'T');
    put(short_file);
    run([](system::System& p) {
        auto menu = MenuFile::open(p);
        ASSERT_TRUE(menu);
        const auto table = menu->load_selections().value();
        EXPECT_EQ(table[0][row_title], std::string(10, 'T') + std::string(15, '\0'));
        EXPECT_EQ(table[15][row_prompt_flag], std::string(1, '\0'));
        // Selection 4 starts at 4 * 790 = 3160, far past byte 800, and zero bytes do not count as
        // empty cells.
        EXPECT_EQ(command_text(table[3][row_first_command]).size(), 63u) << "no empty cell: all 63 bytes";
    });
    EXPECT_EQ(file().size(), 800u) << "reading never grows the file";
    fs::remove(dir / "SDM3.DAT");
    run([](system::System& p) {
        auto menu = MenuFile::open(p);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->notice_flag().value(), 0);
    });
    EXPECT_TRUE(fs::exists(dir / "SDM3.DAT"));
    EXPECT_EQ(file().size(), 0u);
}

TEST_F(MenuDataTest, NoticeFlagAndSavedSelectionChangeOnlyTheirBytes) {
    auto data = kit::delivered_menu_data();
    data[notice_flag_at] = 1;
    for (std::size_t i = 0; i < 8; ++i) data[3 * 790 + 25 + i] = std::uint8_t('a' + i);  // selection 3's spare field
    put(data);
    run([](system::System& p) {
        auto menu = MenuFile::open(p);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->clear_notice_flag());
        // The nine lines not named are empty strings, which must reach the file as 63 bytes of FFh
        // each.
        std::array<std::string, command_line_count> lines{"D:", "CD \\WP", "WP"};
        ASSERT_TRUE(menu->write_selection(3, "Word processing", 'N', lines));
    });
    const auto after = file();
    ASSERT_EQ(after.size(), data.size());
    auto expected = data;
    expected[notice_flag_at] = 0;
    const std::string title = "Word processing";
    for (std::size_t i = 0; i < 25; ++i) expected[3 * 790 + i] = i < title.size() ? std::uint8_t(title[i]) : 0xFF;
    expected[3 * 790 + 33] = 'N';
    const std::array<std::string, 3> lines{"D:", "CD \\WP", "WP"};
    // Command lines start at 25 + 8 + 1 = 34, and 34 + 12 * 63 = 790 ends the record exactly.
    for (std::size_t k = 0; k < 12; ++k)
        for (std::size_t i = 0; i < 63; ++i)
            expected[3 * 790 + 34 + 63 * k + i] = k < 3 && i < lines[k].size() ? std::uint8_t(lines[k][i]) : 0xFF;
    EXPECT_EQ(after, expected) << "the spare field and every other record stay as they were";
}

}  // namespace
}  // namespace slotdisk::sdm
