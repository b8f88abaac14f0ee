// The controls on a PC whose machine folder holds a few files: which names
// insert, what each action says, and the messages kept.
#include "slotdisk/controls/controls.hpp"

#include "slotdisk/disk/disk_image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace slotdisk::controls {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// A machine folder with two images, a file of another size, a link, an image
// in a sub-folder, a hidden one being written, and an image beside it.
struct MachineFolder {
    // The folder name carries the process id and the test name, so tests running side by side
    // never share one. Anything left there by an earlier run is removed first, since a stale file
    // would change listings and free names.
    MachineFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::temp_directory_path() / ("slotdisk-controls-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root);
        path = root / "m";
        fs::create_directories(path / "sub");
        // The third argument false makes formatted images, 360 KB or 368640 bytes each. The sub
        // folder has to exist before sub/inner.img is written.
        for (const char* name : {"dos.img", "blank.img", "sub/inner.img", ".half.img"})
            disk::create_diskette_file(path / name, 360, false);
        disk::create_diskette_file(root / "x.img", 360, false);
        std::ofstream(path / "notes.img") << "not a diskette";
        // A relative link target resolves from the link's own folder, so link.img and dos.img are
        // one host file under two names.
        fs::create_symlink("dos.img", path / "link.img");
    }
    ~MachineFolder() { fs::remove_all(root); }
    MachineConfig config() const {
        MachineConfig c;
        c.floppy_drives = 2;
        c.folder = path;
        return c;
    }
    fs::path root, path;
};

struct ControlsTest : ::testing::Test {
    // Declaration order matters here: the folder is made before the Pc and Controls that use it,
    // and as members are destroyed in reverse, it is removed only after both are gone.
    MachineFolder machine;
    const fs::path& root = machine.root;
    const fs::path& folder = machine.path;
    Pc pc{machine.config(), std::make_unique<SimulatedClock>()};
    Controls controls{pc, folder};
};

TEST_F(ControlsTest, ListsTheFoldersDisketteImagesByName) {
    EXPECT_THAT(controls.images(), ElementsAre("blank.img", "dos.img", "link.img"));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_THAT(diskette_images(root / "nosuch"), ElementsAre());
}

