// Handle, directory, find and rename services, on a FAT diskette and on a host folder.

#include "dos_fixture.hpp"
#include "slotdisk/dos/file_sum.hpp"

#include <algorithm>
#include <numeric>
#include <filesystem>
#include <fstream>

namespace slotdisk::dos::test {
namespace {

namespace fs = std::filesystem;

// A host folder of its own for each instance, removed again with the instance. The process id
// keeps test programs running side by side apart, and the shared counter does the same for several
// instances in one process.
struct TempDir {
    TempDir() {
        path = fs::temp_directory_path() / ("slotdisk_dos_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        // A folder left by an earlier process with the same id would otherwise bring its files
        // into this test.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
    static inline int counter = 0;
};

// "A" runs on the FAT diskette, "D" on a host folder.
class Files : public ::testing::TestWithParam<char> {
protected:
    // The host drive has to be in the config before f.run, because that is where the Dos is built
    // from it. Drive A needs nothing here, since the fixture has already inserted its diskette.
    void SetUp() override {
        if (GetParam() == 'D') f.config.host_drives = {{'D', tmp.path}};
    }
    // Puts the letter under test in front: at("\\SUB") gives D:\SUB for 'D'. Without a leading
    // backslash, as in at("REL.TXT"), the result D:REL.TXT is relative to that drive's current
    // directory.
    std::string at(std::string_view path) const { return std::string(1, GetParam()) + ":" + std::string(path); }
    bool fat() const { return GetParam() == 'A'; }
    // Drops the first character, which must be the backslash, and turns the others round:
    // \SUBDIR\IN.TXT becomes SUBDIR/IN.TXT. If the leading slash stayed, joining it to tmp.path
    // would give an absolute path outside the folder. An empty name makes substr throw.
    static fs::path host_path(std::string_view dos) {
        std::string s(dos.substr(1));
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    }
    // Writes behind the back of DOS, through a separate mount of the diskette or straight into the
    // host folder, so the tests call it before f.run. The directory in the name must exist
    // already.
    void put(std::string_view name, std::string_view text) {
        if (fat()) return put_file(*f.diskette, name, text);
        std::ofstream(tmp.path / host_path(name)) << text;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void mkdir(std::string_view name) {
        if (fat()) {
            auto v = fat::FatVolume::mount(*f.diskette);
            ASSERT_TRUE(v.ok());
            ASSERT_TRUE(v->make_directory(name).ok());
            return;
        }
        fs::create_directories(tmp.path / host_path(name));
    }
    // Find first/next through the DTA, names in order found.
    std::vector<std::string> find(Process& p, std::string_view pattern, std::uint16_t attributes, DosError* error = nullptr) {
        Memory& mem = p.machine().memory();
        // Kept clear of scratch + 7000h, where call_with_path stores the pattern, so the find
        // record and the pattern do not overwrite each other.
        const FarPtr dta = p.scratch() + 0x6000;
        Regs set;
        set.ax = 0x1A00;
        set.ds = dta.segment;
        set.dx = dta.offset;
        p.int21(set);
        std::vector<std::string> names;
        Regs r = call_with_path(p, 0x4E00, pattern, attributes);
        // Only a failed find first sets the error. After a search that found something the
        // caller's variable keeps its old value.
        if (r.carry() && error) *error = DosError(r.ax);
        // Find first already delivers a name, so the loop reads the DTA before it asks for the
        // next one. Find next gets nothing but its function number: the state of the search lives
        // in the DTA, which must stay untouched between calls.
        while (!r.carry()) {
            std::string name;
            for (std::uint16_t i = 0; mem.read8(dta + std::uint16_t(0x1E + i)); ++i)
                name.push_back(char(mem.read8(dta + std::uint16_t(0x1E + i))));
            names.push_back(name);
            r = Regs{};
            r.ax = 0x4F00;
            r = p.int21(r);
            if (r.carry()) {
                // A search that runs out ends with 12h, no more files. A search with no match from
                // the start fails with another code, which comes back through the error argument.
                EXPECT_EQ(r.ax, 0x12);
            }
        }
        return names;
    }

    // Declared before the fixture and so destroyed after it: the Dos and any host files it still
    // holds open are gone before the folder is removed.
    TempDir tmp;
    DosFixture f;
};

TEST_P(Files, CreateWriteSeekReadClose) {
    // The body runs as a program and returns its exit code. Its checks are EXPECT because a
    // failing ASSERT returns without a value, which does not compile in a lambda that returns an
    // int.
    f.run([&](Process& p) {
        auto h = p.create(at("\\DATA.BIN"));
        EXPECT_TRUE(h.ok());
        EXPECT_EQ(*p.write(*h, std::string_view("hello, world")), 12u);
        EXPECT_EQ(*p.seek(*h, 7), 7u);
        // Overwrites "wor" at positions 7 to 9 and leaves the length at 12, so two back from the
        // end is position 10 and the text becomes "hello, DOSld".
        EXPECT_EQ(*p.write(*h, std::string_view("DOS")), 3u);
        EXPECT_EQ(*p.seek(*h, -2, Origin::end), 10u);
        EXPECT_TRUE(p.close(*h).ok());

        auto r = p.open(at("\\data.bin"));  // names match in any case
        EXPECT_TRUE(r.ok());
        std::vector<std::uint8_t> buffer(64);
        auto n = p.read(*r, buffer);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + std::ptrdiff_t(*n)), "hello, DOSld");
        EXPECT_EQ(*p.read(*r, buffer), 0u);  // at the end
        EXPECT_EQ(p.write(*r, std::string_view("x")).error(), DosError::access_denied);  // opened for reading
        EXPECT_TRUE(p.close(*r).ok());
        EXPECT_EQ(p.close(*r).error(), DosError::invalid_handle);

        // Write with CX = 0 cuts the file at the position.
        auto w = p.open(at("\\DATA.BIN"), 2);
        EXPECT_TRUE(p.seek(*w, 5).ok());
        EXPECT_EQ(*p.write(*w, std::string_view()), 0u);
        EXPECT_EQ(*p.seek(*w, 0, Origin::end), 5u);
        EXPECT_TRUE(p.close(*w).ok());
        return 0;
    });
    if (!fat()) {
        EXPECT_TRUE(fs::exists(tmp.path / "DATA.BIN"));  // created in upper case
    }
}

// Reads into host memory (through the scratch room) and into the PC's own
// memory (in place, more than a segment's worth) bring the same bytes, and
// the file sum adds every one of them.
TEST_P(Files, ReadsIntoEitherMemoryAndTheSum) {
    std::string bytes(100000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 1792 + 1, which is 1 in eight bits. A block read from the wrong offset therefore shows
    // up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    put("\\DATA.BIN", bytes);
    const std::vector<std::uint8_t> want(bytes.begin(), bytes.end());
    // The start value sets the type of the sum. With a std::uint8_t zero it would wrap at 256.
    const auto want_sum = std::accumulate(want.begin(), want.end(), std::uint32_t{0});
    f.run([&](Process& p) {
        const auto h = p.open(at("\\DATA.BIN"));
        EXPECT_TRUE(h.ok());
        // Asks for ten bytes more than the file has, so the count returned must be the file's
        // length and not the buffer's.
        std::vector<std::uint8_t> host(want.size() + 10);
        EXPECT_EQ(*p.read(*h, host), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), host.begin()));

        Regs r;
        r.ax = 0x4800;
        // Function 48h counts in paragraphs of 16 bytes. For 100000 bytes this is 6250 + 1 = 6251
        // paragraphs, or 100016 bytes, just the span filled below.
        r.bx = std::uint16_t((want.size() + 15) / 16 + 1);
        r = p.int21(r);
        EXPECT_FALSE(r.carry());
        const auto pc_memory = p.machine().memory().span(FarPtr{r.ax, 0}, want.size() + 16);
        std::fill(pc_memory.begin(), pc_memory.end(), std::uint8_t{0xEE});
        EXPECT_EQ(*p.seek(*h, 0), 0u);
        // Starts three bytes in, off any paragraph boundary, with filler left on both sides. The
        // EEh bytes at 2 and 100003 must survive, which shows that the read in place stays within
        // its span.
        EXPECT_EQ(*p.read(*h, pc_memory.subspan(3, want.size())), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), pc_memory.begin() + 3));
        EXPECT_EQ(pc_memory[2], 0xEE);
        EXPECT_EQ(pc_memory[3 + want.size()], 0xEE);

