/*
 * Pins down the text form of machine.ini from both sides. Literal text goes through
 * parse_machine_ini into a MachineConfig, format_machine_ini writes it out again, and whole
 * strings are compared, so section order, spacing and message wording are all fixed here. Bad
 * input must end in a ConfigError that starts with the name given to the parser. load_machine_ini
 * is tried on a real folder in the temporary directory.
 */
#include "slotdisk/machine/config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace slotdisk {
namespace {

constexpr std::string_view example = R"([pc]
floppy_drives = 2        ; 1 to 4 (the equipment word)
video = colour           ; colour or mono
[a]
image = dos.img          ; empty: no diskette in the drive
write_protected = no
[disk0]                  ; fixed disks in BIOS order: disk0 is 80h, disk1 81h
image = card.img
cylinders = 615
heads = 4
sectors = 17
)";

TEST(MachineIni, ReadsTheDocumentedExample) {
    const MachineConfig c = parse_machine_ini(example, "machine.ini");
    EXPECT_EQ(c.floppy_drives, 2);
    EXPECT_FALSE(c.mono);
    EXPECT_EQ(c.diskettes[0].image, "dos.img");
    ASSERT_EQ(c.fixed_disks.size(), 1u);
    EXPECT_EQ(c.fixed_disks[0].image, "card.img");
    EXPECT_EQ(c.fixed_disks[0].cylinders, 615);
    // What we write reads back the same.
    const MachineConfig again = parse_machine_ini(format_machine_ini(c), "x");
    EXPECT_EQ(format_machine_ini(again), format_machine_ini(c));
}

// Every key the writer knows, each away from its default, so a key it
// dropped would show here and not only read back as the default.
TEST(MachineIni, WriterGivesEveryKey) {
    MachineConfig c;
    c.floppy_drives = 3;
    c.mono = true;
    c.diskettes[0] = {"dos.img", true};
    // The second member is an optional with three states. Unset here, it must give no
    // write_protected line under [c], whereas true gives yes under [a]. diskettes[1] keeps its
    // default, yet [b] is still written, with an empty image, as the second of three drives.
    c.diskettes[2] = {"c.img", std::nullopt};
    c.fixed_disks = {{"card.img", 306, 6, 26}, {"second.img", 615, 4, 17}};
    // Given out of order but expected sorted by name. sub/a=b.img holds an = itself: a reader that
    // split its line at the first one would get the key sub/a, and the comparison of the tabs
    // below would fail.
    c.write_protect_tabs = {{"dos.img", true}, {"blank.img", false}, {"sub/a=b.img", true}};
    // A folder given for one run (--folder) is never saved.
    c.folders = {{"programs", "progs", true}, {"folder", "/tmp/once", false}, {"docs", "/home/u/dos docs", true}};
    const std::string written = format_machine_ini(c);
    EXPECT_EQ(written,
              "[pc]\n"
              "floppy_drives = 3\n"
              "video = mono\n"
              "[a]\n"
              "image = dos.img\n"
              "write_protected = yes\n"
              "[b]\n"
              "image = \n"
              "[c]\n"
              "image = c.img\n"
              "[disk0]\n"
              "image = card.img\n"
              "cylinders = 306\n"
              "heads = 6\n"
              "sectors = 26\n"
              "[disk1]\n"
              "image = second.img\n"
              "cylinders = 615\n"
              "heads = 4\n"
              "sectors = 17\n"
              "[write_protected]\n"
              "blank.img = no\n"
              "dos.img = yes\n"
              "sub/a=b.img = yes\n"
              "[folders]\n"
              "programs = progs\n"
              "docs = /home/u/dos docs\n");
    const MachineConfig back = parse_machine_ini(written, "machine.ini");
    EXPECT_EQ(back.floppy_drives, 3);
    EXPECT_TRUE(back.mono);
    EXPECT_EQ(back.diskettes[0].write_protected, true);
    EXPECT_EQ(back.diskettes[2].write_protected, std::nullopt);
    EXPECT_EQ(back.write_protect_tabs, c.write_protect_tabs);
    EXPECT_EQ(back.diskettes[2].image, "c.img");
    ASSERT_EQ(back.fixed_disks.size(), 2u);
    EXPECT_EQ(back.fixed_disks[0].heads, 6);
    EXPECT_EQ(back.fixed_disks[0].sectors, 26);
    // Three folders went in and two come back, so docs moves from index 2 to 1. ASSERT leaves the
    // test on a wrong size, before the indexing below could run past the end.
    ASSERT_EQ(back.folders.size(), 2u);
    EXPECT_EQ(back.folders[1].name, "docs");
    EXPECT_EQ(back.folders[1].path, "/home/u/dos docs");
}

