/*
 * Boots a simulated PC from diskette images and a fixed disk image built in memory, then judges
 * the result by the screen text and the state the boot left behind. Each test puts in its media,
 * queues keystrokes and calls run(), which returns once the PC waits for a key and the queue is
 * empty. Everything must therefore be inserted and typed before run(), and a second run() boots
 * the PC anew.
 */
#include "fixture.hpp"
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"

namespace slotdisk::dosutil::test {
namespace {

// A PC that boots what it holds; the keys are typed at the first waits, and
// the run ends at the first wait with none left.
struct BootPc {
    BootPc() {
        MachineConfig config;
        config.floppy_drives = 2;
        pc = std::make_unique<Pc>(config, std::make_unique<SimulatedClock>());
        pc->machine().set_frontend(&frontend);
        boot = install_dos_boot(*pc);
    }
    void type(std::string_view text) {
        for (char c : text) frontend.keys.push_back(key_for_char(std::uint8_t(c)));
    }
    std::string screen() const { return pc->video().screen_text(); }

    // Members are destroyed in reverse order: the boot goes before the PC it was installed on, and
    // the PC before the frontend whose address it holds.
    QueueFrontend frontend;
    std::unique_ptr<Pc> pc;
    std::unique_ptr<DosBoot> boot;
};

class BootFlavour : public ::testing::TestWithParam<Flavour> {};

TEST_P(BootFlavour, DisketteBootsToThePromptWithItsVersion) {
    const Flavour& f = GetParam();
    BootPc t;
    auto a = diskette_image(f.diskette_kb, false);
    build_dos_diskette(*a, f);
    t.pc->insert_diskette(0, a);
    // VER shows the version text and SET the COMSPEC path, the two things looked for on the
    // screen.
    t.type("ver\rset\r");
    t.pc->run();
    EXPECT_EQ(t.boot->flavour(), find_flavour(f.name));
    // An assertion rather than an expectation, since the next lines go through this pointer.
    ASSERT_NE(t.boot->dos(), nullptr);
    EXPECT_EQ(t.boot->dos()->config().version.major, f.version.major);
    EXPECT_EQ(t.boot->dos()->config().version.minor, f.version.minor);
    EXPECT_NE(t.screen().find(std::string(f.ver_text)), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("COMSPEC=A:\\COMMAND.COM"), std::string::npos) << t.screen();
}

INSTANTIATE_TEST_SUITE_P(All, BootFlavour, ::testing::ValuesIn(flavours().begin(), flavours().end()),
                         [](const auto& info) {
                             std::string name(info.param.name);
                             // Test names may hold only letters, digits and underscores, so a dot
                             // or space in a flavour's name becomes an underscore.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST(Boot, CardBootsThroughItsMasterBootRecordAndRunsAutoexec) {
    BootPc t;
    auto card = std::make_shared<disk::MemoryImage>(disk::Geometry{100, 4, 17});
    prepare_fixed_disk(*card, &default_flavour());
    const auto plan = fixed_disk_plan(card->geometry());
    // The file system starts at the partition, not at sector 0 of the card, so the file is written
    // through a window on that partition.
    disk::Partition part(*card, plan.first_sector, plan.sector_count);
    put_file(part, "AUTOEXEC.BAT", "echo started from the card\r\n");
    t.pc->add_fixed_disk(card);
    t.type("set\r");
    t.pc->run();
    // 0x80 is the BIOS number of the first fixed disk; with no diskette inserted the boot has to
    // fall through to it.
    EXPECT_EQ(t.pc->boot_drive(), 0x80);
    EXPECT_NE(t.screen().find("started from the card"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("COMSPEC=C:\\COMMAND.COM"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("C>"), std::string::npos);
}

TEST(Boot, NonSystemDisketteWaitsForAKeyAndBootsAgain) {
    BootPc t;
    auto a = diskette_image(1440, false);
    fat::FormatOptions options;
    // The diskette gets a boot sector and an empty file system, so the boot code runs but finds no
    // system files to load.
    const Sector boot = volume_boot_sector();
    options.boot_sector.assign(boot.begin(), boot.end());
    ASSERT_TRUE(fat::make_file_system(*a, options).ok());
    t.pc->insert_diskette(0, a);
    auto card = std::make_shared<disk::MemoryImage>(disk::Geometry{100, 4, 17});
    prepare_fixed_disk(*card, &default_flavour());
    t.pc->add_fixed_disk(card);

    bool message_seen = false;
    struct SwapFrontend : QueueFrontend {
        BootPc* t = nullptr;
        bool* seen = nullptr;
        void key_wanted(Machine& m, bool blocking) override {
            // Both lines of the message must be showing, and the flag makes this happen once;
            // later waits go to the ordinary queue.
            if (!*seen && t->screen().find("Non-System disk or disk error") != std::string::npos &&
                t->screen().find("Replace and strike any key when ready") != std::string::npos) {
                *seen = true;
                // With the diskette out before the key arrives, the second try finds only the
                // card.
                t->pc->eject_diskette(0);
                m.keyboard().push(key_for_char('\r'));
                return;
            }
            QueueFrontend::key_wanted(m, blocking);
        }
    } frontend;
    frontend.t = &t;
    frontend.seen = &message_seen;
    // Takes the place of the frontend that BootPc set up, so that the wait for a key can be
    // watched.
    t.pc->machine().set_frontend(&frontend);
    t.pc->run();
    EXPECT_TRUE(message_seen);
    // One boot ended in the message and one reached the prompt.
    EXPECT_EQ(t.pc->machine().boots(), 2u);
    EXPECT_NE(t.screen().find("C>"), std::string::npos) << t.screen();
}

TEST(Boot, ErrorlevelIsTheLastExitCodeCommandSaw) {
    BootPc t;
    auto a = diskette_image(1440, false);
    build_dos_diskette(*a, default_flavour());
    t.pc->insert_diskette(0, a);
    // FDISK ends with exit code 1 here, which gives a value other than the starting 0 to look for.
    t.type("fdisk\r");
    t.pc->run();
    EXPECT_EQ(t.boot->errorlevel(), 1);
    t.type("ver\r");
    t.pc->run();
    EXPECT_EQ(t.boot->errorlevel(), 0) << "a new boot starts from 0";
}

}  // namespace
}  // namespace slotdisk::dosutil::test
