// Both boot programs run for real: on our PC's x86 emulator and on QEMU with
// the card's geometry, each case on both machines.
#include "slotdisk/disk/partition_table.hpp"
#include "slotdisk/bios/pc.hpp"
#include "slotdisk/install/boot_images.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace slotdisk::install {
namespace {

namespace fs = std::filesystem;
using Entry = std::array<std::uint8_t, 16>;
using Sector = std::vector<std::uint8_t>;

// 615 x 4 x 17 makes 41820 sectors. The QEMU drive options below repeat these three numbers and
// must change with them.
constexpr disk::Geometry card_geometry{615, 4, 17};

// A missing file reads as empty, so the size check reports it by name.
Sector test_sector(const std::string& name) {
    std::ifstream in(std::string(BOOT_TEST_SECTOR_DIR) + "/" + name + ".bin", std::ios::binary);
    Sector bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.size(), 512u) << name;
    return bytes;
}

// Sectors count from 1, cylinders and heads from 0. Cylinder 0, head 1, sector 1 is 17; cylinder
// 600, head 2, sector 5 is (2400 + 2) * 17 + 4 = 40838.
std::uint32_t lba(std::uint32_t cylinder, std::uint32_t head, std::uint32_t sector) {
    return (cylinder * card_geometry.heads + head) * card_geometry.sectors + sector - 1;
}

// Bytes 8 to 15, the linear start and length, stay zero, so a boot from such an entry has to go by
// cylinder, head and sector.
Entry entry(std::uint8_t boot, std::uint32_t cylinder, std::uint8_t head, std::uint8_t sector, std::uint8_t type) {
    Entry e{};
    e[0] = boot;
    e[1] = head;
    // Bits 8 and 9 of the cylinder share this byte with the sector. Cylinder 600 (258h) with
    // sector 5 gives 80h | 05h = 85h here and 58h in the next byte.
    e[2] = std::uint8_t(sector | ((cylinder >> 2) & 0xC0));
    e[3] = std::uint8_t(cylinder);
    e[4] = type;
    e[5] = 3;
    e[6] = 0x51;
    e[7] = 0x30;
    return e;
}

// How the master boot record is entered: by the BIOS at 0000:7C00, or by a
// diskette that sets a video mode first and jumps to segment:offset.
struct Launch {
    std::uint8_t mode;
    // 07C0:0000 and 0000:7C00 name the same address, 7C00h, but leave different segment and offset
    // values for the boot code to cope with.
    std::uint16_t segment, offset;
};

struct BootCase {
    std::string name;
    std::optional<std::array<Entry, 4>> table;  // none: the image's own
    // Each pair is a linear sector number and the contents to put there.
    std::vector<std::pair<std::uint32_t, Sector>> sectors;
    std::optional<Launch> launch;
    bool mono = false;
    std::string shown;           // text the screen shows
    bool whole_screen = false;   // from the top, the rest of the screen blank
};

struct Card {
    Sector mbr;
    std::vector<std::pair<std::uint32_t, Sector>> sectors;
};

Card card_for(const BootCase& c) {
    const SectorImage& image = master_boot_image();
    Card card{{image.begin(), image.end()}, c.sectors};
    // Without a table of its own, a case keeps the image's fourth entry, active and starting at
    // linear sector 17; that is why such cases place their boot sector there.
    if (c.table)
        for (std::size_t i = 0; i < 4; ++i) std::ranges::copy((*c.table)[i], card.mbr.begin() + std::ptrdiff_t(disk::partition_table_at + disk::partition_entry_bytes * i));
    return card;
}

// Byte 2 takes the mode and bytes 3 to 6 a far address, offset first and low bytes first:
// 07C0:0000 is stored as 00 00 C0 07. These places must match the layout of the launch program.
Sector launcher(const Launch& l) {
    Sector s = test_sector("launch");
    s[2] = l.mode;
    s[3] = std::uint8_t(l.offset);
    s[4] = std::uint8_t(l.offset >> 8);
    s[5] = std::uint8_t(l.segment);
    s[6] = std::uint8_t(l.segment >> 8);
    return s;
}