        // The read above left the position at the end of the file, so a full sum also shows that
        // sum_of_file goes back to the start by itself.
        EXPECT_EQ(sum_of_file(p, *h, pc_memory.first(sum_block_bytes)), want_sum);
        EXPECT_EQ(sum_of_file(p, *h, pc_memory.first(100)), want_sum) << "blocks that end between runs of 64";
        EXPECT_TRUE(p.close(*h).ok());
        return 0;
    });
}

TEST_P(Files, ErrorsOfOpenAndDelete) {
    put("\\KEEP.TXT", "x");
    // AH of ax is the function and AL its argument, such as the access code of an open; error is
    // what AX must hold when carry comes back set.
    struct Case {
        std::uint16_t ax;
        const char* path;
        std::uint16_t error;
    };
    // A missing file in a directory that exists gives 2, while a missing directory on the way
    // gives 3, and so does climbing above the root. A wildcard is not expanded by open, so
    // KE?P.TXT is 2 although KEEP.TXT would match.
    const Case cases[] = {
        {0x3D00, "\\MISSING.TXT", 2},
        {0x3D00, "\\NODIR\\KEEP.TXT", 3},
        {0x3D07, "\\KEEP.TXT", 0x0C},  // no such access code
        {0x4100, "\\MISSING.TXT", 2},
        {0x3D00, "\\..\\KEEP.TXT", 3},
        {0x3C00, "\\NODIR\\NEW.TXT", 3},
        {0x3D00, "\\KE?P.TXT", 2},
    };
    f.run([&](Process& p) {
        for (const auto& c : cases) {
            Regs r = call_with_path(p, c.ax, at(c.path));
            EXPECT_TRUE(r.carry()) << c.path;
            EXPECT_EQ(r.ax, c.error) << std::hex << c.ax << " " << c.path;
        }
        Regs r = call_with_path(p, 0x4100, at("\\KEEP.TXT"));
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(p.open(at("\\KEEP.TXT")).error(), DosError::file_not_found);
        Regs bad;
        bad.ax = 0x3F00;
        // No file was opened under this number, so the read must answer 6, invalid handle.
        bad.bx = 19;
        EXPECT_EQ(p.int21(bad).ax, 6);
        return 0;
    });
}

