/*
 * Formats an in-memory diskette, damages its bytes directly and checks that mounting or using the
 * volume reports an error instead of crashing or hanging. The fixture builds a small tree whose
 * cluster numbers the tests rely on, and its helpers patch FAT entries and directory records
 * behind the volume's back. Tests therefore damage the image first and mount afterwards, so that a
 * volume starts from the damaged bytes and not from sectors it read earlier. The cases go from the
 * parameter block through file chains and directory links to random bytes.
 */
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "test_device.hpp"
#include "walk.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace slotdisk::fat {
namespace {

using testing::pattern_bytes;
using testing::VectorDevice;

// A 1.44M diskette: FATs at sectors 1 and 10, root at 19, data from 33, one sector per cluster.
class Damaged : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(make_file_system(dev));
        auto v = FatVolume::mount(dev);
        ASSERT_TRUE(v);
        ASSERT_TRUE(v->write_file("FILE.BIN", pattern_bytes(5 * 512, 1)));  // clusters 2..6
        ASSERT_TRUE(v->make_directory("DIR"));                                // cluster 7
        ASSERT_TRUE(v->make_directory("DIR\\SUB"));                           // cluster 8
        ASSERT_TRUE(v->make_directory("OTHER"));                              // cluster 9
        ASSERT_TRUE(v->write_file("DIR\\SUB\\IN.TXT", pattern_bytes(100, 2)));
        // The tests patch clusters by number, so a change in allocation order has to stop here and
        // not show up as puzzling failures later.
        ASSERT_EQ(v->stat("FILE.BIN")->first_cluster, 2);
        ASSERT_EQ(v->stat("DIR")->first_cluster, 7);
        ASSERT_EQ(v->stat("DIR\\SUB")->first_cluster, 8);
    }
    // Packs a 12-bit entry into both FAT copies, leaving the neighbour that shares a byte intact.
    // Cluster 3 sits at offset 3 + 1 = 4: its low four bits go into the top half of byte 4 and the
    // other eight into byte 5. An even cluster fills its first byte and the low half of the
    // second.
    void set_fat(std::uint16_t cluster, std::uint16_t value) {
        for (std::size_t fat : {512u, 10u * 512}) {
            std::size_t at = fat + cluster + cluster / 2;
            if (cluster & 1) {
                dev.bytes[at] = static_cast<std::uint8_t>((dev.bytes[at] & 0x0F) | (value << 4));
                dev.bytes[at + 1] = static_cast<std::uint8_t>(value >> 4);
            } else {
                dev.bytes[at] = static_cast<std::uint8_t>(value);
                dev.bytes[at + 1] = static_cast<std::uint8_t>((dev.bytes[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
            }
        }
    }
    // Root slot 0 is FILE.BIN, 1 is DIR.
    std::uint8_t* root_entry(unsigned slot) { return dev.bytes.data() + 19 * 512 + slot * 32; }
    // FAT fields are little-endian whatever the host is, hence the byte-by-byte store.
    void put16(std::uint8_t* p, std::uint16_t v) { p[0] = v & 0xFF, p[1] = v >> 8; }
    void put32(std::uint8_t* p, std::uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }
    FatVolume mount() {
        auto v = FatVolume::mount(dev);
        EXPECT_TRUE(v);
        return std::move(*v);
    }

    VectorDevice dev{2880};
};

TEST_F(Damaged, BadParameterBlocksAreRefusedAtMount) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        FatError error;
    };
    // Offsets are those of the boot sector's fields, low byte first. Setting 0x0C to 4 makes the
    // sector size 0x0400 = 1024; 0x1388 is 5000 sectors on a device of 2880; 0x0B40 reserved
    // sectors are 2880, which leaves no room for data. The cases patch one field of an otherwise
    // valid block, except the all-zero one, so the expected error comes from that field's check.
    const std::vector<Case> cases{
        {"all zeros", [](auto& b) { std::fill(b.begin(), b.begin() + 512, 0); }, FatError::corrupt},
        {"1024-byte sectors", [](auto& b) { b[0x0C] = 4; }, FatError::unsupported},
        {"no sectors per cluster", [](auto& b) { b[0x0D] = 0; }, FatError::corrupt},
        {"3 sectors per cluster", [](auto& b) { b[0x0D] = 3; }, FatError::corrupt},
        {"no reserved sector", [](auto& b) { b[0x0E] = 0; }, FatError::corrupt},
        {"no FAT", [](auto& b) { b[0x10] = 0; }, FatError::corrupt},
        {"three FATs", [](auto& b) { b[0x10] = 3; }, FatError::corrupt},
        {"no root entries (FAT32)", [](auto& b) { b[0x11] = b[0x12] = 0; }, FatError::unsupported},
        {"no size", [](auto& b) { b[0x13] = b[0x14] = 0; }, FatError::corrupt},
        {"bigger than the device", [](auto& b) { b[0x13] = 0x88, b[0x14] = 0x13; }, FatError::corrupt},
        {"no FAT size (FAT32)", [](auto& b) { b[0x16] = 0; }, FatError::unsupported},
        {"FAT too small", [](auto& b) { b[0x16] = 1; }, FatError::corrupt},
        {"reserved area fills the disk", [](auto& b) { b[0x0E] = 0x40, b[0x0F] = 0x0B; }, FatError::corrupt},
    };
    const auto good = dev.bytes;
    for (const auto& c : cases) {
        // Starts from the undamaged image again, so damage does not pile up from case to case.
        dev.bytes = good;
        c.damage(dev.bytes);
        auto v = FatVolume::mount(dev);
        ASSERT_FALSE(v) << c.what;
        EXPECT_EQ(v.error(), c.error) << c.what;
    }
}