// A name the file could not give back is left out rather than written
// as another key.
TEST(MachineIni, TabsOfNamesTheFileCannotHoldAreLeftOut) {
    MachineConfig c;
    // Written as a key, a;b.img would be cut at the ; as a remark, [x].img would look like a
    // section, and the blank before pad.img would be lost.
    c.write_protect_tabs = {{"a;b.img", true}, {"[x].img", true}, {" pad.img", true}, {"ok.img", true}};
    const std::string written = format_machine_ini(c);
    EXPECT_TRUE(written.ends_with("[write_protected]\nok.img = yes\n")) << written;
}

TEST(MachineIni, ErrorsNameFileAndLine) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Line numbers count from 1 and include blank lines, as the [c] case shows with 3. A repeat is
    // reported where it appears the second time, but a disk without an image at its section line,
    // since no single later line is at fault. The two texts with a zero byte pass their lengths,
    // 17 and 16, because a std::string built from a plain literal would end at that byte.
    const Case cases[] = {
        {"[pc]\ncolour = yes\n", "m.ini:2: unknown key \"colour\" in [pc]"},
        {"[pc]\nfloppy_drives = 5\n", "m.ini:2: floppy_drives must be a number from 1 to 4, not \"5\""},
        {"[pc]\nvideo = green\n", "m.ini:2: video must be colour or mono, not \"green\""},
        {"[printer]\n", "m.ini:1: unknown section [printer]"},
        {"image = x\n", "m.ini:1: \"image\" comes before any section"},
        {"[a]\nwrite_protected = maybe\n", "m.ini:2: write_protected must be yes or no, not \"maybe\""},
        {"[write_protected]\ndos.img = maybe\n", "m.ini:2: dos.img must be yes or no, not \"maybe\""},
        {"[write_protected]\n= yes\n", "m.ini:2: an image name is missing before ="},
        {"[write_protected]\na.img = yes\na.img = no\n", "m.ini:3: a.img is given twice in [write_protected]"},
        {"[disk0]\nimage = c.img\nsectors = 64\n", "m.ini:3: sectors must be a number from 1 to 63, not \"64\""},
        {"[disk1]\nimage = c.img\n", "m.ini:1: [disk1] needs [disk0] before it"},
        {"[disk0]\ncylinders = 10\n", "m.ini:1: [disk0] names no image"},
        {"[pc]\n\n[c]\nimage = x\n", "m.ini:3: drive c is not fitted (floppy_drives = 2)"},
        {"[pc]\n[pc]\n", "m.ini:2: section [pc] appears twice"},
        {"[a]\nimage = x\nimage = y\n", "m.ini:3: image is given twice in [a]"},
        {"[pc\n", "m.ini:1: a section name ends with ]"},
        {"[pc]\njunk\n", "m.ini:2: expected key = value"},
        {"[folders]\n= progs\n", "m.ini:2: a folder's name is missing before ="},
        {"[folders]\nprogs =\n", "m.ini:2: progs names no folder"},
        {"[folders]\np = a\np = b\n", "m.ini:3: p is given twice in [folders]"},
        // One drive serves as A and B: a [b] image would be ignored.
        {"[pc]\nfloppy_drives = 1\n[a]\nimage = a.img\n[b]\nimage = b.img\n",
         "m.ini:5: with one diskette drive (floppy_drives = 1), A and B are the same drive: its diskette goes in [a]"},
        // Control bytes are shown escaped: they neither colour the terminal nor cut the message.
        {"[pc]\nvideo = \x1b[31mred\n", "m.ini:2: video must be colour or mono, not \"\\x1B[31mred\""},
        {std::string("[pc]\nvideo = a\0b\n", 17), "m.ini:2: video must be colour or mono, not \"a\\x00b\""},
        {std::string("[a]\nimage = a\0b\n", 16), "m.ini:2: image names a file with a control character: \"a\\x00b\""},
        {"[\x1b]2:x\x07]\n", "m.ini:1: unknown section [\\x1B]2:x\\x07]"},
    };
    for (const auto& c : cases) {
        try {
            parse_machine_ini(c.text, "m.ini");
            // Neither this nor EXPECT_EQ leaves the loop, so one wrong case does not hide the
            // later ones.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(MachineIni, AFolderNamedMachineIniIsAnError) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("ini-dir-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "machine.ini");
    try {
        load_machine_ini(folder);
        ADD_FAILURE() << "a folder loaded as machine.ini";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.what(), (folder / "machine.ini").string() + ": not a regular file");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace slotdisk
