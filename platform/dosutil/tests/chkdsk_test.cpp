// CHKDSK on damaged volumes: what it says without /F, and that /F leaves a
// volume fsck.fat finds clean.

#include "fixture.hpp"
#include "slotdisk/fat/mkfs.hpp"

#include <functional>

namespace slotdisk::dosutil::test {
namespace {

// Raw access to a FAT12 diskette for doing damage.
class Raw {
public:
    // The layout is copied from a short-lived mount, so this must be built while the volume can
    // still be mounted, before any damage. Later reads and writes go straight to the device.
    explicit Raw(disk::BlockDevice& d) : d_(d), info_(fat::FatVolume::mount(d).value().info()) {}
    const fat::VolumeInfo& info() const { return info_; }
    // Reads the first copy only. Two 12-bit entries share three bytes: entry 3 starts at byte 3 *
    // 3 / 2 = 4 and takes the upper 12 bits of the pair at bytes 4 and 5, while entry 2 starts at
    // byte 3 and takes the lower 12.
    std::uint16_t fat(std::uint32_t n) {
        const auto bytes = fat_bytes(0);
        const std::size_t at = n * 3 / 2;
        const std::uint16_t pair = std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
        return (n & 1) ? std::uint16_t(pair >> 4) : std::uint16_t(pair & 0x0FFF);
    }
    // Both copies, as a consistent but wrong FAT.
    void set_fat(std::uint32_t n, std::uint16_t v) {
        for (std::uint32_t copy = 0; copy < info_.fat_count; ++copy) set_fat_in_copy(copy, n, v);
    }
    // Clears entries 0 and 1 along with every cluster link, unlike zero_reserved_entries.
    void zero_fat(std::uint32_t copy) { put_fat_bytes(copy, std::vector<std::uint8_t>(info_.sectors_per_fat * 512u, 0)); }
    // Entries 0 and 1 of one copy zeroed, as a wiped FAT area that files were then written to.
    void zero_reserved_entries(std::uint32_t copy) {
        auto bytes = fat_bytes(copy);
        // Entries 0 and 1 are 24 bits together, exactly the first three bytes.
        std::fill_n(bytes.begin(), 3, std::uint8_t{0});
        put_fat_bytes(copy, bytes);
    }
    // Changes one copy alone, which is how a test makes the copies disagree. The value must fit in
    // 12 bits, or an even entry would spill into its odd neighbour.
    void set_fat_in_copy(std::uint32_t copy, std::uint32_t n, std::uint16_t v) {
        auto bytes = fat_bytes(copy);
        const std::size_t at = n * 3 / 2;
        std::uint16_t pair = std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
        // Four bits of the pair belong to the neighbouring entry and are kept: the low four when n
        // is odd, the high four when it is even.
        pair = (n & 1) ? std::uint16_t((pair & 0x000F) | (v << 4)) : std::uint16_t((pair & 0xF000) | v);
        bytes[at] = std::uint8_t(pair);
        bytes[at + 1] = std::uint8_t(pair >> 8);
        put_fat_bytes(copy, bytes);
    }
    std::vector<std::uint32_t> chain(std::uint32_t first) {
        std::vector<std::uint32_t> out;
        // Stops at an end mark, a free entry or entry 1. A loop is not noticed, so a chain has to
        // be read before it is bent back on itself.
        for (std::uint32_t c = first; c >= 2 && c < 0xFF8; c = fat(c)) out.push_back(c);
        return out;
    }
    // The 32 bytes of entry `index` in the directory at `dir_cluster` (0: root), changed by `edit`.
    void edit_entry(std::uint16_t dir_cluster, std::uint32_t index, const std::function<void(std::uint8_t*)>& edit) {
        // Data clusters are numbered from 2, and a 512-byte sector holds 16 entries: index 17 is
        // in the second sector at byte 32. The directory's chain is not followed, so for a
        // subdirectory the index must lie within its first cluster.
        const std::uint32_t lba = (dir_cluster == 0 ? info_.first_root_sector
                                                    : info_.first_data_sector + (dir_cluster - 2u) * info_.sectors_per_cluster) +
                                  index / 16;
        std::vector<std::uint8_t> sector(512);
        // A failed assertion leaves only this function; the calling test carries on with the
        // failure recorded.
        ASSERT_EQ(d_.read(lba, sector), disk::DiskStatus::ok);
        edit(sector.data() + (index % 16) * 32);
        ASSERT_EQ(d_.write(lba, sector), disk::DiskStatus::ok);
    }

private:
    std::vector<std::uint8_t> fat_bytes(std::uint32_t copy) {
        // A copy is read and written back whole, so an entry whose two bytes straddle a sector
        // boundary needs no special care.
        std::vector<std::uint8_t> bytes(info_.sectors_per_fat * 512u);
        EXPECT_EQ(d_.read(info_.reserved_sectors + copy * info_.sectors_per_fat, bytes), disk::DiskStatus::ok);
        return bytes;
    }
    void put_fat_bytes(std::uint32_t copy, const std::vector<std::uint8_t>& bytes) {
        EXPECT_EQ(d_.write(info_.reserved_sectors + copy * info_.sectors_per_fat, bytes), disk::DiskStatus::ok);
    }
    disk::BlockDevice& d_;
    fat::VolumeInfo info_;
};

// Looked up while the volume is still whole, so the damage can find its clusters and directory
// slots.
struct Entries {
    fat::DirEntry a, b, dir, sub;
};

// B: holds A.TXT (3 clusters), B.TXT (4 clusters) and DIR\SUB.
Entries populate(disk::BlockDevice& b) {
    EXPECT_TRUE(fat::make_file_system(b).ok());
    auto volume = fat::FatVolume::mount(b);
    // With 512-byte clusters, 1536 bytes fill three exactly, and the 2000 bytes of B.TXT need a
    // fourth that is only partly used.
    EXPECT_TRUE(volume->write_file("A.TXT", std::vector<std::uint8_t>(1536, 'a')).ok());
    EXPECT_TRUE(volume->write_file("B.TXT", std::vector<std::uint8_t>(2000, 'b')).ok());
    EXPECT_TRUE(volume->make_directory("DIR").ok());
    EXPECT_TRUE(volume->make_directory("DIR\\SUB").ok());
    // One more cluster, so the five items take 3 + 4 + 1 + 1 + 1 = 10 clusters in all.
    EXPECT_TRUE(volume->write_file("DIR\\SUB\\C.TXT", std::vector<std::uint8_t>(100, 'c')).ok());
    return {*volume->stat("A.TXT"), *volume->stat("B.TXT"), *volume->stat("DIR"), *volume->stat("DIR\\SUB")};
}

// A formatted 1.44M diskette in B, holding what populate() writes.
Entries populated_b(TestPc& t) {
    // The test keeps this image in t.b, so it can change and compare the very bytes the PC's drive
    // B works on.
    t.b = diskette_image(1440, false);
    t.pc->insert_diskette(1, t.b);
    return populate(*t.b);
}

// One kind of damage and the report it must cause. Each text in `said` may span lines and is
// searched for on its own, so other output and the order of messages don't matter.
struct Damage {
    std::string name;
    std::function<void(Raw&, const Entries&)> apply;
    std::vector<std::string> said;  // lines CHKDSK shows without /F
};

// GoogleTest finds this by argument lookup and shows the name when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// Each case starts from a fresh populate(), so the counts expected here rest on its files alone.
std::vector<Damage> damages() {
    return {
        {"chain that loops on itself",
         [](Raw& r, const Entries& e) {
             // The third cluster points back to the first. The three clusters still match the 1536
             // bytes of the entry, so no size message is expected.
             const auto c = r.chain(e.a.first_cluster);
             r.set_fat(c[2], std::uint16_t(c[0]));
         },
         {"B:\\A.TXT\r\n   Has invalid cluster, file truncated"}},
        {"chain that points past the end",
         [](Raw& r, const Entries& e) { r.set_fat(r.chain(e.a.first_cluster)[1], 0xF00); },
         {"B:\\A.TXT\r\n   Has invalid cluster, file truncated", "B:\\A.TXT\r\n   Allocation error, size adjusted",
          "1 lost clusters found in 1 chains."}},
        {"chain that runs into a free cluster",
         [](Raw& r, const Entries& e) { r.set_fat(r.chain(e.a.first_cluster)[1], 0); },
         {"B:\\A.TXT\r\n   Has invalid cluster, file truncated", "B:\\A.TXT\r\n   Allocation error, size adjusted",
          "1 lost clusters found in 1 chains."}},
        {"two files sharing clusters",
         [](Raw& r, const Entries& e) {
             const auto b = r.chain(e.b.first_cluster);
             // B.TXT now runs through its own first two clusters and then all three of A.TXT. That
             // makes five where 2000 bytes need four, hence the size message for B.TXT.
             r.set_fat(b[1], std::uint16_t(e.a.first_cluster));
             // The two clusters cut off are freed; left linked, they would count as a lost chain
             // as well.
             r.set_fat(b[2], 0);
             r.set_fat(b[3], 0);
         },
         {"B:\\A.TXT\r\n   Is cross linked on cluster", "B:\\B.TXT\r\n   Is cross linked on cluster",
          "B:\\B.TXT\r\n   Allocation error, size adjusted"}},
        {"first cluster past the end",
         [](Raw& r, const Entries& e) {
             r.edit_entry(0, e.b.index, [](std::uint8_t* x) {
                 // Bytes 26 and 27 hold the first cluster, low byte first, so this is 0xF00 =
                 // 3840, more clusters than a diskette of 2880 sectors can have. The four clusters
                 // of B.TXT are left without an owner.
                 x[26] = 0x00;
                 x[27] = 0x0F;
             });
         },
         {"B:\\B.TXT\r\n   First cluster number is invalid, entry truncated", "4 lost clusters found in 1 chains."}},
        {"size larger than its chain",
         [](Raw& r, const Entries& e) { r.edit_entry(0, e.a.index, [](std::uint8_t* x) { x[29] = 0x40; }); },
         {"B:\\A.TXT\r\n   Allocation error, size adjusted"}},
        {"first FAT copy zeroed",
         [](Raw& r, const Entries&) { r.zero_fat(0); },
         {"File allocation table bad, drive B:\r\n   FAT 1 lacks its media entries\r\n   FAT 1 differs from FAT 2"}},
        {"FATs without their media entries",
         [](Raw& r, const Entries&) {
             // Both copies are changed alike, so they lack their media entries but don't differ
             // from each other.
             r.zero_reserved_entries(0);
             r.zero_reserved_entries(1);
         },
         {"File allocation table bad, drive B:\r\n   FAT 1 lacks its media entries\r\n   FAT 2 lacks its media entries"}},
        {"second FAT copy differs",
         [](Raw& r, const Entries& e) { r.set_fat_in_copy(1, r.chain(e.b.first_cluster)[1], 0xFFF); },
         {"File allocation table bad, drive B:\r\n   FAT 2 differs from FAT 1"}},
        {"dot entry naming another directory",
         [](Raw& r, const Entries& e) { r.edit_entry(e.dir.first_cluster, 0, [](std::uint8_t* x) { x[26] = 0x50; }); },
         {"B:\\DIR\r\n   Invalid . entry, corrected"}},
        {"dot-dot entry naming the root for a deeper directory",
         [](Raw& r, const Entries& e) {
             // Entry 1 of a directory is its dot-dot entry, where cluster 0 means the root. The
             // parent of SUB is DIR, so the entry should hold the first cluster of DIR.
             r.edit_entry(e.sub.first_cluster, 1, [](std::uint8_t* x) {
                 x[26] = 0;
                 x[27] = 0;
             });
         },
         {"B:\\DIR\\SUB\r\n   Invalid .. entry, corrected"}},
        {"directory with a size",
         [](Raw& r, const Entries& e) { r.edit_entry(0, e.dir.index, [](std::uint8_t* x) { x[29] = 0x02; }); },
         {"B:\\DIR\r\n   Directory size not zero, corrected"}},
        {"directory that contains itself",
         [](Raw& r, const Entries& e) {
             // The entry for SUB inside DIR now leads back to DIR. The old clusters of SUB and of
             // C.TXT can't be reached any more, which makes two lost chains of one cluster each.
             r.edit_entry(e.dir.first_cluster, e.sub.index, [&](std::uint8_t* x) {
                 x[26] = std::uint8_t(e.dir.first_cluster);
                 x[27] = std::uint8_t(e.dir.first_cluster >> 8);
             });
         },
         {"B:\\DIR\\SUB\r\n   Invalid sub-directory entry.", "2 lost clusters found in 2 chains."}},
        {"lost chain",
         [](Raw& r, const Entries&) {
             // Clusters 100 and 101 lie beyond the ten in use, so this chain has no directory
             // entry leading to it.
             r.set_fat(100, 101);
             r.set_fat(101, 0xFFF);
         },
         {"2 lost clusters found in 1 chains."}},
    };
}

// The screen as CHKDSK wrote it, lines joined with CR LF, for multi-line finds.
std::string screen_lines(const std::string& screen) {
    // Screen rows come padded with spaces and split by line feeds. Cutting the padding and ending
    // each row with CR LF lets a two-line message be found as one string; a last row without a
    // line feed is kept too.
    std::string out;
    std::size_t start = 0;
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        std::string line = screen.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\r\n";
        start = end + 1;
    }
    return out;
}

class ChkdskDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(ChkdskDamage, IsReportedAndMendedByF) {
    // A missing fsck.fat fails the test rather than skipping it, as it is the outside judge of
    // both the damage and the repair.
    ASSERT_FALSE(find_tool("fsck.fat").empty()) << "fsck.fat is needed for this test";
    TestPc t(default_flavour());
    const Entries entries = populated_b(t);
    Raw raw(*t.b);
    GetParam().apply(raw, entries);
    // Copied after the damage and before CHKDSK runs, both for fsck.fat to look at and to show
    // later that nothing was written.
    const auto damaged = std::vector<std::uint8_t>(t.b->bytes().begin(), t.b->bytes().end());
    const auto [damaged_clean, fsck_said] = fsck_image(damaged);
    // Guards the case itself: damage that fsck.fat does not see would make its verdict after the
    // repair worthless.
    EXPECT_FALSE(damaged_clean) << "fsck.fat finds no fault either:\n" << fsck_said;