TEST_P(Files, FindWithWildcardsAndAttributes) {
    put("\\A.TXT", "a");
    put("\\B.TXT", "bb");
    put("\\C.DAT", "ccc");
    put("\\NOEXT", "");
    mkdir("\\SUBDIR");
    put("\\SUBDIR\\IN.TXT", "in");
    // Only the FAT volume can be given these attributes here, which is why the cases below keep
    // separate lists of names for the host folder.
    if (fat()) put_file(*f.diskette, "\\HID.TXT", "h", fat::attr::hidden);
    if (fat()) put_file(*f.diskette, "\\SYS.TXT", "s", fat::attr::system);

    struct Case {
        const char* pattern;
        std::uint16_t attributes;
        std::vector<std::string> fat_names, host_names;  // sorted
    };
    // The attributes widen the search and do not filter it: 02h adds hidden files, 04h system
    // files and 10h directories, while plain files match in each case. A pattern without a dot,
    // \*, finds only names without an extension. The dot entries appear in SUBDIR but not in the
    // root.
    const std::vector<Case> cases = {
        {"\\*.TXT", 0x00, {"A.TXT", "B.TXT"}, {"A.TXT", "B.TXT"}},
        {"\\*.TXT", 0x02, {"A.TXT", "B.TXT", "HID.TXT"}, {"A.TXT", "B.TXT"}},
        {"\\*.TXT", 0x06, {"A.TXT", "B.TXT", "HID.TXT", "SYS.TXT"}, {"A.TXT", "B.TXT"}},
        {"\\?.*", 0x00, {"A.TXT", "B.TXT", "C.DAT"}, {"A.TXT", "B.TXT", "C.DAT"}},
        {"\\*", 0x00, {"NOEXT"}, {"NOEXT"}},
        {"\\*.*", 0x10, {"A.TXT", "B.TXT", "C.DAT", "NOEXT", "SUBDIR"}, {"A.TXT", "B.TXT", "C.DAT", "NOEXT", "SUBDIR"}},
        {"\\SUBDIR\\*.*", 0x10, {".", "..", "IN.TXT"}, {".", "..", "IN.TXT"}},
        {"\\SUBDIR\\*.*", 0x00, {"IN.TXT"}, {"IN.TXT"}},
        {"\\subdir", 0x10, {"SUBDIR"}, {"SUBDIR"}},
    };
    f.run([&](Process& p) {
        for (const auto& c : cases) {
            auto names = find(p, at(c.pattern), c.attributes);
            // The order of the find calls depends on the drive, so only the set of names is
            // compared.
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, fat() ? c.fat_names : c.host_names) << c.pattern << " " << c.attributes;
        }
        DosError error{};
        EXPECT_TRUE(find(p, at("\\*.XYZ"), 0, &error).empty());
        EXPECT_EQ(error, DosError::file_not_found);
        EXPECT_TRUE(find(p, at("\\NODIR\\*.*"), 0, &error).empty());
        EXPECT_EQ(error, DosError::path_not_found);
        return 0;
    });
}