// 25 rows of text memory, trailing blanks cut, joined by line ends.
std::string screen_text(std::span<const std::uint8_t> cells) {
    std::string text;
    // The size test drops rows that a short dump does not fully hold, so an empty or half-written
    // file is never read past its end.
    for (std::size_t row = 0; row < 25 && (row + 1) * 160 <= cells.size(); ++row) {
        std::string line;
        for (std::size_t col = 0; col < 80; ++col) {
            // A cell is a character byte followed by an attribute byte, so a row takes 160 bytes;
            // the attribute is skipped.
            const std::uint8_t ch = cells[row * 160 + col * 2];
            line += ch == 0 ? ' ' : char(ch);
        }
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + '\n';
    }
    return text;
}

// A whole-screen case is padded with line ends to 25 rows and must then be equal: the five-line
// placeholder gains 20 empty rows, and any leftover text fails it. Other cases need their text
// only somewhere on the screen.
bool matches(const BootCase& c, const std::string& screen) {
    if (!c.whole_screen) return screen.find(c.shown) != std::string::npos;
    std::string whole = c.shown;
    while (std::count(whole.begin(), whole.end(), '\n') < 25) whole += '\n';
    return screen == whole;
}

// --- our PC ----------------------------------------------------------------------

class StopFrontend final : public Frontend {
public:
    std::string halt_reason;
    void key_wanted(Machine& m, bool blocking) override {
        // No key will ever come, so a blocking wait would hang the test; a mere poll is let
        // through.
        if (blocking) m.power_off();
    }
    void busy(Machine& m) override {
        if (++busy_ > 100) m.power_off();  // runs on without end
    }
    void halted(Machine& m, const std::string& why) override {
        // The reason is kept for the tests; it stays empty when the machine is stopped by one of
        // the other two callbacks.
        halt_reason = why;
        m.power_off();
    }

private:
    int busy_ = 0;
};

struct PcRun {
    std::string screen;
    std::string halt_reason;
    unsigned card_reads = 0;
};

// `failing_reads`: that many reads of the card fail from the first read the
// master boot program makes.
PcRun run_on_pc(const BootCase& c, unsigned failing_reads = 0) {
    MachineConfig config;
    config.floppy_drives = 1;
    config.mono = c.mono;
    // Declared before pc, so it is destroyed after it and the pointer handed over stays good for
    // the machine's whole life.
    StopFrontend frontend;
    Pc pc(config, std::make_unique<SimulatedClock>());
    pc.machine().set_frontend(&frontend);
    const Card card = card_for(c);
    // Shared ownership lets the function ask the disk for its read count after the run.
    auto disk = std::make_shared<disk::MemoryImage>(card_geometry);
    EXPECT_EQ(disk->write(0, card.mbr), disk::DiskStatus::ok);
    for (const auto& [at, sector] : card.sectors) EXPECT_EQ(disk->write(at, sector), disk::DiskStatus::ok);
    pc.add_fixed_disk(disk);
    if (c.launch) {
        auto diskette = std::make_shared<disk::MemoryImage>(disk::Geometry{80, 2, 18});
        EXPECT_EQ(diskette->write(0, launcher(*c.launch)), disk::DiskStatus::ok);
        pc.insert_diskette(0, diskette);
    }
    // The BIOS's read of the master boot record (and the launcher's) come first.
    const unsigned first_own_read = c.launch ? 3 : 2;
    // Without a launcher, five failing reads are numbers 2 to 6 and read 7 works. The count
    // returned below leaves out read 1, giving 6.
    if (failing_reads) disk->faults().fail_read(first_own_read, disk::DiskStatus::sector_not_found, failing_reads);
    pc.run();
    // Mono text memory starts at B0000h, colour at B8000h; 80 x 25 cells of two bytes make the
    // 4000 bytes read.
    const std::uint32_t text = c.mono ? 0xB0000 : 0xB8000;
    return {screen_text(pc.machine().memory().span(text, 4000)), frontend.halt_reason,
            disk->faults().reads() - (first_own_read - 1)};
}

// --- QEMU ------------------------------------------------------------------------