TEST_F(Damaged, TooManyClustersIsUnsupported) {
    VectorDevice big(70000);
    FormatOptions o;
    o.sectors_per_cluster = 1;
    o.type = FatType::fat16;
    // One sector per cluster would give more clusters than FAT16 can number, so the formatter
    // itself refuses and the image has to be made with two and patched.
    EXPECT_EQ(make_file_system(big, o).error(), FatError::invalid_parameter);
    o.sectors_per_cluster = 2;
    ASSERT_TRUE(make_file_system(big, o));
    // The FAT was sized for about half as many clusters, but mount tests the upper limit before
    // the FAT's size, so the answer is unsupported and not corrupt.
    big.bytes[0x0D] = 1;  // now 69000-odd clusters
    EXPECT_EQ(FatVolume::mount(big).error(), FatError::unsupported);
}

TEST_F(Damaged, BrokenChainsGiveCorrupt) {
    struct Case {
        const char* what;
        std::function<void(Damaged&)> damage;
    };
    // The volume has 2847 clusters, so the last valid number is 2848 (0xB20) and both 0xF00 and
    // 0xFFF lie outside as links or starts. In a directory record, offset 26 holds the first
    // cluster and offset 28 the size. FILE.BIN owns five clusters, so a size of six sectors
    // outruns its chain.
    const std::vector<Case> cases{
        {"next cluster past the end", [](Damaged& d) { d.set_fat(3, 0xF00); }},
        {"next cluster 1", [](Damaged& d) { d.set_fat(3, 1); }},
        {"free cluster inside the chain", [](Damaged& d) { d.set_fat(3, 0); }},
        {"bad-cluster mark inside the chain", [](Damaged& d) { d.set_fat(3, 0xFF7); }},
        {"chain ends early", [](Damaged& d) { d.set_fat(3, 0xFFF); }},
        {"size beyond the chain", [](Damaged& d) { d.put32(d.root_entry(0) + 28, 6 * 512); }},
        {"size beyond the volume", [](Damaged& d) { d.put32(d.root_entry(0) + 28, 0xFFFFFFF0); }},
        {"first cluster past the end", [](Damaged& d) { d.put16(d.root_entry(0) + 26, 0xFFF); }},
        {"no first cluster", [](Damaged& d) { d.put16(d.root_entry(0) + 26, 0); }},
        {"loop with a huge size", [](Damaged& d) { d.set_fat(6, 2), d.put32(d.root_entry(0) + 28, 0x7FFFFFFF); }},
    };
    const auto good = dev.bytes;
    for (const auto& c : cases) {
        dev.bytes = good;
        c.damage(*this);
        auto vol = mount();
        EXPECT_EQ(vol.read_file("FILE.BIN").error(), FatError::corrupt) << c.what;
    }
}

