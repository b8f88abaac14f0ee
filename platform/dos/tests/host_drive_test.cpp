// A host folder as a drive: names by case, and no way out of the folder.

#include "dos_fixture.hpp"
#include "slotdisk/dos/host_drive.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace slotdisk::dos::test {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged, without line end conversion. A file that cannot be opened gives an
// empty string, so a deleted file fails a comparison with its text too.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// base/outside/SECRET.TXT is what must stay out of reach; base/drive is the drive.
class HostEscape : public ::testing::Test {
protected:
    // Builds the tree on the host and plants three links in the drive that lead out: one to the
    // folder, one to the file, and a relative one in a subfolder. The config must name the drive
    // before f.run builds the Dos.
    void SetUp() override {
        base = fs::temp_directory_path() / ("slotdisk_host_" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "outside");
        fs::create_directories(base / "drive" / "sub");
        std::ofstream(base / "outside" / "SECRET.TXT") << "secret";
        std::ofstream(base / "drive" / "Mixed.Txt") << "mixed";
        fs::create_directory_symlink(base / "outside", base / "drive" / "linkdir");
        fs::create_symlink(base / "outside" / "SECRET.TXT", base / "drive" / "LINKFILE.TXT");
        // A relative target is resolved from the folder that holds the link, so two steps up from
        // drive/sub reach base and then outside.
        fs::create_directory_symlink("../../outside", base / "drive" / "sub" / "up");
        f.config.host_drives = {{'D', base / "drive"}};
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path base;
    DosFixture f;
};

TEST_F(HostEscape, NoDosPathReachesOutside) {
    struct Case {
        std::uint16_t ax;  // 3Ch create, 3Dh open, 3Bh chdir, 39h mkdir, 41h delete, 43h attributes
        const char* path;
    };
    // Two ways out are tried: climbing with .., in relative, absolute and forward slash forms, and
    // going through the planted links. The calls that create, delete or change something matter
    // most, since they could do damage even while reporting an error.
    const Case cases[] = {
        {0x3D00, "D:..\\OUTSIDE\\SECRET.TXT"},
        {0x3D00, "D:\\..\\OUTSIDE\\SECRET.TXT"},
        {0x3D00, "D:/../outside/secret.txt"},
        {0x3D00, "D:\\SUB\\..\\..\\OUTSIDE\\SECRET.TXT"},
        {0x3D00, "D:\\.\\..\\OUTSIDE\\SECRET.TXT"},
        {0x3D00, "D:LINKDIR\\SECRET.TXT"},
        {0x3D02, "D:\\LINKFILE.TXT"},
        {0x3D00, "D:\\SUB\\UP\\SECRET.TXT"},
        {0x3C00, "D:\\LINKFILE.TXT"},
        {0x3C00, "D:\\LINKDIR\\NEW.TXT"},
        {0x3C00, "D:\\..\\NEW.TXT"},
        {0x3B00, "D:\\LINKDIR"},
        {0x3B00, "D:\\SUB\\UP"},
        {0x3900, "D:\\LINKDIR\\MADE"},
        {0x4100, "D:\\LINKFILE.TXT"},
        {0x4301, "D:\\LINKFILE.TXT"},
    };
    f.run([&](Process& p) {
        for (const auto& c : cases) {
            Regs r = call_with_path(p, c.ax, c.path);
            // Only the carry flag is checked, because the error code may differ between functions
            // and paths.
            EXPECT_TRUE(r.carry()) << std::hex << c.ax << " " << c.path;
        }
        // Devices are devices in any directory, never files of the folder.
        auto con = p.create("D:\\SUB\\CON");
        EXPECT_TRUE(con.ok());
        EXPECT_TRUE(p.write(*con, std::string_view("to the screen")).ok());
        EXPECT_TRUE(p.create("D:NUL.TXT").ok());
        return 0;
    });
    // Looks from the host side at what the calls left behind. A create through LINKFILE.TXT would
    // have emptied the secret, and one through LINKDIR would have added a name to the folder.
    EXPECT_EQ(slurp(base / "outside" / "SECRET.TXT"), "secret");
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(base / "outside")) outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"SECRET.TXT"});
    EXPECT_FALSE(fs::exists(base / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(base / "drive" / "sub" / "CON"));
    EXPECT_FALSE(fs::exists(base / "drive" / "NUL.TXT"));
    EXPECT_TRUE(fs::is_symlink(base / "drive" / "LINKFILE.TXT"));
}