    // Answers the question about lost chains where the damage leads to one; in other cases the key
    // is left over and cleared below.
    t.frontend.keys.push_back(key_for_char('n'));
    EXPECT_EQ(t.run("chkdsk b:"), 0);
    std::string said = screen_lines(t.screen());
    EXPECT_NE(said.find("Corrections will not be written to disk"), std::string::npos) << said;
    for (const auto& line : GetParam().said) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    // Compares the whole image, so a change anywhere on the diskette is caught.
    EXPECT_TRUE(std::equal(damaged.begin(), damaged.end(), t.b->bytes().begin())) << "written without /F";

    t.frontend.keys.clear();
    t.frontend.keys.push_back(key_for_char('y'));
    // Clears the screen so that the searches below can't match text from the run before.
    EXPECT_EQ(t.run("cls"), 0);
    EXPECT_EQ(t.run("chkdsk b: /f"), 0);
    said = screen_lines(t.screen());
    // This notice belongs to a run without /F; seeing it would mean the switch was not taken in.
    EXPECT_EQ(said.find("F parameter not specified"), std::string::npos) << said;

    const auto [mended_clean, fsck_after] = fsck_image(t.b->bytes());
    // The repair is judged by fsck.fat rather than by CHKDSK's own word.
    EXPECT_TRUE(mended_clean) << fsck_after;