TEST_P(Files, FindRecordLayout) {
    put("\\SIZE.TXT", "12345");
    f.run([&](Process& p) {
        Memory& mem = p.machine().memory();
        Regs get;
        get.ax = 0x2F00;
        get = p.int21(get);  // a program starts with its DTA at PSP:80h
        EXPECT_EQ(get.es, p.psp());
        EXPECT_EQ(get.bx, 0x80);
        const FarPtr dta{get.es, get.bx};
        Regs r = call_with_path(p, 0x4E00, at("\\SIZE.TXT"), 0);
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(mem.read8(dta + 0x15) & 0x10, 0);
        // The record holds the attribute at 15h, the time at 16h, the date at 18h, the size as a
        // double word at 1Ah and the name from 1Eh.
        EXPECT_EQ(mem.read32((dta + 0x1A).linear()), 5u);
        EXPECT_EQ(mem.read8(dta + 0x1E), 'S');
        EXPECT_EQ(mem.read8(dta + 0x1E + 8), 0);  // "SIZE.TXT" and its zero
        auto h = p.open(at("\\SIZE.TXT"));
        Regs t;
        t.ax = 0x5700;
        t.bx = *h;
        t = p.int21(t);
        EXPECT_EQ(t.cx, mem.read16(dta + 0x16));
        EXPECT_EQ(t.dx, mem.read16(dta + 0x18));
        // Set a stamp, read it back.
        Regs s;
        s.ax = 0x5701;
        s.bx = *h;
        // The time packs hours, minutes and seconds into 5, 6 and 5 bits, so seconds count in twos
        // and 15 stands for 30. An odd second could not be read back. The date counts years from
        // 1980.
        s.cx = (10 << 11) | (20 << 5) | 15;                // 10:20:30
        s.dx = std::uint16_t(((1990 - 1980) << 9) | (3 << 5) | 4);  // 1990-03-04
        EXPECT_FALSE(p.int21(s).carry());
        t = p.int21(t);
        EXPECT_EQ(t.cx, s.cx);
        EXPECT_EQ(t.dx, s.dx);
        EXPECT_TRUE(p.close(*h).ok());
        return 0;
    });
}