TEST_F(ControlsTest, InsertsOnlyAListedName) {
    const struct {
        std::string_view name;
        bool inserted;
    } cases[] = {
        {"blank.img", true},   {"../x.img", false},  {"sub/inner.img", false}, {"..", false},
        {"nosuch.img", false}, {"notes.img", false}, {".half.img", false},     {"", false},
        {"/etc/passwd", false}, {"./dos.img", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drive B is emptied before each case; otherwise an image left from an earlier case would
        // fail the check that a refused name leaves no image.
        pc.eject_diskette(1);
        const Outcome outcome = controls.insert(1, c.name);
        EXPECT_EQ(outcome.done, c.inserted) << outcome.message;
        EXPECT_EQ(controls.drive(1).image, c.inserted ? std::string(c.name) : "");
        EXPECT_EQ(controls.last_message(), outcome.message);
        if (!c.inserted) {
            EXPECT_THAT(outcome.message, HasSubstr("B: "));
        }
    }
    EXPECT_EQ(controls.insert(1, "dos.img").message, "B: dos.img inserted");
    // The last case of the loop was refused, so B holds only the dos.img inserted just above. The
    // names differ, so the refusal has to come from comparing the files themselves.
    EXPECT_FALSE(controls.insert(0, "link.img").done) << "the same file in two drives";
    EXPECT_EQ(controls.insert(2, "dos.img").message, "this PC has no drive C");
}

// A diskette in another running machine stays out, by name or link, until
// that machine ejects it; one machine may put its own diskette in again.
TEST_F(ControlsTest, ADisketteInAnotherMachineStaysOut) {
    // The lock is flock on one opening of the file, not on the process, so two Pc objects in this
    // test conflict just as two separate runs would.
    Pc other{machine.config(), std::make_unique<SimulatedClock>()};
    other.insert_diskette(1, fs::path("dos.img"));
    for (const char* name : {"dos.img", "link.img"}) {
        const Outcome refused = controls.insert(0, name);
        EXPECT_FALSE(refused.done) << name;
        EXPECT_EQ(refused.message, "A: " + std::string(name) + " is in use by another slotdisk run");
    }
    EXPECT_EQ(controls.drive(0).image, "");
    other.eject_diskette(1);
    EXPECT_TRUE(controls.insert(0, "dos.img").done);
    // This drive already holds the lock on dos.img, and a second opening of the file would
    // conflict with it even within one process. Inserting again must therefore not be mistaken for
    // another run.
    EXPECT_TRUE(controls.insert(0, "dos.img").done) << "the same diskette again";
    // The Pc reports a held image by throwing ImageInUse, while Controls turns the same condition
    // into an Outcome with a message.
    EXPECT_THROW(other.insert_diskette(1, fs::path("link.img")), disk::ImageInUse);
    EXPECT_TRUE(controls.eject(0).done);
    EXPECT_NO_THROW(other.insert_diskette(1, fs::path("link.img")));
}

TEST_F(ControlsTest, InsertsATypedPathFromTheFolderOrHome) {
    // Blanks around the typed path are dropped and the rest is taken from the machine folder. A
    // typed path may leave that folder, though insert refuses the same ../x.img as a name; the
    // message shows only the file name.
    EXPECT_EQ(controls.insert_path(0, "  ../x.img ").message, "A: x.img inserted");
    EXPECT_EQ(pc.config_now().diskettes[0].image, "../x.img") << "machine.ini names it as typed";
    const char* home = std::getenv("HOME");
    // The value is copied before setenv runs, because changing the variable may invalidate the
    // pointer getenv returned.
    const std::string old_home = home ? home : "";
    setenv("HOME", folder.c_str(), 1);
    EXPECT_EQ(controls.insert_path(1, "~/sub/inner.img").message, "B: inner.img inserted");
    setenv("HOME", old_home.c_str(), 1);
    EXPECT_FALSE(controls.insert_path(0, "nosuch.img").done);
    EXPECT_EQ(controls.drive(0).image, "x.img") << "a failed insert leaves the diskette in";
}

TEST_F(ControlsTest, EjectsAndSetsTheTab) {
    ASSERT_TRUE(controls.insert(0, "dos.img").done);
    EXPECT_EQ(controls.toggle_protection(0).message, "A: write-protected");
    EXPECT_EQ(controls.drive(0), (DriveState{'A', "dos.img", true}));
    EXPECT_EQ(controls.set_protection(0, false).message, "A: writable");
    EXPECT_EQ(controls.eject(0).message, "A: diskette ejected");
    EXPECT_EQ(controls.drive(0), (DriveState{'A', "", false}));
    // Ejecting an empty drive is reported as not done, so a caller can tell it from a real eject.
    const Outcome again = controls.eject(0);
    EXPECT_FALSE(again.done);
    EXPECT_EQ(again.message, "A: no diskette");
    EXPECT_EQ(controls.toggle_protection(1).message, "B: no diskette");
}

TEST(DriveStatus, OneWordingForEachState) {
    const struct {
        std::vector<DriveState> drives;
        std::string_view message, text;
    } cases[] = {
        {{{'A', "dos.img", true}, {'B', "", false}}, "", "A: dos.img [write-protected]  B: no diskette"},
        {{{'A', "", true}, {'B', "blank.img", false}}, "B: blank.img inserted",
         "A: no diskette  B: blank.img | B: blank.img inserted"},
        {{{'A', "a.img", false}}, "two\nlines", "A: a.img | two lines"},
        {{}, "", "no diskette drive"},
    };
    // Drives are joined by two spaces and a message that is not empty follows after a bar. In the
    // second case drive A has its protection flag set but no image, so no tag is shown; in the
    // third the line break becomes a space to keep the status on one line.
    for (const auto& c : cases) EXPECT_EQ(status_text(c.drives, c.message), c.text);
}

TEST_F(ControlsTest, AReadOnlyImageFileStaysProtected) {
    // Clearing the write bits is enough even when the test runs as root, because ImageFile goes by
    // the permission bits and opens such a file read-only.
    fs::permissions(folder / "blank.img", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(controls.insert(1, "blank.img").done);
    EXPECT_TRUE(controls.drive(1).write_protected);
    // A diskette opened read-only stays write-protected whatever set_write_protected is told, so
    // the request has to be refused rather than reported as done.
    const Outcome lift = controls.set_protection(1, false);
    EXPECT_FALSE(lift.done);
    EXPECT_EQ(lift.message, "B: the image file is read-only");
    EXPECT_TRUE(controls.drive(1).write_protected);
}

TEST_F(ControlsTest, ScreenshotTakesTheFirstFreeNameAndKeepsOldPictures) {
    std::ofstream(folder / "screen-001.png") << "an earlier picture";
    std::ofstream(folder / "screen-003.png") << "another";
    EXPECT_EQ(controls.screenshot().message, "screen-002.png written: " + fs::absolute(folder / "screen-002.png").string());
    // 001 and 003 were there already and 002 has just been written, so the search passes all three
    // and takes 004.
    EXPECT_EQ(controls.screenshot().message, "screen-004.png written: " + fs::absolute(folder / "screen-004.png").string());
    std::ifstream kept(folder / "screen-001.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier picture");
    std::ifstream shot(folder / "screen-002.png", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(shot), {});
    // The picture is rendered a second time for comparison; the bytes match because nothing has
    // run on the machine since the screenshot.
    const auto png = controls.screen_png();
    EXPECT_EQ(bytes, std::string(png.begin(), png.end()));
    EXPECT_TRUE(bytes.starts_with("\x89PNG"));
}

TEST(SafeImageName, KeepsOnlyAPlainNameInTheFolder) {
    const struct {
        const char* wanted;
        const char* safe;
    } cases[] = {
        {"dos.img", "dos.img"},
        {"../../etc/passwd", "passwd.img"},
        {"C:\\disks\\Work Disk (2).IMA", "Work_Disk_2_.IMA"},
        {".hidden.img", "hidden.img"},
        {"-rf.img", "rf.img"},
        {"", "diskette.img"},
        {"...", "diskette.img"},
        {"caf\xc3\xa9\n\"x\".img", "caf_x_.img"},
        {"disk.tar.gz.backup", "disk.tar.gz.backup"},
        {"disk.verylongextension", "disk.verylongextension.img"},
    };
    // Only the part after the last slash or backslash counts, leading dots and dashes go, and a
    // run of other characters becomes one underscore: the space and bracket in "Disk (2)" give
    // Disk_2_. An ending as long as verylongextension does not count as an extension, so .img is
    // added.
    for (const auto& c : cases) EXPECT_EQ(safe_image_name(c.wanted), c.safe) << c.wanted;
    // The stem is cut to 64 characters and the extension is kept whole, so a long name still ends
    // in .img.
    const std::string name = safe_image_name(std::string(300, 'x') + ".img");
    EXPECT_EQ(name, std::string(64, 'x') + ".img");
}

TEST_F(ControlsTest, AddsAnImageUnderANewNameNeverOverAFile) {
    std::vector<std::uint8_t> image(368640, 0xE5);
    const Added first = controls.add_image("dos.img", image);
    EXPECT_TRUE(first.done) << first.message;
    // dos.img is taken, so numbering starts at 2; the next upload of the same name finds dos-2.img
    // as well and becomes dos-3.img.
    EXPECT_EQ(first.name, "dos-2.img");
    EXPECT_EQ(first.message, "dos-2.img added to the machine folder");
    EXPECT_EQ(fs::file_size(folder / "dos.img"), 368640u);
    EXPECT_EQ(controls.add_image("dos.img", image).name, "dos-3.img");
    EXPECT_TRUE(controls.insert(1, "dos-2.img").done);

    const Added odd = controls.add_image("odd.img", std::vector<std::uint8_t>(1000));
    EXPECT_FALSE(odd.done);
    EXPECT_THAT(odd.message, HasSubstr("odd.img is no diskette image: 1000 bytes"));
    EXPECT_FALSE(fs::exists(folder / "odd.img"));
    // Neither the accepted uploads nor the refused one may leave a temporary file behind.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".upload")) << entry.path();
}

TEST_F(ControlsTest, SaysEachDriveInOneWording) {
    EXPECT_TRUE(controls.insert(0, "dos.img").done);
    EXPECT_TRUE(controls.set_protection(0, true).done);
    EXPECT_EQ(drives_status(controls.drives()), "A: dos.img [write-protected]  B: no diskette");
    EXPECT_EQ(controls.image_file(0), folder / "dos.img");
    EXPECT_EQ(controls.image_file(1), std::nullopt);
    // A drive number the PC does not have gives nullopt, the same answer as an empty drive.
    EXPECT_EQ(controls.image_file(7), std::nullopt);
}

TEST_F(ControlsTest, KeepsTheLastMessagesAndCountsChanges) {
    const std::uint64_t start = controls.generation();
    for (int i = 1; i <= 25; ++i) controls.say("message " + std::to_string(i));
    ASSERT_EQ(controls.messages().size(), Controls::kept_messages);
    // Of 25 messages the oldest five are dropped, leaving 6 to 25. Numbers keep counting from the
    // first message ever said, so the last is 25 although fewer are kept.
    EXPECT_EQ(controls.messages().front().text, "message 6");
    EXPECT_EQ(controls.messages().back().number, 25u);
    EXPECT_EQ(controls.last_message_number(), 25u);
    const std::uint64_t after_messages = controls.generation();
    EXPECT_GT(after_messages, start);
    EXPECT_EQ(controls.generation(), after_messages) << "nothing changed since";
    pc.insert_diskette(0, fs::path("dos.img"));  // not through the controls
    // The generation must also move when the Pc is changed directly, so it cannot count only the
    // calls made on Controls.
    EXPECT_GT(controls.generation(), after_messages);

    // The first tick is added after message 25 and the next two replace it. Once "done" has been
    // said, the following update starts a new entry instead of overwriting it. Numbers still
    // advance on every call: ticks 26 to 28, "done" 29, last tick 30.
    for (const char* tick : {"next in 3 s", "next in 2 s", "next in 1 s"}) controls.update_message(tick);
    controls.say("done");
    controls.update_message("next in 9 s");
    const auto& kept = controls.messages();
    EXPECT_EQ(kept[kept.size() - 3].text, "next in 1 s");
    EXPECT_EQ(kept[kept.size() - 2].text, "done");
    EXPECT_EQ(kept.back().text, "next in 9 s");
    EXPECT_EQ(kept[kept.size() - 4].text, "message 25") << "the ticks took one place";
    EXPECT_EQ(controls.last_message_number(), 30u) << "each tick is news to a front end";
}

}  // namespace
}  // namespace slotdisk::controls