    // Mended: a second look finds nothing.
    t.frontend.keys.clear();
    EXPECT_EQ(t.run("cls"), 0);
    EXPECT_EQ(t.run("chkdsk b:"), 0);
    said = screen_lines(t.screen());
    EXPECT_EQ(said.find("Errors found"), std::string::npos) << said;
    EXPECT_EQ(said.find("lost clusters"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Damages, ChkdskDamage, ::testing::ValuesIn(damages()), [](const auto& info) {
    std::string name = info.param.name;
    // "chain that loops on itself" becomes chain_that_loops_on_itself. The cast is needed because
    // isalnum is undefined for negative char values.
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// A zeroed FAT (both copies) no longer shows the whole disk free beside the
// files: each file and directory keeps the cluster its entry names.
TEST(Chkdsk, ZeroedFatDoesNotShowTheFilesSpaceAsFree) {
    TestPc t(default_flavour());
    populated_b(t);
    Raw raw(*t.b);
    // With both copies zeroed alike, the directory entries are the only record left of which
    // clusters are in use.
    raw.zero_fat(0);
    raw.zero_fat(1);
    EXPECT_EQ(t.run("chkdsk b:"), 0);
    char line[64];
    // Five clusters stay taken, one each for A.TXT, B.TXT, DIR, SUB and C.TXT, since the links to
    // the other five are gone. The width of 10 matches the column CHKDSK prints its numbers in.
    std::snprintf(line, sizeof line, "%10llu bytes available on disk",
                  static_cast<unsigned long long>((raw.info().cluster_count - 5u) * 512u));
    EXPECT_NE(t.screen().find(line), std::string::npos) << t.screen();
    // Both directories are still found, so the walk got down to SUB without any links in the FAT.
    EXPECT_NE(t.screen().find("bytes in 2 directories"), std::string::npos) << t.screen();
}

TEST(Chkdsk, LostChainsBecomeFilesWithF) {
    TestPc t(default_flavour());
    populated_b(t);
    Raw raw(*t.b);
    // Two chains without an owner: 200 to 201, and 300 alone, which makes three clusters.
    raw.set_fat(200, 201);
    raw.set_fat(201, 0xFFF);
    raw.set_fat(300, 0xFFF);
    t.frontend.keys.push_back(key_for_char('y'));
    // The switch follows the drive with no space between, so this also tests that way of writing
    // it.
    EXPECT_EQ(t.run("chkdsk b:/f"), 0);
    EXPECT_NE(t.screen().find("3 lost clusters found in 2 chains."), std::string::npos) << t.screen();
    // Mounted only after CHKDSK has ended, so the files are looked up on the disk as it was left.
    auto volume = fat::FatVolume::mount(*t.b);
    // A lost chain has no recorded length, so its file gets the full size of its clusters: 2 * 512
    // = 1024 for the first chain and 512 for the second.
    EXPECT_EQ(volume->stat("FILE0000.CHK")->size, 1024u);
    EXPECT_EQ(volume->stat("FILE0001.CHK")->size, 512u);
}

}  // namespace
}  // namespace slotdisk::dosutil::test