TEST_P(Files, RenameWithinAndAcrossDirectories) {
    put("\\OLD.TXT", "old");
    put("\\OTHER.TXT", "other");
    mkdir("\\DIR");
    // Calls function 56h with the old name at DS:DX and the new one at ES:DI. The two buffers lie
    // 100h apart, so the old name and its zero must fit in 256 bytes. Returns the DOS error, or 0
    // for success.
    auto rename = [&](Process& p, std::string from, std::string to) {
        const FarPtr target = p.scratch() + 0x7100;
        p.machine().memory().write8(target + std::uint16_t(to.size()), 0);
        for (std::size_t i = 0; i < to.size(); ++i) p.machine().memory().write8(target + std::uint16_t(i), std::uint8_t(to[i]));
        Memory& mem = p.machine().memory();
        const FarPtr source = p.scratch() + 0x7000;
        for (std::size_t i = 0; i < from.size(); ++i) mem.write8(source + std::uint16_t(i), std::uint8_t(from[i]));
        mem.write8(source + std::uint16_t(from.size()), 0);
        Regs r;
        r.ax = 0x5600;
        r.ds = source.segment;
        r.dx = source.offset;
        r.es = target.segment;
        r.di = target.offset;
        r = p.int21(r);
        return r.carry() ? r.ax : 0;
    };
    f.run([&](Process& p) {
        EXPECT_EQ(rename(p, at("\\OLD.TXT"), at("\\NEW.TXT")), 0);
        EXPECT_EQ(rename(p, at("\\NEW.TXT"), at("\\DIR\\MOVED.TXT")), 0);
        EXPECT_TRUE(p.open(at("\\DIR\\MOVED.TXT")).ok());
        EXPECT_EQ(rename(p, at("\\OTHER.TXT"), at("\\DIR\\MOVED.TXT")), 5);  // the name is taken
        EXPECT_EQ(rename(p, at("\\MISSING.TXT"), at("\\X.TXT")), 2);
        // OTHER.TXT is still in place after the refusal above, so the error comes from the other
        // drive: a rename changes directory entries and cannot carry data across.
        EXPECT_EQ(rename(p, at("\\OTHER.TXT"), "C:\\OTHER.TXT"), 0x11);
        return 0;
    });
}