fs::path scratch_dir(const std::string& name) {
    fs::path dir = fs::path(::testing::TempDir()) / ("slotdisk_boot_" + name);
    // Clearing the folder keeps a screen dump of an earlier run from being taken for this one's.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write_image(const fs::path& path, std::uint64_t size, const std::vector<std::pair<std::uint32_t, Sector>>& sectors) {
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // Growing the file fills it with zeros, so sectors that no case writes read as blank.
    fs::resize_file(path, size);
    // Opening for both input and output keeps the size just set, where output alone would truncate
    // the file. This mode needs an existing file, hence the creation above.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [at, sector] : sectors) {
        // Widened before multiplying, so the byte offset is not limited to 32 bits.
        out.seekp(std::streamoff(at) * 512);
        out.write(reinterpret_cast<const char*>(sector.data()), std::streamsize(sector.size()));
    }
}

// Boots QEMU and reads its text screen until the case's text shows (or ten
// seconds have passed); returns the last screen read.
std::string run_on_qemu(const BootCase& c, const std::string& tag) {
    const fs::path dir = scratch_dir(tag);
    const Card card = card_for(c);
    std::vector<std::pair<std::uint32_t, Sector>> sectors = card.sectors;
    sectors.emplace_back(0, card.mbr);
    write_image(dir / "card.img", std::uint64_t(card_geometry.total_sectors()) * 512, sectors);
    std::string drives = "-drive file=" + (dir / "card.img").string() +
                         ",format=raw,if=none,id=d0 "
                         "-device ide-hd,drive=d0,cyls=615,heads=4,secs=17,bios-chs-trans=none";
    if (c.launch) {
        // 1474560 bytes are 80 x 2 x 18 sectors of 512, the same diskette format as on our PC.
        write_image(dir / "launch.img", 1474560, {{0, launcher(*c.launch)}});
        drives += " -drive file=" + (dir / "launch.img").string() + ",format=raw,if=floppy -boot a";
    } else {
        drives += " -boot c";
    }
    const std::string command =
        "qemu-system-i386 -display none -no-reboot " + drives + " -monitor stdio >/dev/null 2>&1";
    // Opened for writing, the pipe is QEMU's standard input, where its monitor takes commands.
    FILE* monitor = popen(command.c_str(), "w");
    EXPECT_NE(monitor, nullptr);
    if (!monitor) return {};
    const fs::path dump = dir / "screen.bin";
    // A launcher that sets mode 7 moves the text to mono memory, so the dump address has to follow
    // it.
    const bool mono = c.mono || (c.launch && c.launch->mode == 7);
    std::string screen;
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::fprintf(monitor, "pmemsave %s 4000 \"%s\"\n", mono ? "0xb0000" : "0xb8000", dump.c_str());
        // The pipe is buffered; without the flush the command would wait here and no dump would be
        // made.
        std::fflush(monitor);
        // QEMU writes the dump in its own time. If it is missing or short after this pause, the
        // text does not match a whole screen and the next try reads it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(dump, std::ios::binary);
        const std::vector<std::uint8_t> cells{std::istreambuf_iterator<char>(in), {}};
        screen = screen_text(cells);
        if (matches(c, screen)) break;
    }
    // pclose waits for the process to end, so QEMU must be told to quit first.
    std::fprintf(monitor, "quit\n");
    std::fflush(monitor);
    pclose(monitor);
    return screen;
}

// --- the cases ---------------------------------------------------------------------

const std::string insert_diskette =
    "\n\nPlease insert a bootable diskette into drive A:\nand press CTRL-ALT-DEL to boot the floppy system...\n";

// The CR, LF, LF that opens the image's diskette message shows as one empty row after the reason,
// hence the two line ends in the joined text.
std::string boot_error(const std::string& why) { return "Hard disk boot error -- " + why + insert_diskette; }

std::string placeholder_screen() {
    const std::string stars = " " + std::string(75, '*');
    return stars + "\n" + " * The Slotdisk in your system has not been installed.  Please place a DOS *\n" +
           " * diskette into drive A:, type <ctrl>-<alt>-<del> to boot the DOS system, *\n" +
           " * and follow the instructions in your Slotdisk installation guide.        *\n" + stars + "\n";
}

Sector unsigned_sector() {
    Sector s = test_sector("show_regs");
    // Only the last two bytes change, so the missing signature is the one reason not to start an
    // otherwise working sector.
    s[510] = s[511] = 0;
    return s;
}

Sector placeholder_sector() {
    const SectorImage& image = placeholder_boot_image();
    return {image.begin(), image.end()};
}