// The drive checks paths itself too, whatever DOS hands it.
TEST_F(HostEscape, DriveRejectsRawEscapes) {
    // Used directly, without a Dos in front that would resolve the path first, so .. and mixed
    // slashes arrive as written.
    HostDrive drive(base / "drive");
    const char* paths[] = {"\\..\\OUTSIDE\\SECRET.TXT", "..\\OUTSIDE\\SECRET.TXT", "\\SUB\\..\\..\\OUTSIDE\\SECRET.TXT",
                           "\\LINKDIR\\SECRET.TXT",    "\\LINKFILE.TXT",          "\\linkfile.txt",
                           "\\SUB\\UP\\SECRET.TXT",     "/../outside/SECRET.TXT", "\\CON",
                           "\\SUB/../../OUTSIDE/SECRET.TXT"};
    for (const char* path : paths) {
        EXPECT_FALSE(drive.open(path, Access::read).ok()) << path;
        // With false, an existing file is no reason to refuse, so a failure must come from the
        // path itself.
        EXPECT_FALSE(drive.create(path, 0, false).ok()) << path;
        EXPECT_FALSE(drive.stat(path).ok()) << path;
        EXPECT_FALSE(drive.remove(path).ok()) << path;
    }
    EXPECT_FALSE(drive.find("\\LINKDIR", "*.*", 0x16).ok());
    // The source exists, so only the target outside the folder can make this fail.
    EXPECT_FALSE(drive.rename("\\MIXED.TXT", "\\..\\STOLEN.TXT").ok());
    EXPECT_EQ(slurp(base / "outside" / "SECRET.TXT"), "secret");
    EXPECT_FALSE(fs::exists(base / "STOLEN.TXT"));
}

TEST_F(HostEscape, NamesMatchByCaseAndNewFilesAreUpperCase) {
    HostDrive drive(base / "drive");
    auto listed = drive.find("\\", "*.*", 0x16);
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& e : *listed) names.push_back(e.name);
    // The names are compared unsorted, so the order of the listing is checked too. The attributes
    // 16h ask for hidden, system and directory entries, and still none of the three links shows.
    EXPECT_EQ(names, (std::vector<std::string>{"MIXED.TXT", "SUB"}));  // links are not shown

    auto file = drive.open("\\MIXED.TXT", Access::read);
    ASSERT_TRUE(file.ok());
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(*(*file)->read(buffer), 5u);

    auto made = drive.create("\\SUB\\NEW.TXT", 0, false);
    ASSERT_TRUE(made.ok());
    // SUB finds the existing lower case folder instead of making a second one, and only the new
    // name is stored in upper case.
    EXPECT_TRUE(fs::exists(base / "drive" / "sub" / "NEW.TXT"));
    EXPECT_EQ(drive.create("\\MIXED.TXT", 0, true).error(), DosError::file_exists);
    ASSERT_TRUE(drive.rename("\\MIXED.TXT", "\\SUB\\MOVED.TXT").ok());
    EXPECT_TRUE(fs::exists(base / "drive" / "sub" / "MOVED.TXT"));
}

// Names that are no 8.3 names are seen, read, renamed and deleted under their aliases.
TEST_F(HostEscape, AliasesReachTheirOwnHostFiles) {
    const fs::path d = base / "drive";
    // Nine letters are one too many for an 8.3 name, so case folding alone is not enough and this
    // file gets an alias as well.
    std::ofstream(d / "lowercase.txt") << "lower";
    std::ofstream(d / "long name a.txt") << "a";
    std::ofstream(d / "long name b.txt") << "b";
    HostDrive drive(d);
    auto listed = drive.find("\\", "*.*", 0x16);
    ASSERT_TRUE(listed.ok());
    std::vector<std::string> names;
    for (const auto& e : *listed) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "LOWERC~1.TXT", "MIXED.TXT", "SUB"}));

    auto file = drive.open("\\LOWERC~1.TXT", Access::read_write);
    ASSERT_TRUE(file.ok());
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(*(*file)->read(buffer), 5u);
    // Only the file with "b" should answer to ~2. Its size equals that of the other, so the
    // renames below tell the two apart by content.
    EXPECT_EQ(drive.stat("\\LONGNA~2.TXT")->size, 1u);

    // Each alias keeps naming its own file after another one is gone.
    ASSERT_TRUE(drive.remove("\\LONGNA~1.TXT").ok());
    EXPECT_FALSE(fs::exists(d / "long name a.txt"));
    EXPECT_TRUE(fs::exists(d / "long name b.txt"));
    // Had the aliases been numbered afresh after the delete, "long name b.txt" would now be ~1 and
    // this name would find nothing.
    ASSERT_TRUE(drive.rename("\\LONGNA~2.TXT", "\\SUB\\SHORT.TXT").ok());
    EXPECT_EQ(slurp(d / "sub" / "SHORT.TXT"), "b");
    // A new file under an alias's name is the aliased file, not a second one.
    EXPECT_EQ(drive.create("\\LOWERC~1.TXT", 0, true).error(), DosError::file_exists);
}