TEST_P(Files, DirectoriesAndCurrentDirectory) {
    f.run([&](Process& p) {
        Memory& mem = p.machine().memory();
        // Function 47h numbers drives from 1 for A, so 'D' becomes 4. The path comes back without
        // letter or leading backslash, which makes the root an empty string.
        auto cwd = [&] {
            Regs r;
            r.ax = 0x4700;
            r.dx = std::uint8_t(GetParam() - 'A' + 1);
            const FarPtr at = p.scratch() + 0x7200;
            r.ds = at.segment;
            r.si = at.offset;
            EXPECT_FALSE(p.int21(r).carry());
            std::string s;
            for (std::uint16_t i = 0; mem.read8(at + i); ++i) s.push_back(char(mem.read8(at + i)));
            return s;
        };
        EXPECT_EQ(call_with_path(p, 0x3900, at("\\SUB")).carry(), false);
        EXPECT_EQ(call_with_path(p, 0x3900, at("\\SUB")).ax, 5);  // exists
        EXPECT_EQ(call_with_path(p, 0x3900, at("\\SUB\\DEEP")).carry(), false);
        EXPECT_EQ(call_with_path(p, 0x3B00, at("\\SUB\\DEEP")).carry(), false);
        EXPECT_EQ(cwd(), "SUB\\DEEP");
        EXPECT_EQ(call_with_path(p, 0x3B00, at("..")).carry(), false);
        EXPECT_EQ(cwd(), "SUB");
        // Relative names go from the current directory.
        EXPECT_TRUE(p.create(at("REL.TXT")).ok());
        EXPECT_TRUE(p.open(at("\\SUB\\REL.TXT")).ok());
        // SUB is also not empty at this point, so 10h shows that being the current directory is
        // checked first. The same call at the end, made from the root, gives 5 because REL.TXT is
        // still inside.
        EXPECT_EQ(call_with_path(p, 0x3A00, at("\\SUB")).ax, 0x10);  // the current directory
        EXPECT_EQ(call_with_path(p, 0x3A00, at("DEEP")).carry(), false);
        EXPECT_EQ(call_with_path(p, 0x3B00, at("\\NOWHERE")).ax, 3);
        EXPECT_EQ(call_with_path(p, 0x3B00, at("\\SUB\\REL.TXT")).ax, 3);  // a file
        EXPECT_EQ(call_with_path(p, 0x3B00, at("\\")).carry(), false);
        EXPECT_EQ(cwd(), "");
        EXPECT_EQ(call_with_path(p, 0x3A00, at("\\SUB")).ax, 5);  // not empty
        return 0;
    });
}

TEST_P(Files, ReadOnlyAttribute) {
    put("\\RO.TXT", "ro");
    f.run([&](Process& p) {
        EXPECT_FALSE(call_with_path(p, 0x4301, at("\\RO.TXT"), 0x01).carry());
        Regs get = call_with_path(p, 0x4300, at("\\RO.TXT"));
        EXPECT_FALSE(get.carry());
        // Masked, since other attribute bits may be set on the file as well.
        EXPECT_EQ(get.cx & 0x01, 0x01);
        EXPECT_EQ(p.open(at("\\RO.TXT"), 1).error(), DosError::access_denied);
        EXPECT_EQ(p.remove(at("\\RO.TXT")).error(), DosError::access_denied);
        auto h = p.open(at("\\RO.TXT"), 0);
        EXPECT_TRUE(h.ok());
        EXPECT_TRUE(p.close(*h).ok());
        EXPECT_EQ(call_with_path(p, 0x4301, at("\\RO.TXT"), 0x10).ax, 5);  // no making it a directory
        // The attribute must be cleared first: the same remove was refused above while it was set.
        EXPECT_FALSE(call_with_path(p, 0x4301, at("\\RO.TXT"), 0x00).carry());
        EXPECT_TRUE(p.remove(at("\\RO.TXT")).ok());
        return 0;
    });
}

// Each TEST_P above runs once per letter, which both picks the kind of drive and names it in the
// paths.
INSTANTIATE_TEST_SUITE_P(Drives, Files, ::testing::Values('A', 'D'),
                         [](const auto& info) { return info.param == 'A' ? "FatDiskette" : "HostFolder"; });

