// The images `slotdisk new` makes, checked by the standard tools and, for
// the boot sector, by a real PC emulator.

#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/machine/config.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace slotdisk::dosutil {
namespace {

namespace fs = std::filesystem;

// Builds machine folders and a DOS diskette in a temporary directory, then checks them from
// outside: by loading the configuration back, by running fsck.fat, mdir, sfdisk and dd through a
// shell, and by booting two of the images in QEMU. The fixture gives each test its own directory
// name and only clears it beforehand; the test itself or make_machine_folder has to create it.
// Tool results come back as a status and text, emulator results as the characters on its screen.
// The boot record test works on sectors in memory and needs no files.
struct Output {
    int status;
    std::string text;
};

Output run(const std::string& command) {
    // Status starts at -1 so a pipe that never opened can't pass for a command that succeeded.
    Output out{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) out.text += buffer.data();
    // pclose returns a wait status rather than a bare exit code, so callers compare it only with
    // 0, which means a normal exit with code 0.
    out.status = pclose(pipe);
    return out;
}

class MachineFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running side by side out of each
        // other's files.
        dir = fs::temp_directory_path() / ("slotdisk-dosutil-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(MachineFolder, ImagesPassTheStandardTools) {
    NewMachine options;
    options.flavour = find_flavour("ms-3.20");
    // Makes the card the second fixed disk, so the loaded configuration must name card.img at
    // index 1.
    options.card_disk = 1;
    make_machine_folder(dir, options);
    for (const char* name : {"machine.ini", "dos.img", "blank.img", "card.img", "hd0.img"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    const MachineConfig config = load_machine_ini(dir);
    // Has to be fatal, because the next line indexes the second disk.
    ASSERT_EQ(config.fixed_disks.size(), 2u);
    EXPECT_EQ(config.fixed_disks[1].image, "card.img");
    EXPECT_EQ(config.diskettes[0].image, "dos.img");
    EXPECT_EQ(config.write_protect_tabs, (std::map<std::string, bool>{{"dos.img", true}}));
    EXPECT_EQ(fs::file_size(dir / "blank.img"), 720u * 1024);

    // With -n fsck.fat changes nothing, so the later checks see the image exactly as it was made.
    auto fsck = run("fsck.fat -n " + path("dos.img"));
    EXPECT_EQ(fsck.status, 0) << fsck.text;
    auto listing = run("mdir -a -i " + path("dos.img") + " ::");
    // mdir pads the base name to eight columns and adds a space, hence seven spaces after IO.
    EXPECT_NE(listing.text.find("IO       SYS"), std::string::npos) << listing.text;
    EXPECT_NE(listing.text.find("XCOPY    EXE"), std::string::npos) << listing.text;

    for (const char* disk : {"card.img", "hd0.img"}) {
        auto dump = run("sfdisk --dump " + path(disk));
        EXPECT_EQ(dump.status, 0) << dump.text;
        EXPECT_NE(dump.text.find("start=          17"), std::string::npos) << dump.text;
        EXPECT_NE(dump.text.find("bootable"), std::string::npos) << dump.text;
        const std::string partition = path("partition.img");
        // Skipping 17 sectors puts the partition's boot sector at offset 0, where fsck.fat expects
        // it. The assertion is fatal because the second pass reuses partition.img, and a failed
        // copy could leave the first disk's data to be checked again.
        ASSERT_EQ(run("dd if=" + path(disk) + " of=" + partition + " bs=512 skip=17 status=none").status, 0);
        fsck = run("fsck.fat -n " + partition);
        EXPECT_EQ(fsck.status, 0) << fsck.text;
    }
    // 615 cylinders of 4 heads and 17 sectors are 41820 sectors; less the 17 before the partition,
    // 41803 remain.
    EXPECT_NE(run("sfdisk --dump " + path("card.img")).text.find("size=       41803, type=4"), std::string::npos);
    // The @@ suffix gives mtools a byte offset: 17 sectors of 512 bytes are 8704.
    listing = run("mdir -a -i " + path("card.img") + "@@8704 ::");
    EXPECT_NE(listing.text.find("IBMBIO   COM"), std::string::npos) << listing.text;
    EXPECT_NE(listing.text.find("COMMAND  COM"), std::string::npos) << listing.text;
}

TEST_F(MachineFolder, SmallCardGetsATwelveBitFat) {
    NewMachine options;
    options.card_cylinders = 300;
    make_machine_folder(dir, options);
    auto dump = run("sfdisk --dump " + path("card.img"));
    // 300 * 4 * 17 is 20400 sectors, less the first 17 is 20383. Partition type 1 stands for
    // FAT12.
    EXPECT_NE(dump.text.find("size=       20383, type=1, bootable"), std::string::npos) << dump.text;
}

TEST_F(MachineFolder, RefusesAFolderInUse) {
    fs::create_directories(dir);
    std::ofstream(dir / "keep.txt") << "mine";
    EXPECT_THROW(make_machine_folder(dir, {}), std::runtime_error);
    // The refusal must leave the folder as it was: the old file stays and no image appears beside
    // it.
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
    EXPECT_FALSE(fs::exists(dir / "card.img"));
}

TEST(BootRecords, MasterBootRecordCarriesTheKitsPartition) {
    const auto plan = fixed_disk_plan({615, 4, 17});
    EXPECT_EQ(plan.first_sector, 17u);
    EXPECT_EQ(plan.sector_count, 41803u);
    const Sector mbr = master_boot_record(disk::partition_spanning(plan.first_sector, plan.sector_count, 0x04, 4, 17));
    const std::array<std::uint8_t, 16> expected = {0x80, 0x01, 0x01, 0x00, 0x04, 0x03, 0x91, 0x66,
                                                   0x11, 0x00, 0x00, 0x00, 0x4B, 0xA3, 0x00, 0x00};
    // The partition table starts at offset 0x1BE of the sector, so this compares its first 16-byte
    // entry.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mbr.begin() + 0x1BE));
    const auto table = disk::read_partition_table(mbr);
    ASSERT_TRUE(table);
    ASSERT_TRUE(disk::active_partition(*table));
    EXPECT_EQ(disk::active_partition(*table)->relative_start, 17u);
    EXPECT_FALSE(is_volume_boot_sector(mbr));
    EXPECT_TRUE(is_volume_boot_sector(volume_boot_sector()));
}

// Boots QEMU with `drives` and returns the text screen once `wanted` shows
// (or after ten seconds).
std::string qemu_screen(const std::string& drives, const std::string& screen, std::string_view wanted) {
    // The monitor takes its commands from the pipe through standard input. Its output is
    // discarded, so the screen has to come back through a file.
    const std::string qemu =
        "qemu-system-i386 -display none -no-reboot " + drives + " -monitor stdio >/dev/null 2>&1";
    FILE* monitor = popen(qemu.c_str(), "w");
    EXPECT_NE(monitor, nullptr);
    // The function returns a value, which rules out a fatal ASSERT, so it leaves by hand.
    if (!monitor) return {};
    std::string text;
    for (int attempt = 0; attempt < 40 && text.find(wanted) == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Colour text memory starts at 0xB8000; 80 columns by 25 rows at two bytes a cell are 4000
        // bytes.
        std::fprintf(monitor, "pmemsave 0xb8000 4000 \"%s\"\n", screen.c_str());
        std::fflush(monitor);
        // QEMU handles the command in its own time, so the dump needs a moment to reach the file.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(screen, std::ios::binary);
        const std::string cells((std::istreambuf_iterator<char>(in)), {});
        text.clear();
        // Each cell is a character byte followed by an attribute byte, so only even offsets are
        // kept. Rows join without line breaks.
        for (std::size_t i = 0; i < cells.size(); i += 2) text += cells[i];
    }
    // pclose waits for QEMU to exit, so without this command it would block.
    std::fprintf(monitor, "quit\n");
    std::fflush(monitor);
    pclose(monitor);
    return text;
}

// On a real PC our boot sector can only say that it needs the simulated PC.
TEST_F(MachineFolder, RealPcShowsOneLineAndHalts) {
    // write_dos_diskette is given a path inside the directory, and SetUp leaves that directory
    // missing.
    fs::create_directories(dir);
    write_dos_diskette(dir / "dos.img", default_flavour());
    const std::string text = qemu_screen("-drive file=" + path("dos.img") + ",format=raw,if=floppy,snapshot=on -boot a",
                                         path("screen.bin"), "simulated PC");
    EXPECT_NE(text.find("This disk needs the Slotdisk simulated PC."), std::string::npos) << text;
}

// The card's master boot program finds the active partition by its CHS
// address and starts our boot sector there, on a real PC with the card's geometry.
TEST_F(MachineFolder, RealPcBootsTheCardThroughItsMasterBootRecord) {
    make_machine_folder(dir, NewMachine{});
    // The geometry must match the one the card was partitioned with and translation must stay off,
    // or the same CHS address would lead to another sector.
    const std::string text = qemu_screen(
        "-drive file=" + path("card.img") + ",format=raw,if=none,id=d0,snapshot=on "
        "-device ide-hd,drive=d0,cyls=615,heads=4,secs=17,bios-chs-trans=none -boot c",
        path("screen.bin"), "simulated PC");
    EXPECT_NE(text.find("This disk needs the Slotdisk simulated PC."), std::string::npos) << text;
}

}  // namespace
}  // namespace slotdisk::dosutil
