// The menu shell on a PC of its own: what the screen and the adapter show
// that a script cannot see (video mode, cursor shape), and damaged menu data.
#include "menu_machine.hpp"

#include "slotdisk/kit/kit.hpp"
#include "slotdisk/sdm/menu_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace slotdisk::sdm {
namespace {

using test::MenuMachine;

// The display test leaves a text mode of the adapter, and the cursor the
// Exit to DOS question shows has the adapter's scan lines.
TEST(MenuShell, DisplayTestAndCursorLines) {
    for (const bool mono : {false, true}) {
        MenuMachine machine(kit::delivered_menu_data(), mono);
        machine.press("F7");
        machine.type("n");
        std::vector<CursorShape> shapes;
        std::vector<int> modes;
        machine.on_key_wanted = [&] {
            shapes.push_back(machine.pc.video().cursor_shape());
            modes.push_back(machine.pc.video().mode());
        };
        EXPECT_EQ(machine.run(), -1);
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_EQ(modes[0], mono ? 7 : 3);
        // The menu hides the cursor; the question shows it.
        EXPECT_EQ(shapes[0].start & 0x20, 0x20) << mono;
        EXPECT_EQ(shapes[1].start, mono ? 12 : 7) << mono;
        EXPECT_EQ(shapes[1].end, mono ? 13 : 7) << mono;
        EXPECT_NE(machine.screen().find("Selection Number:"), std::string::npos);
        // No trace of the display test's box in text memory.
        EXPECT_EQ(machine.pc.machine().memory().read8(mono ? 0xB0000 : 0xB8000), ' ');
    }
}

// Exit to DOS ends the program with 0, the cursor back for DOS's prompt.
TEST(MenuShell, ExitEndsWithZeroAndTheCursorShown) {
    MenuMachine machine(kit::delivered_menu_data());
    machine.press("F7");
    machine.type("Y");
    EXPECT_EQ(machine.run(), 0);
    EXPECT_EQ(machine.pc.video().cursor_shape().start, 7);
    EXPECT_EQ(machine.screen(), std::string(25, '\n'));
}

// Menu data of every length, none at all included: the menu comes up with
// what the records hold, and a selection of zero bytes runs. 12673 bytes
// end just before selection 16's prompt flag.
TEST(MenuShell, ShortOrMissingMenuData) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{800}, std::size_t{12673}}) {
        std::vector<std::uint8_t> data = kit::delivered_menu_data();
        data.resize(length);
        MenuMachine machine(data);
        std::vector<std::string> screens;
        machine.on_key_wanted = [&] { screens.push_back(machine.screen()); };
        machine.type("16\r");
        machine.press("ESC");
        EXPECT_EQ(machine.run(), -1) << length;
        ASSERT_EQ(screens.size(), 5u) << length;
        EXPECT_NE(screens[0].find("Selection Number:"), std::string::npos) << length;
        // Selection 16 asks for its diskette: a prompt flag past the end
        // reads as 00h (and a whole record past it as 63 zero bytes a line).
        EXPECT_NE(screens[3].find("Diskette into Drive A."), std::string::npos) << length;
        EXPECT_NE(screens[4].find("Selection Number:"), std::string::npos) << length;
    }
}

// Faults without a message that come back before any key (here two reads
// of SDM3.DAT that fail with 04h) end in the drive message; after its key
// the menu starts afresh from SDM3.DAT. It does not retry the last batch
// file step: selection 2's batch (its flag set to "Y"), written earlier, is
// neither written again nor followed by its diskette prompt.
TEST(MenuShell, RepeatedQuietFaultsStartAgainFromTheMenuFile) {
    std::vector<std::uint8_t> data = kit::delivered_menu_data();
    data[2 * record_bytes + prompt_flag_field.at] = 'Y';
    MenuMachine machine(data);
    machine.type("2\r");
    machine.press("ESC");
    machine.press("F7");
    machine.type("n");
    machine.type("x");
    std::vector<std::string> screens;
    machine.on_key_wanted = [&] {
        screens.push_back(machine.screen());
        // "n" is about to be taken: the next two reads of the diskette fail.
        if (screens.size() == 5) {
            auto& faults = machine.diskette->faults();
            faults.fail_read(faults.reads() + 1, disk::DiskStatus::sector_not_found, 2);
            // What the drive keeps in its buffers is read again.
            machine.pc.insert_diskette(0, machine.diskette);
        }
    };
    EXPECT_EQ(machine.run(), -1);
    ASSERT_EQ(screens.size(), 7u);
    EXPECT_NE(screens[2].find("Diskette into Drive A."), std::string::npos);
    EXPECT_NE(screens[4].find("Exit to DOS"), std::string::npos);
    EXPECT_NE(screens[5].find("Ready the work disk drive and push ENTER to continue"), std::string::npos) << screens[5];
    EXPECT_NE(screens[6].find("Selection Number:"), std::string::npos) << screens[6];
    EXPECT_EQ(screens[6].find("Diskette into Drive A."), std::string::npos);
    auto volume = fat::FatVolume::mount(*machine.diskette, [] { return fat::FileTime{}; });
    ASSERT_TRUE(volume);
    const auto batch = volume->read_file("\\SDM1.BAT");
    ASSERT_TRUE(batch);
    EXPECT_EQ(std::string(batch->begin(), batch->end()), "ECHO OFF\r\nC:\r\nCHDIR\\SUB2\r\nC:\r\nCD\\\r\nSDM\x1A");
}