// The retry test takes the first case by its index, so keep it first. In the expected texts DH is
// the head, and SI points at the chosen entry: 1BEh + 10h = 1CEh for the second, 1EEh for the
// fourth. The bad-table cases still place a working sector at 17, so a wrong boot would show.
// Cylinder 1000 lies beyond the card's 615, so its read must fail.
std::vector<BootCase> cases() {
    const Entry none{};
    return {
        {"image's own table, entered at 0000:7C00", {}, {{17, test_sector("show_regs")}}, {}, false,
         "Partition booted DL=80 DH=01 DS:SI=07E0:01EE entry 80 type 01"},
        // The second entry, on a cylinder above 255, entered as 07C0:0000.
        {"entry 2 entered at 07C0:0000",
         std::array{entry(0, 0, 1, 1, 1), entry(0x80, 600, 2, 5, 6), none, none},
         {{lba(600, 2, 5), test_sector("show_regs")}}, Launch{0xFF, 0x07C0, 0x0000}, false,
         "Partition booted DL=80 DH=02 DS:SI=07E0:01CE entry 80 type 06"},
        {"two active entries", std::array{entry(0x80, 0, 1, 1, 1), none, entry(0x80, 1, 0, 1, 1), none},
         {{17, test_sector("show_regs")}}, {}, false, boot_error("invalid partition table")},
        {"boot indicator 81h", std::array{none, entry(0x81, 0, 1, 1, 1), none, none},
         {{17, test_sector("show_regs")}}, {}, false, boot_error("invalid partition table")},
        {"no active entry", std::array{entry(0, 0, 1, 1, 1), none, none, none},
         {{17, test_sector("show_regs")}}, {}, false, boot_error("invalid partition table")},
        {"partition beyond the end of the disk", std::array{none, none, none, entry(0x80, 1000, 1, 1, 1)}, {},
         {}, false, boot_error("operating system boot block read failure")},
        {"partition sector without its signature", {}, {{17, unsigned_sector()}}, Launch{0xFF, 0x07C0, 0x0000},
         false, boot_error("invalid operating system boot block")},
        {"placeholder in colour", {}, {{17, placeholder_sector()}}, {}, false, placeholder_screen(), true},
        {"placeholder in colour over a line of text", {}, {{17, placeholder_sector()}}, Launch{0xFF, 0x0000, 0x7C00},
         false, placeholder_screen(), true},
        {"placeholder in mono", {}, {{17, placeholder_sector()}}, Launch{7, 0x0000, 0x7C00}, true,
         placeholder_screen(), true},
    };
}

TEST(BootRecordsOnOurPc, EveryCase) {
    for (const BootCase& c : cases()) {
        const PcRun run = run_on_pc(c);
        EXPECT_TRUE(matches(c, run.screen)) << c.name << ":\n" << run.screen;
        // Booted, refused and placeholder cases alike must end in an endless loop; a stop for any
        // other reason fails here even if the screen is right.
        EXPECT_EQ(run.halt_reason, "the program waits in a loop for ever") << c.name;
    }
}

TEST(BootRecordsOnQemu, EveryCase) {
    // Numbers name the scratch folders, as the case names hold spaces and punctuation and the
    // paths go into a shell command unquoted.
    int n = 0;
    for (const BootCase& c : cases()) {
        const std::string screen = run_on_qemu(c, "case" + std::to_string(n++));
        EXPECT_TRUE(matches(c, screen)) << c.name << ":\n" << screen;
    }
}

// Six reads, a reset after each failure: a sixth read that works still boots.
TEST(BootRecordsOnOurPc, SixReadsOfThePartitionSector) {
    const BootCase c = cases()[0];
    // Five failures leave the sixth read to succeed, so the partition's own text must appear.
    const PcRun five = run_on_pc(c, 5);
    EXPECT_TRUE(matches(c, five.screen)) << five.screen;
    EXPECT_EQ(five.card_reads, 6u);
    const PcRun six = run_on_pc(c, 6);
    EXPECT_NE(six.screen.find(boot_error("operating system boot block read failure")), std::string::npos)
        << six.screen;
    // Still six, not seven: the boot program gives up after the sixth failure.
    EXPECT_EQ(six.card_reads, 6u);
}

}  // namespace
}  // namespace slotdisk::install