TEST(Drives, LettersSpaceAndAllocationInformation) {
    DosFixture f;
    f.run([&](Process& p) {
        Regs r;
        r.ax = 0x1C00;
        r.dx = 1;  // A
        r = p.int21(r);
        EXPECT_EQ(r.al(), 1);
        EXPECT_EQ(r.cx, 512);
        // Of the 2880 sectors, 1 boot sector, 18 of FATs and 14 of root directory are taken, which
        // leaves 2847 clusters of one sector each.
        EXPECT_EQ(r.dx, 2847);
        EXPECT_EQ(p.machine().memory().read8(FarPtr{r.ds, r.bx}), 0xF0);
        r = Regs{};
        r.ax = 0x1C00;
        r.dx = 5;  // E: nothing there
        EXPECT_EQ(p.int21(r).al(), 0xFF);
        r = Regs{};
        r.ax = 0x3600;
        r.dx = 3;  // C: the fixed disk's partition
        r = p.int21(r);
        EXPECT_NE(r.ax, 0xFFFF);
        EXPECT_GT(r.bx, 0);
        EXPECT_LE(r.bx, r.dx);
        r = Regs{};
        // Function 0Eh counts drives from 0, so C is 2 here, although it was 3 for function 36h
        // above. AL returns the number of drives and function 19h the current one, again from 0.
        r.ax = 0x0E02;
        r.dx = 2;
        EXPECT_EQ(p.int21(r).al(), 3);  // A, B, C
        r.ax = 0x1900;
        EXPECT_EQ(p.int21(r).al(), 2);
        return 0;
    });
}

TEST(Drives, OneDisketteDriveServesAsAAndB) {
    MachineConfig c;
    c.floppy_drives = 1;
    DosFixture f(c);
    put_file(*f.diskette, "\\SHARED.TXT", "x");
    auto other = formatted_diskette();
    put_file(*other, "\\OTHER.TXT", "y");
    const std::string prompt = "Insert diskette for drive B: and strike\nany key when ready";
    f.run([&](Process& p) {
        // Closes what it opened and returns the error, with DosError{} standing for success.
        const auto opened = [&](std::string_view path) {
            auto h = p.open(path);
            if (h) (void)p.close(*h);
            return h.ok() ? DosError{} : h.error();
        };
        // A file left open on A's diskette does not keep it mounted past the swap.
        EXPECT_TRUE(p.open("A:\\SHARED.TXT").ok());
        EXPECT_EQ(p.dos().pc().video().screen_text().find(prompt), std::string::npos);
        // B: asks for its diskette; the user swaps and strikes a key.
        f.frontend.on_wait = [&](Machine&) {
            // The frontend calls this before it hands over the key, so the new diskette is in the
            // drive by the time the wait ends. It clears itself to swap only once.
            p.dos().pc().insert_diskette(0, other);
            f.frontend.on_wait = nullptr;
        };
        f.frontend.type(" ");
        EXPECT_EQ(opened("B:\\OTHER.TXT"), DosError{});
        EXPECT_NE(p.dos().pc().video().screen_text().find(prompt), std::string::npos);
        // No key is queued now. Another prompt would find none and power the machine off.
        EXPECT_EQ(opened("B:\\OTHER.TXT"), DosError{});  // no second prompt for the same letter
        // Back to A: asked for again, and whatever is inserted is A's now.
        f.frontend.type(" ");
        // Nobody swapped this time, so the second diskette is still in the drive and SHARED.TXT is
        // not on it.
        EXPECT_EQ(opened("A:\\SHARED.TXT"), DosError::file_not_found);
        EXPECT_NE(p.dos().pc().video().screen_text().find("Insert diskette for drive A:"), std::string::npos);
        EXPECT_EQ(opened("C:\\SHARED.TXT"), DosError::file_not_found);  // C is the fixed disk
        return 0;
    });
}

TEST(Drives, SwappedDisketteIsNoticed) {
    DosFixture f;
    put_file(*f.diskette, "\\ONE.TXT", "1");
    auto second = formatted_diskette();
    put_file(*second, "\\TWO.TXT", "2");
    f.run([&](Process& p) {
        EXPECT_TRUE(p.open("A:\\ONE.TXT").ok());
        p.dos().pc().insert_diskette(0, second);
        // Both drives exist here, so no prompt announces the change. DOS has to drop what it knew
        // of the first diskette although a file on it is still open.
        EXPECT_EQ(p.open("A:\\ONE.TXT").error(), DosError::file_not_found);
        EXPECT_TRUE(p.open("A:\\TWO.TXT").ok());
        return 0;
    });
}

}  // namespace
}  // namespace slotdisk::dos::test
