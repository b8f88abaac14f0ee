// Disk faults that reach DOS as critical errors: a command processor that
// cannot be loaded, a host disk that fills up under an image, an image file
// that cannot be written.

#include "fixture.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"

#include <cerrno>
#include <fstream>

#include <unistd.h>

namespace slotdisk::dosutil::test {
namespace {

namespace fs = std::filesystem;

// Sets a FAT12 entry in the first FAT copy only, as a damaged disk has it.
void set_fat12_entry(disk::BlockDevice& device, std::uint32_t cluster, std::uint16_t value) {
    auto volume = fat::FatVolume::mount(device);
    ASSERT_TRUE(volume.ok());
    ASSERT_EQ(volume->info().type, fat::FatType::fat12);
    const std::uint32_t at = cluster * 3 / 2;
    std::vector<std::uint8_t> two(1024);
    const std::uint32_t lba = volume->info().reserved_sectors + at / 512;
    ASSERT_EQ(device.read(lba, two), disk::DiskStatus::ok);
    std::uint16_t pair = std::uint16_t(two[at % 512] | (two[at % 512 + 1] << 8));
    pair = (cluster & 1) ? std::uint16_t((pair & 0x000F) | (value << 4)) : std::uint16_t((pair & 0xF000) | value);
    two[at % 512] = std::uint8_t(pair);
    two[at % 512 + 1] = std::uint8_t(pair >> 8);
    ASSERT_EQ(device.write(lba, two), disk::DiskStatus::ok);
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("slotdisk-faults-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // An image file holding the bytes of a memory image.
    fs::path save(const disk::MemoryImage& image, const std::string& name) {
        const auto path = dir_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.bytes().data()), std::streamsize(image.bytes().size()));
        return path;
    }
    // A formatted 1.44M diskette image file with some files on it.
    fs::path formatted_diskette_file() {
        auto formatted = diskette_image(1440, false);
        build_dos_diskette(*formatted, *find_flavour("pc-1.10"));
        return save(*formatted, "b.img");
    }
    static std::vector<char> bytes_of(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

void type(QueueFrontend& f, std::string_view text) {
    for (char c : text) f.keys.push_back(key_for_char(std::uint8_t(c)));
}

// Abort while DOS loads COMMAND.COM: no program runs yet to end, so the load
// fails as DOS says it, and the machine halts rather than the process ending.
TEST(CommandInterpreter, AbortDuringItsLoadGivesBadOrMissing) {
    for (const char* answer : {"a", "i"}) {
        SCOPED_TRACE(answer);
        MachineConfig config;
        Pc pc(config, std::make_unique<SimulatedClock>());
        QueueFrontend frontend;
        pc.machine().set_frontend(&frontend);
        const auto boot = install_dos_boot(pc);
        auto a = diskette_image(default_flavour().diskette_kb, false);
        build_dos_diskette(*a, default_flavour());
        auto volume = fat::FatVolume::mount(*a);
        const auto command = volume->stat("COMMAND.COM");
        ASSERT_TRUE(command.ok());
        set_fat12_entry(*a, command->first_cluster, 0);
        pc.insert_diskette(0, a);
        type(frontend, answer);
        pc.run();
        const std::string screen = pc.video().screen_text();
        EXPECT_NE(screen.find("Abort, Retry, Ignore?"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Bad or missing Command Interpreter"), std::string::npos) << screen;
        EXPECT_EQ(frontend.blocked, 0);  // halted, not waiting for a key
    }
}

// The host disk fills up under B: DOS gets a write fault through INT 24h and
// the user a chance to retry once there is room; the image keeps its size.
TEST_F(TempFolder, HostDiskFullIsAWriteFaultTheUserCanRetry) {
    TestPc t(default_flavour());
    const auto path = formatted_diskette_file();
    const auto size = fs::file_size(path);
    std::shared_ptr<disk::ImageFile> b = disk::ImageFile::open_diskette(path);
    bool full = true;
    b->set_host_writer([&](int fd, const void* data, std::size_t n, std::int64_t offset) -> long {
        if (full) {
            full = false;  // the user makes room before answering
            errno = ENOSPC;
            return -1;
        }
        return ::pwrite(fd, data, n, offset);
    });
    t.pc->insert_diskette(1, b);
    type(t.frontend, "r");
    EXPECT_EQ(t.run("copy a:format.com b:"), 0);
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Write fault error writing drive B"), std::string::npos) << screen;
    EXPECT_NE(screen.find("1 File(s) copied"), std::string::npos) << screen;
    EXPECT_EQ(fs::file_size(path), size);
    auto copy = fat::FatVolume::mount(*b);
    auto original = fat::FatVolume::mount(*t.a);
    EXPECT_EQ(copy->read_file("FORMAT.COM").value(), original->read_file("FORMAT.COM").value());
}

TEST_F(TempFolder, HostDiskFullAnsweredAbortEndsTheCommand) {
    TestPc t(default_flavour());
    const auto path = formatted_diskette_file();
    const auto before = bytes_of(path);
    std::shared_ptr<disk::ImageFile> b = disk::ImageFile::open_diskette(path);
    b->set_host_writer([](int, const void*, std::size_t, std::int64_t) -> long {
        errno = ENOSPC;
        return -1;
    });
    t.pc->insert_diskette(1, b);
    type(t.frontend, "a");
    t.run("copy a:format.com b:");
    EXPECT_NE(t.screen().find("Write fault error writing drive B"), std::string::npos) << t.screen();
    EXPECT_EQ(bytes_of(path), before);
}

// A card image the user may not write: opened read-only, a fixed disk's
// writes fail as write faults, and the file is never written.
TEST_F(TempFolder, ReadOnlyCardImageGivesWriteFaults) {
    TestPc t(default_flavour(), {40, 4, 17});
    const auto path = save(*t.card, "card.img");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = bytes_of(path);
    MachineConfig config;
    config.floppy_drives = 2;
    t.pc = std::make_unique<Pc>(config, std::make_unique<SimulatedClock>());
    t.pc->machine().set_frontend(&t.frontend);
    t.pc->insert_diskette(0, t.a);
    t.pc->add_fixed_disk(disk::ImageFile::open_fixed(path, {40, 4, 17}));
    type(t.frontend, "a");
    t.run("copy a:format.com c:");
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Write fault error writing drive C"), std::string::npos) << screen;
    EXPECT_EQ(bytes_of(path), before);
}

TEST_F(TempFolder, ReadOnlyDisketteImageIsWriteProtected) {
    TestPc t(default_flavour());
    const auto path = formatted_diskette_file();
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = bytes_of(path);
    t.pc->insert_diskette(1, std::filesystem::path(path));
    type(t.frontend, "a");
    t.run("copy a:format.com b:");
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("Write protect error writing drive B"), std::string::npos) << screen;
    EXPECT_EQ(bytes_of(path), before);
}

// One image file in two drives would be written through two FATs.
TEST_F(TempFolder, OneImageFileCannotBeInTwoDrives) {
    TestPc t(default_flavour());
    const auto path = save(*t.a, "dos.img");
    t.pc->insert_diskette(0, std::filesystem::path(path));
    fs::create_symlink(path, dir_ / "link.img");
    EXPECT_THROW(t.pc->insert_diskette(1, dir_ / "link.img"), disk::DiskError);
    EXPECT_THROW(t.pc->insert_diskette(1, std::filesystem::path(path)), disk::DiskError);
    EXPECT_THROW(t.pc->add_fixed_disk(disk::ImageFile::open_fixed(path, {80, 2, 9})), disk::DiskError);
    // The same drive may take it again (a re-insert).
    EXPECT_NO_THROW(t.pc->insert_diskette(0, std::filesystem::path(path)));
}

}  // namespace
}  // namespace slotdisk::dosutil::test