fat::FatVolume mount(disk::MemoryImage& image) {
    auto volume = fat::FatVolume::mount(image, [] { return fat::FileTime{}; });
    EXPECT_TRUE(volume);
    return std::move(volume).value();
}

// A disk without SDM3.DAT gets it, empty, however often a fault stopped
// the first tries: once the fault is mended, a key brings the main menu.
// Only a run that has had the file open and then misses it (another
// diskette in the drive) makes nothing and asks for the proper diskette.
TEST(MenuShell, TheMenuFileIsMadeUnlessAnotherDisketteIsIn) {
    // What happens to the PC as the program asks for key n (from 1).
    using Events = std::function<void(MenuMachine&, std::size_t n)>;
    // The fault is mended while its message waits; DOS then reads the
    // diskette afresh.
    const auto mended = [](std::function<void(MenuMachine&)> mend) -> Events {
        return [mend](MenuMachine& m, std::size_t n) {
            if (n != 1) return;
            mend(m);
            m.pc.insert_diskette(0, m.diskette);
        };
    };
    struct Case {
        std::string_view name;
        bool menu_file;
        std::function<void(MenuMachine&)> fault;
        Events events;
        std::vector<std::string_view> keys;
        std::vector<std::string_view> screens;
    };
    const auto other = std::make_shared<disk::MemoryImage>(disk::diskette_format_for_kilobytes(1440)->geometry);
    (void)fat::make_file_system(*other, {});
    const Case cases[] = {
        {"not ready", false,
         [](MenuMachine& m) { m.diskette->faults().fail_read(1, disk::DiskStatus::not_ready, disk::FaultPlan::always); },
         mended([](MenuMachine& m) { m.diskette->faults().clear(); }),
         {"x"},
         {"Ready the work disk drive", "Selection Number:"}},
        {"write-protected", false, [](MenuMachine& m) { m.pc.set_diskette_protected(0, true); },
         mended([](MenuMachine& m) { m.pc.set_diskette_protected(0, false); }),
         {"x"},
         {"Write protected work disk", "Selection Number:"}},
        {"directory full", false,
         [](MenuMachine& m) {
             auto volume = mount(*m.diskette);
             for (int i = 0; volume.write_file("\\F" + std::to_string(i), {}); ++i) {
             }
         },
         mended([](MenuMachine& m) { (void)mount(*m.diskette).remove("\\F0"); }),
         {"x"},
         {"Disk is full", "Selection Number:"}},
        // Opened from the work disk; two quiet faults as the Exit to DOS
        // dialogue returns close it, and the other diskette goes in while
        // their message waits.
        {"another diskette", true, [](MenuMachine&) {},
         [&other](MenuMachine& m, std::size_t n) {
             if (n == 1) {
                 auto& faults = m.diskette->faults();
                 faults.fail_read(faults.reads() + 1, disk::DiskStatus::sector_not_found, 2);
                 m.pc.insert_diskette(0, m.diskette);
             }
             if (n == 3) m.pc.insert_diskette(0, other);
         },
         {"F7", "n", "x", "x", "x"},
         {"Selection Number:", "Exit to DOS", "Ready the work disk drive", "File not found - load the proper diskette",
          "File not found - load the proper diskette", "File not found - load the proper diskette"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<MenuMachine> machine =
            c.menu_file ? std::make_unique<MenuMachine>(kit::delivered_menu_data())
                        : std::make_unique<MenuMachine>(test::NoMenuFile{});
        c.fault(*machine);
        std::vector<std::string> screens;
        machine->on_key_wanted = [&] {
            screens.push_back(machine->screen());
            c.events(*machine, screens.size());
        };
        for (std::string_view key : c.keys) machine->press(key);
        EXPECT_EQ(machine->run(), -1) << c.name;
        EXPECT_EQ(screens.size(), c.screens.size()) << c.name;
        for (std::size_t i = 0; i < std::min(screens.size(), c.screens.size()); ++i)
            EXPECT_NE(screens[i].find(c.screens[i]), std::string::npos) << c.name << " " << i << "\n" << screens[i];
        const auto made = mount(c.menu_file ? *other : *machine->diskette).read_file("\\SDM3.DAT");
        if (c.menu_file) {
            EXPECT_FALSE(made) << c.name;
        } else {
            EXPECT_TRUE(made && made->empty()) << c.name;
        }
    }
}

// A screen that blanks over the error trap's message counts as a key: the
// quiet fault that follows the wake is the first since the user answered,
// and goes straight on to the menu file without a message. Here a read that
// reads as write-protected closes SDM3.DAT; its reopening fails quietly
// twice (the drive message), the screen blanks, and the first reopening
// after the wake fails once more before one succeeds.
TEST(MenuShell, AQuietFaultAfterBlankingIsTheFirst) {
    MenuMachine machine(kit::delivered_menu_data());
    machine.press("F7");
    machine.type("n");
    machine.press("ENTER");
    machine.press("SPACE");
    auto& faults = machine.diskette->faults();
    const auto fail_next_reads = [&](disk::DiskStatus status, unsigned times) {
        faults.fail_read(faults.reads() + 1, status, times);
    };
    std::vector<std::string> screens;
    machine.on_key_wanted = [&] {
        screens.push_back(machine.screen());
        switch (screens.size()) {
        case 1:
            fail_next_reads(disk::DiskStatus::write_protected, 1);
            // What DOS keeps of the diskette is read again.
            machine.pc.insert_diskette(0, machine.diskette);
            break;
        case 3: fail_next_reads(disk::DiskStatus::sector_not_found, 2); break;
        case 4:
            fail_next_reads(disk::DiskStatus::sector_not_found, 1);
            dynamic_cast<SimulatedClock&>(machine.pc.machine().clock()).advance(std::chrono::minutes(6));
            machine.no_key_this_time = true;
            break;
        }
    };
    EXPECT_EQ(machine.run(), -1);
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_NE(screens[1].find("Exit to DOS"), std::string::npos) << screens[1];
    EXPECT_NE(screens[2].find("Write protected work disk"), std::string::npos) << screens[2];
    EXPECT_NE(screens[3].find("Ready the work disk drive"), std::string::npos) << screens[3];
    EXPECT_EQ(screens[4], std::string(25, '\n'));
    EXPECT_NE(screens[5].find("Selection Number:"), std::string::npos) << screens[5];
    EXPECT_EQ(screens[5].find("Ready the work disk drive"), std::string::npos) << screens[5];
}

// A work disk that takes no write at all (a read-only image): a selection
// and Exit to DOS cannot write their batch. Each says so once, and the key
// that answers (ENTER, ESC or F7 alike) brings the main menu back, rather
// than a retry that meets the same refusal for ever.
TEST(MenuShell, ADiskThatTakesNoWriteGivesOneMessageAndTheMenu) {
    MenuMachine machine(kit::delivered_menu_data());
    machine.diskette->faults().fail_write(1, disk::DiskStatus::write_fault, disk::FaultPlan::always);
    machine.type("1\r");
    machine.press("ENTER");
    machine.type("1\r");
    machine.press("ESC");
    machine.press("F7");
    machine.type("y");
    machine.press("F7");
    std::vector<std::string> screens;
    machine.on_key_wanted = [&] { screens.push_back(machine.screen()); };
    EXPECT_EQ(machine.run(), -1);
    ASSERT_EQ(screens.size(), 10u);
    EXPECT_NE(screens[7].find("Exit to DOS"), std::string::npos) << screens[7];
    for (const std::size_t message : {2, 5, 8}) {
        EXPECT_NE(screens[message].find("Ready the work disk drive and push ENTER to continue"), std::string::npos)
            << message << "\n" << screens[message];
        const std::string& after = screens[message + 1];
        EXPECT_NE(after.find("Selection Number:"), std::string::npos) << message << "\n" << after;
        EXPECT_EQ(after.find("Ready the work disk drive"), std::string::npos) << message << "\n" << after;
    }
}

// DOS 2 has no Fail: the menu answers Ignore, DOS goes on as if the
// transfer had worked, and the menu goes by the code its handler kept. A
// header that could not be read (the drive not ready as the Exit to DOS
// dialogue returns) is not a header of zero bytes, and a batch whose bytes
// never reached the disk is not run (the old SDM1.BAT would be): the drive
// message, and after the key the menu as the file holds it.
TEST(MenuShell, BelowDos3AnIgnoredFaultStillReachesTheTrap) {
    struct Case {
        std::string_view name;
        std::function<void(disk::FaultPlan&)> fault;
        std::function<void(MenuMachine&)> keys;
    };
    const Case cases[] = {
        {"header read", [](disk::FaultPlan& f) { f.fail_read(f.reads() + 1, disk::DiskStatus::not_ready, 1); },
         [](MenuMachine& m) {
             m.press("F7");
             m.type("nx");
         }},
        {"batch write", [](disk::FaultPlan& f) { f.fail_write(f.writes() + 1, disk::DiskStatus::write_fault, 1); },
         [](MenuMachine& m) { m.type("4\rx"); }},
    };
    const std::string old_batch = "ECHO ON\x1A";
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data = kit::delivered_menu_data();
        data[notice_flag_at] = 1;
        std::copy_n("Four", 4, data.begin() + 4 * record_bytes);
        MenuMachine machine(data);
        (void)mount(*machine.diskette)
            .write_file("\\SDM1.BAT", std::vector<std::uint8_t>(old_batch.begin(), old_batch.end()));
        machine.dos_version = {2, 10};
        std::vector<std::string> screens;
        machine.on_key_wanted = [&] {
            screens.push_back(machine.screen());
            if (screens.size() != 1) return;
            c.fault(machine.diskette->faults());
            // What DOS keeps of the diskette is read again.
            machine.pc.insert_diskette(0, machine.diskette);
        };
        c.keys(machine);
        EXPECT_EQ(machine.run(), -1) << c.name;
        ASSERT_EQ(screens.size(), 4u) << c.name;
        EXPECT_NE(screens[2].find("Ready the work disk drive and push ENTER to continue"), std::string::npos)
            << c.name << "\n" << screens[2];
        EXPECT_NE(screens[3].find(" 4  Four"), std::string::npos) << c.name << "\n" << screens[3];
        EXPECT_EQ(screens[3].find("Welcome"), std::string::npos) << c.name << "\n" << screens[3];
    }
}

// The clock's seconds are rounded from the hundredths: 49 keep the second,
// 50 count as the next one, across a minute, an hour and midnight too.
TEST(MenuShell, ClockRoundsTheHundredths) {
    struct Case {
        DateTime at;
        std::string_view shown;
    };
    const Case cases[] = {
        {{2031, 4, 7, 13, 5, 7, 49}, " 1:05:07 PM "},
        {{2031, 4, 7, 13, 5, 7, 50}, " 1:05:08 PM "},
        {{2031, 4, 7, 13, 5, 59, 49}, " 1:05:59 PM "},
        {{2031, 4, 7, 12, 59, 59, 50}, " 1:00:00 PM "},
        {{2031, 4, 7, 23, 59, 59, 50}, " 12:00:00 AM "},
    };
    for (const Case& c : cases) {
        MenuMachine machine(kit::delivered_menu_data());
        dynamic_cast<SimulatedClock&>(machine.pc.machine().clock()).set(c.at);
        // F2 does nothing on the main menu: the wait draws its clock and
        // asks again.
        machine.press("F2");
        std::vector<std::string> screens;
        machine.on_key_wanted = [&] { screens.push_back(machine.pc.video().row_text(0)); };
        EXPECT_EQ(machine.run(), -1);
        ASSERT_EQ(screens.size(), 2u);
        EXPECT_EQ(screens[1].substr(65, c.shown.size()), c.shown) << screens[1];
    }
}

}  // namespace
}  // namespace slotdisk::sdm
