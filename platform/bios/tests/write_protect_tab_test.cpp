// The write-protect tab belongs to the diskette image: it goes in and out of
// the drives with it, and the configuration a session leaves names it.
#include "pc_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

namespace slotdisk {
namespace {

namespace fs = std::filesystem;

struct WriteProtectTab : ::testing::Test {
    WriteProtectTab() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / ("slotdisk-tab-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"dos.img", "blank.img"}) disk::create_diskette_file(folder / name, 360, false);
    }
    ~WriteProtectTab() override { fs::remove_all(folder); }

    MachineConfig config() const {
        MachineConfig c = test::config_with(2);
        c.folder = folder;
        c.diskettes[0].image = "dos.img";
        c.write_protect_tabs["dos.img"] = true;
        return c;
    }
    static bool protected_in(Pc& pc, int drive) { return pc.diskette_drive(drive).media()->write_protected(); }

    fs::path folder;
};

TEST_F(WriteProtectTab, TravelsWithTheImageThroughEjectAndInsert) {
    auto f = std::make_unique<test::PcFixture>(config());
    Pc& pc = f->pc;
    EXPECT_TRUE(protected_in(pc, 0));
    pc.eject_diskette(0);
    pc.insert_diskette(0, fs::path("blank.img"));
    EXPECT_FALSE(protected_in(pc, 0)) << "a tab of its own";
    pc.set_diskette_protected(0, true);
    pc.insert_diskette(1, fs::path("dos.img"));
    EXPECT_TRUE(protected_in(pc, 1)) << "dos.img's tab, in drive B";
    pc.set_diskette_protected(1, false);
    pc.eject_diskette(1);
    pc.insert_diskette(0, folder / "dos.img");  // the same file by its full name
    EXPECT_FALSE(protected_in(pc, 0));
    pc.insert_diskette(1, fs::path("./blank.img"));
    EXPECT_TRUE(protected_in(pc, 1));

    const MachineConfig now = pc.config_now();
    EXPECT_EQ(now.diskettes[0].image, "dos.img");
    EXPECT_EQ(now.diskettes[1].image, "blank.img");
    EXPECT_EQ(now.write_protect_tabs, (std::map<std::string, bool>{{"dos.img", false}, {"blank.img", true}}));
    // Read back, the same drives and tabs.
    MachineConfig again = parse_machine_ini(format_machine_ini(now), "machine.ini");
    again.folder = folder;
    f.reset();  // one machine at a time on an image
    test::PcFixture g(again);
    EXPECT_FALSE(protected_in(g.pc, 0));
    EXPECT_TRUE(protected_in(g.pc, 1));
}

// The older per-drive key still protects what is in that drive, and from
// then on the image itself.
TEST_F(WriteProtectTab, OlderDriveKeyBecomesTheImagesTab) {
    MachineConfig c = config();
    c.write_protect_tabs.clear();
    c.diskettes[0].write_protected = true;
    test::PcFixture f(c);
    EXPECT_TRUE(protected_in(f.pc, 0));
    f.pc.eject_diskette(0);
    f.pc.insert_diskette(1, fs::path("dos.img"));
    EXPECT_TRUE(protected_in(f.pc, 1));
    const MachineConfig now = f.pc.config_now();
    EXPECT_EQ(now.diskettes[0].image, "");
    EXPECT_EQ(now.diskettes[1].write_protected, std::nullopt);
    EXPECT_EQ(now.write_protect_tabs.at("dos.img"), true);
}

}  // namespace
}  // namespace slotdisk