// What DOS writes carries the PC's time once closed, unless the program
// set one after its last write (COPY keeps the source's); a file only read
// keeps its time; so does a directory made at the PC's time.
TEST_F(HostEscape, WrittenFilesTakeThePcsTime) {
    const fs::path d = base / "drive";
    HostDrive drive(d, [] { return base::FileTime::from_civil(1990, 1, 1, 10, 20, 30); });
    const auto host_year = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        std::tm tm{};
        ::localtime_r(&st.st_mtime, &tm);
        return tm.tm_year + 1900;
    };
    const std::uint16_t new_year = base::FileTime::from_civil(1990, 1, 1, 0, 0, 0).dos_date();
    const std::vector<std::uint8_t> text{'h', 'i'};
    {
        auto made = drive.create("\\NEW.TXT", 0, false);
        ASSERT_TRUE(made.ok());
        ASSERT_TRUE((*made)->write(text).ok());
        EXPECT_EQ((*made)->stamp()->date, new_year);
    }
    EXPECT_EQ(host_year(d / "NEW.TXT"), 1990);
    EXPECT_EQ(drive.stat("\\NEW.TXT")->date, new_year);
    {
        auto copy = drive.create("\\COPY.TXT", 0, false);
        ASSERT_TRUE(copy.ok());
        ASSERT_TRUE((*copy)->write(text).ok());
        ASSERT_TRUE((*copy)->set_stamp({base::FileTime::from_civil(1987, 3, 17, 12, 0, 0).dos_date(), 0}).ok());
    }
    EXPECT_EQ(host_year(d / "COPY.TXT"), 1987);
    const int before = host_year(d / "Mixed.Txt");
    {
        auto read = drive.open("\\MIXED.TXT", Access::read_write);
        ASSERT_TRUE(read.ok());
        std::vector<std::uint8_t> buffer(8);
        ASSERT_TRUE((*read)->read(buffer).ok());
    }
    EXPECT_EQ(host_year(d / "Mixed.Txt"), before);
    ASSERT_TRUE(drive.make_directory("\\MADE").ok());
    EXPECT_EQ(host_year(d / "MADE"), 1990);
}

// A DOS name with PC characters beyond ASCII makes a host name in UTF-8,
// listed under an alias like any such name, and still reached by the name
// it was made by.
TEST_F(HostEscape, PcCharactersInNamesBecomeUtf8) {
    const fs::path d = base / "drive";
    HostDrive drive(d);
    const std::string name = "\\CAF\x82.TXT";
    ASSERT_TRUE(drive.create(name, 0, true).ok());
    EXPECT_TRUE(fs::exists(d / "CAF\xC3\xA9.TXT"));
    auto listed = drive.find("\\", "CAF*.*", 0);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().name, "CAF_~1.TXT");
    EXPECT_TRUE(drive.open(name, Access::read).ok());
    EXPECT_TRUE(drive.create(name, 0, false).ok()) << "made again, it is the same file";
    ASSERT_TRUE(drive.rename(name, std::string("\\\x81") + "BER.TXT").ok());
    EXPECT_TRUE(fs::exists(d / (std::string("\xC3\xBC") + "BER.TXT")));
    ASSERT_TRUE(drive.make_directory("\\\x9BSUB").ok());
    EXPECT_TRUE(fs::is_directory(d / "\xC2\xA2SUB"));
}

}  // namespace
}  // namespace slotdisk::dos::test