TEST_F(Damaged, LoopsEndInCorruptNotInAHang) {
    set_fat(6, 3);  // FILE.BIN: 2 3 4 5 6 3 4 5 6 ...
    auto vol = mount();
    EXPECT_EQ(vol.remove("FILE.BIN").error(), FatError::corrupt);
    // The failed removal must have left the entry in place, or this open would fail.
    auto h = vol.open("FILE.BIN", OpenMode::read_write);
    ASSERT_TRUE(h);
    // The seek past the end succeeds; the write after it is what has to meet the looping chain and
    // give up.
    ASSERT_TRUE(vol.seek(*h, 100000));
    EXPECT_FALSE(vol.write(*h, pattern_bytes(10, 1)));

    // A directory whose chain loops onto itself.
    set_fat(7, 7);
    auto again = mount();
    EXPECT_EQ(again.list("DIR").error(), FatError::corrupt);
    EXPECT_EQ(again.read_file("DIR\\SUB\\IN.TXT").error(), FatError::corrupt);
}

TEST_F(Damaged, DirectoryCyclesAreBounded) {
    // DIR\SUB's ".." names SUB itself, so walking up never reaches the root.
    std::uint8_t* dotdot = dev.bytes.data() + (33 + 8 - 2) * 512 + 32;
    // Cluster 8 lies at sector 33 + 8 - 2 = 39, and \"..\" is its second 32-byte record.
    put16(dotdot + 26, 8);
    auto vol = mount();
    EXPECT_EQ(vol.rename("OTHER", "DIR\\SUB\\OTHER").error(), FatError::corrupt);
    // SUB's entry points back at DIR: paths may repeat but each lookup ends.
    std::uint8_t* sub = dev.bytes.data() + (33 + 7 - 2) * 512 + 64;
    // SUB is the third record of DIR's cluster, after \".\" and \"..\". With its first cluster set
    // to 7, DIR\\SUB is DIR itself, which is why moving DIR below it is refused.
    put16(sub + 26, 7);
    auto vol2 = mount();
    EXPECT_TRUE(vol2.list("DIR\\SUB\\SUB\\SUB\\SUB"));
    EXPECT_EQ(vol2.rename("DIR", "DIR\\SUB\\X").error(), FatError::access_denied);
    auto counts = testing::walk_volume(vol2, false);
    EXPECT_EQ(counts.directories, 3u) << "root, DIR and OTHER, each once";
    // A directory entry without a cluster.
    put16(root_entry(1) + 26, 0);
    auto vol3 = mount();
    // Cluster 0 is the number that stands for the root inside the library, so an entry carrying it
    // must not quietly list the root.
    EXPECT_EQ(vol3.list("DIR").error(), FatError::corrupt);
}

TEST_F(Damaged, RandomDamageNeverCrashes) {
    const auto good = dev.bytes;
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        dev.bytes = good;
        // Metadata and the first data clusters, where damage matters.
        int flips = 1 + static_cast<int>(rng() % 40);
        // Covers sectors 0 to 44: boot sector, both FATs, the root and clusters 2 to 13. As the
        // boot sector is included, some rounds may already be refused at mount, and that counts as
        // a good outcome.
        for (int i = 0; i < flips; ++i) dev.bytes[rng() % (45 * 512)] = static_cast<std::uint8_t>(rng());
        auto vol = FatVolume::mount(dev);
        if (!vol) continue;
        testing::walk_volume(*vol, true);
    }
}

}  // namespace
}  // namespace slotdisk::fat
