// RETOOL on each DOS 3 flavour's own FORMAT.COM, then the copy it made
// formats the card: the card is too large for FORMAT's signed comparisons,
// so only a copy with both of them rewritten gets through.
#include "slotdisk/retool/retool.hpp"

#include "slotdisk/bios/pc.hpp"
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/dos/program_file.hpp"
#include "slotdisk/dosutil/dos_boot.hpp"
#include "slotdisk/dosutil/images.hpp"
#include "slotdisk/dosutil/program_files.hpp"
#include "slotdisk/dosutil/utilities.hpp"
#include "slotdisk/fat/volume.hpp"

#include <gtest/gtest.h>

namespace slotdisk::retool {
namespace {

// Ends the run where a program would wait for a key nobody types.
class NoKeys : public Frontend {
public:
    // A blocking wait means the program wants input that the test did not supply; run() then
    // reports the power-off as -1 instead of hanging.
    void key_wanted(Machine& m, bool blocking) override {
        if (blocking) m.power_off();
    }
    void halted(Machine& m, const std::string&) override { m.power_off(); }
};

// Each flavour gets its own diskette in A and a card as the fixed disk. The fixture holds both
// images, so a test can read what DOS wrote without going through DOS.
class RetoolOnFlavour : public ::testing::TestWithParam<std::string_view> {
protected:
    RetoolOnFlavour() : flavour(*dosutil::find_flavour(GetParam())) {
        MachineConfig config;
        config.floppy_drives = 1;
        pc = std::make_unique<Pc>(config, std::make_unique<SimulatedClock>());
        pc->machine().set_frontend(&frontend);
        a = std::make_shared<disk::MemoryImage>(disk::diskette_format_for_kilobytes(flavour.diskette_kb)->geometry);
        dosutil::build_dos_diskette(*a, flavour);
        // 615 x 4 x 17 = 41820 sectors, more than 32767, the largest signed 16-bit number.
        card = std::make_shared<disk::MemoryImage>(disk::Geometry{615, 4, 17});
        dosutil::prepare_fixed_disk(*card, nullptr);
        pc->insert_diskette(0, a);
        pc->add_fixed_disk(card);
    }

    // One command line through COMMAND /C from A, as the booted DOS runs it.
    int run(std::string_view line) {
        // Powers on for each run, while the images keep what earlier runs wrote. The result is the
        // program's code, -1 after a power-off or -2 when COMMAND.COM did not start.
        pc->machine().power_on();
        const auto dos = dosutil::make_dos(*pc, {.flavour = &flavour, .programs = {register_retool}});
        try {
            const auto code = dos->start_file("A:\\COMMAND.COM", "/C " + std::string(line));
            return code ? *code : -2;
        } catch (const MachinePowerOff&) {
            return -1;
        }
    }

    std::vector<std::uint8_t> read_a(std::string_view path) {
        auto volume = fat::FatVolume::mount(*a);
        // EXPECT and not ASSERT, which can return only from a void function.
        EXPECT_TRUE(volume.ok());
        if (!volume) return {};
        auto bytes = volume->read_file(path);
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    }

    const dosutil::Flavour& flavour;
    // Declared before pc and so destroyed after it, since the machine holds its address.
    NoKeys frontend;
    std::unique_ptr<Pc> pc;
    std::shared_ptr<disk::MemoryImage> a, card;
};

TEST_P(RetoolOnFlavour, ItsCopyFormatsTheCard) {
    // Without signed comparisons in the original the later check would prove nothing.
    ASSERT_TRUE(dosutil::has_signed_comparisons(read_a("\\FORMAT.COM")));
    {
        // This mount ends with the block, before DOS writes to the same diskette.
        auto volume = fat::FatVolume::mount(*a);
        ASSERT_TRUE(volume.ok());
        // Answers for FORMAT, fed in by <temp below; no key will be typed.
        const std::uint8_t yes[] = {'y', '\r'};
        ASSERT_TRUE(volume->write_file("\\TEMP", yes).ok());
        ASSERT_TRUE(volume->write_file("\\RETOOL.COM", dos::make_program_file("RETOOL")).ok());
    }
    EXPECT_EQ(run("retool"), 0);
    EXPECT_NE(pc->video().screen_text().find("The file SFORMAT.COM has been created on Slotdisk."), std::string::npos)
        << pc->video().screen_text();
    const auto copy = read_a("\\SFORMAT.COM");
    // read_a also returns nothing for a missing file, which must not pass for a patched one.
    ASSERT_FALSE(copy.empty());
    EXPECT_FALSE(dosutil::has_signed_comparisons(copy));

    EXPECT_EQ(run("sformat c: <temp"), dosutil::format_ok) << pc->video().screen_text();
    const auto plan = dosutil::fixed_disk_plan(card->geometry());
    disk::Partition part(*card, plan.first_sector, plan.sector_count);
    auto volume = fat::FatVolume::mount(part);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume->info().type, fat::FatType::fat16);
}

INSTANTIATE_TEST_SUITE_P(Dos3, RetoolOnFlavour, ::testing::Values("ms-3.20", "pc-3.30", "compaq-3.31"),
                         [](const auto& info) {
                             // googletest takes only letters, digits and underscores in these
                             // names: ms-3.20 becomes ms_3_20.
                             std::string name(info.param);
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace slotdisk::retool
