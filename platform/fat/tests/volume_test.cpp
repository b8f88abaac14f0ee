/*
 * Runs the FAT volume code through files, directories, attributes, renames and device errors, once
 * on a FAT12 diskette and once on a FAT16 partition. The fixture formats a memory device and
 * mounts it; tests then work through the volume and compare with expected bytes and free-cluster
 * counts. Remounting separates what is on the medium from what is only cached. Tests also reach
 * below the volume, to compare the FAT copies or to make the device fail.
 */
#include "slotdisk/disk/devices.hpp"
#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "test_device.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace slotdisk::fat {
namespace {

using testing::pattern_bytes;
using testing::VectorDevice;

// The two shapes the system uses: a 1.44M diskette (FAT12) and a partition
// of a 615x4x17 fixed disk starting at sector 17 (FAT16).
struct Shape {
    const char* name;
    std::uint32_t disk_sectors;
    std::uint32_t partition_start;  // 0: the whole device
    FatType type;
};

// GoogleTest finds this by argument-dependent lookup; without it a Shape would be printed as raw
// bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

// The device is the diskette itself or the partition on top of the disk, and the volume sits on
// that.
class VolumeTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape& s = GetParam();
        disk = std::make_unique<VectorDevice>(s.disk_sectors);
        if (s.partition_start) {
            part = std::make_unique<disk::Partition>(*disk, s.partition_start, s.disk_sectors - s.partition_start);
            device = part.get();
        } else {
            device = disk.get();
        }
        FormatOptions o;
        // Zero for the diskette, 17 for the partition: the number of sectors before the volume.
        o.hidden_sectors = s.partition_start;
        auto info = make_file_system(*device, o);
        ASSERT_TRUE(info) << to_string(info.error());
        ASSERT_EQ(info->type, s.type);
        remount();
    }
    // Drops the mounted volume with its cache and open handles, then mounts again from the device.
    // Handles from before must not be used afterwards.
    void remount() {
        vol.reset();
        // The lambda reads clock_now at each call, so a test can change the time without mounting
        // again.
        auto v = FatVolume::mount(*device, [this] { return clock_now; });
        ASSERT_TRUE(v) << to_string(v.error());
        vol.emplace(std::move(*v));
    }
    // Both FAT copies, byte for byte.
    void expect_fats_equal() {
        // Reads through the device, not the volume, so it sees what was really written. It counts
        // on two FATs, the second directly after the first.
        const auto& i = vol->info();
        std::vector<std::uint8_t> a(512), b(512);
        for (std::uint32_t s = 0; s < i.sectors_per_fat; ++s) {
            ASSERT_EQ(device->read(i.reserved_sectors + s, a), disk::DiskStatus::ok);
            ASSERT_EQ(device->read(i.reserved_sectors + i.sectors_per_fat + s, b), disk::DiskStatus::ok);
            ASSERT_EQ(a, b) << "FAT sector " << s;
        }
    }
    // Rounds up, and 0 bytes need 0 clusters. For 2049 bytes that is 5 clusters of 512 on the
    // diskette, or 2 of 2048 on the partition.
    std::uint32_t clusters_for(std::size_t bytes) const {
        auto bpc = vol->info().bytes_per_cluster();
        return static_cast<std::uint32_t>((bytes + bpc - 1) / bpc);
    }

    // Members are destroyed in reverse order, so the volume goes first, then the partition, then
    // the disk they refer to.
    std::unique_ptr<VectorDevice> disk;
    std::unique_ptr<disk::Partition> part;
    disk::BlockDevice* device = nullptr;
    std::optional<FatVolume> vol;
    FileTime clock_now{1991, 3, 14, 15, 9, 26};
};

TEST_P(VolumeTest, FilesOfManySizesRoundTripAndFreeSpaceFollows) {
    const std::uint32_t free0 = vol->free_clusters();
    std::uint32_t used = 0;
    // Sizes on and beside sector and cluster edges; 12295 is 24 * 512 + 7 and also 6 * 2048 + 7.
    // Together they take 235 clusters on the diskette and 63 on the partition.
    std::vector<std::size_t> sizes{0, 1, 511, 512, 513, 2048, 2049, 12295, 100000};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string name = "\\F" + std::to_string(i) + ".BIN";
        ASSERT_TRUE(vol->write_file(name, pattern_bytes(sizes[i], i)));
        used += clusters_for(sizes[i]);
    }
    EXPECT_EQ(vol->free_clusters(), free0 - used);
    remount();
    // After a mount the count must come from the medium, so clusters lost or still marked in the
    // FAT would show here.
    EXPECT_EQ(vol->free_clusters(), free0 - used) << "free count after mount";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto data = vol->read_file("F" + std::to_string(i) + ".BIN");
        ASSERT_TRUE(data);
        EXPECT_EQ(*data, pattern_bytes(sizes[i], i)) << sizes[i];
        // The same file was written as "\\F0.BIN" and read as "F0.BIN": the leading separator, its
        // kind and the letter case make no difference.
        auto st = vol->stat("/f" + std::to_string(i) + ".bin");
        ASSERT_TRUE(st);
        EXPECT_EQ(st->size, sizes[i]);
        EXPECT_EQ(st->attributes, attr::archive);
        EXPECT_EQ(st->modified, (FileTime{1991, 3, 14, 15, 9, 26}));
    }
    expect_fats_equal();
    for (std::size_t i = 0; i < sizes.size(); ++i) ASSERT_TRUE(vol->remove("F" + std::to_string(i) + ".BIN"));
    EXPECT_EQ(vol->free_clusters(), free0);
    remount();
    EXPECT_EQ(vol->free_clusters(), free0);
    auto left = vol->list("\\");
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
}

TEST_P(VolumeTest, SeekWriteTruncateInsideAndPastTheEnd) {
    auto h = vol->create("DATA");
    ASSERT_TRUE(h);
    auto head = pattern_bytes(1000, 1);
    ASSERT_EQ(*vol->write(*h, head), 1000u);
    // Past the end: the gap reads as zeros.
    ASSERT_EQ(*vol->seek(*h, 5000), 5000u);
    auto tail = pattern_bytes(700, 2);
    ASSERT_EQ(*vol->write(*h, tail), 700u);
    EXPECT_EQ(*vol->size(*h), 5700u);
    // Overwrite across a sector boundary.
    ASSERT_EQ(*vol->seek(*h, -4800, SeekOrigin::end), 900u);
    auto mid = pattern_bytes(300, 3);
    ASSERT_EQ(*vol->write(*h, mid), 300u);

    std::vector<std::uint8_t> expect(5700, 0);
    std::copy(head.begin(), head.end(), expect.begin());
    std::copy(tail.begin(), tail.end(), expect.begin() + 5000);
    // Copied last, because it overlaps the head.
    std::copy(mid.begin(), mid.end(), expect.begin() + 900);
    ASSERT_EQ(*vol->seek(*h, 0), 0u);
    std::vector<std::uint8_t> got(8000);
    // A read that meets the end returns the short count, not an error.
    ASSERT_EQ(*vol->read(*h, got), 5700u);
    got.resize(5700);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(*vol->read(*h, got), 0u) << "at the end";

    const auto free_before = vol->free_clusters();
    ASSERT_TRUE(vol->seek(*h, 513));
    ASSERT_TRUE(vol->truncate(*h));
    EXPECT_EQ(*vol->size(*h), 513u);
    // From 5700 to 513 bytes the chain goes from 12 to 2 clusters on the diskette and from 3 to 1
    // on the partition.
    EXPECT_EQ(vol->free_clusters(), free_before + clusters_for(5700) - clusters_for(513));
    ASSERT_TRUE(vol->seek(*h, 3000));
    ASSERT_TRUE(vol->truncate(*h));  // grows with zeros
    // Cutting to 513 before growing clears the old bytes from the expectation, just as the file
    // must not show its former contents again.
    expect.resize(513);
    expect.resize(3000, 0);
    // The refused seek leaves the handle usable, as the close after it shows.
    EXPECT_EQ(vol->seek(*h, -1, SeekOrigin::begin).error(), FatError::invalid_position);
    ASSERT_TRUE(vol->close(*h));
    EXPECT_EQ(*vol->read_file("DATA"), expect);
    expect_fats_equal();
}

TEST_P(VolumeTest, EveryWriteReachesTheDeviceBeforeClose) {
    auto h = vol->create("OPEN.TXT");
    ASSERT_TRUE(h);
    auto data = pattern_bytes(7000, 5);
    ASSERT_TRUE(vol->write(*h, data));
    // A second mount sees what the first wrote, handle still open.
    auto other = FatVolume::mount(*device);
    ASSERT_TRUE(other);
    // For this to work the data, the FAT chain and the size in the directory entry must all be on
    // the device already.
    EXPECT_EQ(*other->read_file("OPEN.TXT"), data);
}

TEST_P(VolumeTest, TwoHandlesOnOneFileShareItsChain) {
    const auto free0 = vol->free_clusters();
    auto a = vol->create("SHARED");
    ASSERT_TRUE(a);
    // At this point the file is empty and has no first cluster. The second handle must pick up the
    // chain that the first one allocates later.
    auto b = vol->open("SHARED", OpenMode::read_write);
    ASSERT_TRUE(b);
    auto first = pattern_bytes(3000, 1), second = pattern_bytes(100, 2);
    ASSERT_TRUE(vol->write(*a, first));
    ASSERT_TRUE(vol->write(*b, second));  // over the start, not a second chain
    EXPECT_EQ(*vol->size(*b), 3000u);
    std::copy(second.begin(), second.end(), first.begin());
    // Both handles are still open and are simply dropped; the contents must be complete without a
    // close.
    remount();
    EXPECT_EQ(*vol->read_file("SHARED"), first);
    EXPECT_EQ(vol->free_clusters(), free0 - clusters_for(3000));
}

TEST_P(VolumeTest, HandlesAndModes) {
    ASSERT_TRUE(vol->write_file("R.TXT", pattern_bytes(10, 1)));
    auto w = vol->open("R.TXT", OpenMode::write);
    ASSERT_TRUE(w);
    std::vector<std::uint8_t> buf(4);
    EXPECT_EQ(vol->read(*w, buf).error(), FatError::access_denied);
    auto r = vol->open("R.TXT", OpenMode::read);
    ASSERT_TRUE(r);
    EXPECT_EQ(vol->write(*r, buf).error(), FatError::access_denied);
    // Deleting would free clusters that the two handles still use.
    EXPECT_EQ(vol->remove("R.TXT").error(), FatError::access_denied) << "open files stay";
    EXPECT_EQ(vol->open_file_count(), 2u);
    ASSERT_TRUE(vol->close(*w));
    ASSERT_TRUE(vol->close(*r));
    // A closed handle is recognised, not closed twice or read through.
    EXPECT_EQ(vol->close(*r).error(), FatError::invalid_handle);
    EXPECT_EQ(vol->read(*r, buf).error(), FatError::invalid_handle);
    EXPECT_EQ(vol->create_new("R.TXT").error(), FatError::file_exists);
    // create empties an existing file, while create_new above refuses it.
    auto again = vol->create("R.TXT");  // truncates
    ASSERT_TRUE(again);
    EXPECT_EQ(*vol->size(*again), 0u);
}

TEST_P(VolumeTest, DirectoriesNestListAndRemove) {
    ASSERT_TRUE(vol->make_directory("\\SUB"));
    ASSERT_TRUE(vol->make_directory("\\SUB\\DEEP"));
    ASSERT_TRUE(vol->write_file("\\SUB\\DEEP\\FILE.TXT", pattern_bytes(3000, 9)));
    EXPECT_EQ(*vol->read_file("sub/deep/../deep/./file.txt"), pattern_bytes(3000, 9));

    auto listing = vol->list("\\SUB\\DEEP");
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->size(), 3u);
    EXPECT_EQ((*listing)[0].display_name(), ".");
    EXPECT_EQ((*listing)[1].display_name(), "..");
    // The parent link holds the cluster number of SUB, which is how \"..\" in a path is resolved.
    EXPECT_EQ((*listing)[1].first_cluster, vol->stat("SUB")->first_cluster);
    EXPECT_EQ((*listing)[2].display_name(), "FILE.TXT");
    auto up = vol->list("\\SUB\\..");
    ASSERT_TRUE(up);
    // The root holds SUB alone, with no dot entries of its own.
    EXPECT_EQ(up->size(), 1u) << "\\SUB\\.. is the root";

    struct Case { const char* path; FatError error; };
    // An absent last part is file_not_found. A gap or a plain file earlier in the path, an empty
    // part, or a step above the root is path_not_found.
    for (auto c : {Case{"\\SUB\\NOPE.TXT", FatError::file_not_found}, Case{"\\NODIR\\X", FatError::path_not_found},
                   Case{"\\SUB\\DEEP\\FILE.TXT\\X", FatError::path_not_found}, Case{"\\..", FatError::path_not_found},
                   Case{"\\SUB\\BAD*NAME", FatError::invalid_name}, Case{"\\SUB\\\\X", FatError::path_not_found}})
        EXPECT_EQ(vol->open(c.path).error(), c.error) << c.path;
    EXPECT_EQ(vol->open("\\SUB").error(), FatError::access_denied);
    EXPECT_EQ(vol->list("\\SUB\\DEEP\\FILE.TXT").error(), FatError::not_a_directory);
    EXPECT_EQ(vol->make_directory("\\SUB").error(), FatError::file_exists);
    EXPECT_EQ(vol->remove("\\SUB").error(), FatError::access_denied);
    EXPECT_EQ(vol->remove_directory("\\SUB").error(), FatError::directory_not_empty);
    EXPECT_EQ(vol->remove_directory("\\SUB\\DEEP\\FILE.TXT").error(), FatError::not_a_directory);
    EXPECT_EQ(vol->remove_directory("\\").error(), FatError::access_denied);

    const auto free_before = vol->free_clusters();
    // Innermost first, since a directory with entries is refused.
    ASSERT_TRUE(vol->remove("\\SUB\\DEEP\\FILE.TXT"));
    ASSERT_TRUE(vol->remove_directory("\\SUB\\DEEP"));
    ASSERT_TRUE(vol->remove_directory("\\SUB"));
    // The file gives back 6 or 2 clusters, and each of the two directories one.
    EXPECT_EQ(vol->free_clusters(), free_before + clusters_for(3000) + 2);
    expect_fats_equal();
}

TEST_P(VolumeTest, SubDirectoryGrowsPastOneCluster) {
    ASSERT_TRUE(vol->make_directory("MANY"));
    // Two clusters' worth of entries plus five: 37 files on the diskette, 133 on the partition.
    // With the dot entries that needs a third cluster in both shapes.
    const unsigned count = vol->info().bytes_per_cluster() / 32 * 2 + 5;
    for (unsigned i = 0; i < count; ++i)
        ASSERT_TRUE(vol->write_file("MANY\\F" + std::to_string(i), pattern_bytes(i, i))) << i;
    remount();
    auto listing = vol->list("MANY");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), count + 2);
    EXPECT_EQ(*vol->read_file("MANY\\F" + std::to_string(count - 1)), pattern_bytes(count - 1, count - 1));
    for (unsigned i = 0; i < count; ++i) ASSERT_TRUE(vol->remove("MANY\\F" + std::to_string(i)));
    // Deleted entries remain in the directory's clusters but must not count as content.
    EXPECT_TRUE(vol->remove_directory("MANY"));
}

TEST_P(VolumeTest, GrowingDirectoryZeroesAClusterThatHeldADeletedFile) {
    ASSERT_TRUE(vol->make_directory("SUB"));
    // 14 files on the diskette, 62 on the partition. Being empty they take no clusters, so SUB's
    // single cluster is exactly full and the next free one goes to JUNK.BIN.
    const unsigned fill = vol->info().bytes_per_cluster() / 32 - 2;  // after "." and ".."
    for (unsigned i = 0; i < fill; ++i) ASSERT_TRUE(vol->write_file("SUB\\F" + std::to_string(i), {}));
    // Data that reads as directory entries, in the cluster after SUB's.
    std::vector<std::uint8_t> junk(vol->info().bytes_per_cluster());
    // An entry is 32 bytes long, with the name in the first 11 and the attributes in the twelfth.
    for (std::size_t at = 0; at < junk.size(); at += 32) {
        std::copy_n("STRAY   TXT", 11, junk.begin() + std::ptrdiff_t(at));
        junk[at + 11] = 0;
    }
    ASSERT_TRUE(vol->write_file("JUNK.BIN", junk));
    ASSERT_TRUE(vol->remove("JUNK.BIN"));
    remount();  // allocation starts from the first free cluster again: JUNK.BIN's
    // SUB is full, so this needs a new directory cluster before one for the data, and the
    // directory gets the junk. A zero first byte ends a directory; without clearing, the stray
    // entries would follow NEW.TXT.
    ASSERT_TRUE(vol->write_file("SUB\\NEW.TXT", pattern_bytes(10, 1)));
    // The first round may be answered from the cache, the second must come from the device.
    for (bool fresh : {false, true}) {
        if (fresh) remount();
        auto listing = vol->list("SUB");
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->size(), fill + 3) << (fresh ? "read back" : "cached");
        for (const auto& e : *listing) EXPECT_NE(e.display_name(), "STRAY.TXT");
    }
}

TEST_P(VolumeTest, FullRootIsAccessDenied) {
    // The root has a fixed size here, 224 or 512 entries, and cannot grow like a subdirectory. The
    // files are empty, so it fills up while clusters stay free.
    const unsigned root = vol->info().root_entries;
    for (unsigned i = 0; i < root; ++i) ASSERT_TRUE(vol->close(*vol->create("R" + std::to_string(i)))) << i;
    EXPECT_EQ(vol->create("ONEMORE").error(), FatError::access_denied);
    EXPECT_EQ(vol->make_directory("ONEMORE").error(), FatError::access_denied);
    // One deleted entry is enough, because its slot is used again.
    ASSERT_TRUE(vol->remove("R7"));
    EXPECT_TRUE(vol->create("ONEMORE"));
}

TEST_P(VolumeTest, FullDiskWritesWhatFitsThenDiskFull) {
    const std::uint32_t bpc = vol->info().bytes_per_cluster();
    const std::uint64_t room = vol->free_bytes();
    auto h = vol->create("BIG");
    ASSERT_TRUE(h);
    std::vector<std::uint8_t> chunk(1 << 20, 0x5A);
    std::uint64_t written = 0;
    while (true) {
        // On the diskette there are 2847 clusters, 1457664 bytes. The first write takes 1048576,
        // the second returns a short count of 409088, and only the third fails.
        auto n = vol->write(*h, chunk);
        if (!n) {
            EXPECT_EQ(n.error(), FatError::disk_full);
            break;
        }
        written += *n;
        // Ends the loop if the counts ever add up to more than the volume holds.
        ASSERT_LE(written, room);
    }
    EXPECT_EQ(written, room);
    EXPECT_EQ(vol->free_clusters(), 0u);
    EXPECT_EQ(vol->make_directory("D").error(), FatError::disk_full);
    // Overwriting inside the file needs no new cluster.
    ASSERT_TRUE(vol->seek(*h, -1, SeekOrigin::end));
    EXPECT_EQ(*vol->write(*h, std::span(chunk).first(1)), 1u);
    ASSERT_TRUE(vol->close(*h));
    ASSERT_TRUE(vol->remove("BIG"));
    EXPECT_EQ(vol->free_bytes(), room);
    EXPECT_EQ(room % bpc, 0u);
}

TEST_P(VolumeTest, AttributesGuardFiles) {
    ASSERT_TRUE(vol->write_file("RO.TXT", pattern_bytes(100, 1), attr::read_only | attr::hidden));
    auto st = vol->stat("RO.TXT");
    ASSERT_TRUE(st);
    // Writing adds the archive bit to the attributes asked for.
    EXPECT_EQ(st->attributes, attr::read_only | attr::hidden | attr::archive);
    EXPECT_EQ(vol->open("RO.TXT", OpenMode::read_write).error(), FatError::access_denied);
    // create would empty the file, so the read-only bit blocks it just as it blocks writing and
    // removal.
    EXPECT_EQ(vol->create("RO.TXT").error(), FatError::access_denied);
    EXPECT_EQ(vol->remove("RO.TXT").error(), FatError::access_denied);
    auto reader = vol->open("RO.TXT", OpenMode::read);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(vol->close(*reader));
    // This bit decides how the entry's clusters are read, so it cannot be set from outside.
    EXPECT_EQ(vol->set_attributes("RO.TXT", attr::directory).error(), FatError::access_denied);
    ASSERT_TRUE(vol->set_attributes("RO.TXT", 0));
    EXPECT_EQ(vol->stat("RO.TXT")->attributes, 0);
    EXPECT_TRUE(vol->remove("RO.TXT"));
    EXPECT_EQ(vol->create("LABEL", attr::volume_label).error(), FatError::access_denied);
}

TEST_P(VolumeTest, FindFollowsAttributeMaskAndPattern) {
    ASSERT_TRUE(vol->write_file("A.COM", {}));
    ASSERT_TRUE(vol->write_file("B.EXE", {}));
    ASSERT_TRUE(vol->write_file("HID.COM", {}, attr::hidden));
    ASSERT_TRUE(vol->write_file("SYS.COM", {}, attr::system));
    ASSERT_TRUE(vol->make_directory("DIR.COM"));
    ASSERT_TRUE(vol->set_label("MY DISK"));
    auto names = [&](std::string_view pattern, std::uint8_t mask) {
        std::vector<std::string> out;
        auto found = vol->find("\\", pattern, mask);
        // ASSERT_TRUE would not compile here, as it needs a function returning void; hence the
        // separate test of found.
        EXPECT_TRUE(found);
        if (found)
            for (auto& e : *found) out.push_back(e.display_name());
        return out;
    };
    using V = std::vector<std::string>;
    // Hidden, system and directory entries appear only when the mask names them, while ordinary
    // files appear without being asked for.
    EXPECT_EQ(names("*.COM", 0), (V{"A.COM"}));
    EXPECT_EQ(names("*.COM", attr::hidden), (V{"A.COM", "HID.COM"}));
    // The results come in directory order, which here is the order of creation.
    EXPECT_EQ(names("*.COM", attr::hidden | attr::system | attr::directory),
              (V{"A.COM", "HID.COM", "SYS.COM", "DIR.COM"}));
    EXPECT_EQ(names("*.*", 0), (V{"A.COM", "B.EXE"}));
    // The label bit alone works the other way: it selects just the label and leaves out ordinary
    // files.
    EXPECT_EQ(names("*.*", attr::volume_label), (V{"MY DISK"}));
    EXPECT_TRUE(names("*.BAT", 0).empty());
    EXPECT_EQ(names("*.*", attr::directory).size(), 3u);
    auto sub = vol->find("DIR.COM", "*.*", attr::directory);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->size(), 2u) << ". and ..";
    EXPECT_EQ(vol->find("\\", "A+.*", 0).error(), FatError::invalid_name);
}

TEST_P(VolumeTest, VolumeLabel) {
    EXPECT_EQ(*vol->label(), "");
    ASSERT_TRUE(vol->set_label("work disk"));
    // Labels are upper-cased like names, but may contain a space.
    EXPECT_EQ(*vol->label(), "WORK DISK");
    ASSERT_TRUE(vol->set_label("OTHER"));
    EXPECT_EQ(*vol->label(), "OTHER");
    EXPECT_EQ(vol->list("\\")->size(), 1u) << "one label entry, replaced in place";
    // The text has 12 characters and the field holds 11.
    EXPECT_EQ(vol->set_label("TWELVE CHARS").error(), FatError::invalid_name);
    EXPECT_EQ(vol->set_label("A*B").error(), FatError::invalid_name);
    EXPECT_EQ(vol->open("OTHER").error(), FatError::file_not_found) << "a label is not a file";
    ASSERT_TRUE(vol->set_label(""));
    EXPECT_EQ(*vol->label(), "");
}

TEST_P(VolumeTest, RenameInPlaceAndAcrossDirectories) {
    ASSERT_TRUE(vol->make_directory("A"));
    ASSERT_TRUE(vol->make_directory("B"));
    ASSERT_TRUE(vol->make_directory("A\\SUB"));
    ASSERT_TRUE(vol->write_file("A\\SUB\\X.TXT", pattern_bytes(2000, 4)));
    ASSERT_TRUE(vol->write_file("F.TXT", pattern_bytes(10, 5)));

    ASSERT_TRUE(vol->rename("F.TXT", "G.TXT"));
    EXPECT_EQ(vol->stat("F.TXT").error(), FatError::file_not_found);
    ASSERT_TRUE(vol->rename("G.TXT", "B\\H.TXT"));
    EXPECT_EQ(*vol->read_file("B\\H.TXT"), pattern_bytes(10, 5));

    // Moving a directory carries its contents and re-points its "..".
    ASSERT_TRUE(vol->rename("A\\SUB", "B\\MOVED"));
    EXPECT_EQ(*vol->read_file("B\\MOVED\\X.TXT"), pattern_bytes(2000, 4));
    EXPECT_EQ(*vol->read_file("B\\MOVED\\..\\H.TXT"), pattern_bytes(10, 5));
    // Only \".\" and \"..\" remain after SUB has moved out.
    EXPECT_EQ(vol->list("A")->size(), 2u);

    // A directory moved below itself would be cut off from the root.
    EXPECT_EQ(vol->rename("B", "B\\MOVED\\INSIDE").error(), FatError::access_denied);
    EXPECT_EQ(vol->rename("B\\H.TXT", "A").error(), FatError::file_exists);
    EXPECT_EQ(vol->rename("NONE", "X").error(), FatError::file_not_found);
    EXPECT_EQ(vol->rename("B\\H.TXT", "NODIR\\X").error(), FatError::path_not_found);
    EXPECT_EQ(vol->rename("B\\H.TXT", "BAD?").error(), FatError::invalid_name);

    // An open file follows its entry.
    auto h = vol->open("B\\H.TXT", OpenMode::read_write);
    ASSERT_TRUE(h);
    ASSERT_TRUE(vol->rename("B\\H.TXT", "A\\H2.TXT"));
    ASSERT_TRUE(vol->seek(*h, 0, SeekOrigin::end));
    ASSERT_TRUE(vol->write(*h, pattern_bytes(5, 6)));
    // 10 + 5 bytes. The handle has to write the new size to the entry's new place; a remembered
    // old slot in B would leave 10 here.
    EXPECT_EQ(vol->stat("A\\H2.TXT")->size, 15u);
    expect_fats_equal();
}

TEST_P(VolumeTest, WriteProtectedMediumRefusesChangesButReads) {
    ASSERT_TRUE(vol->write_file("KEEP", pattern_bytes(600, 1)));
    // Set after mounting, so the volume has to notice it at each change, not only at mount.
    disk->protect = true;
    auto st = disk::DiskStatus::write_protected;
    EXPECT_EQ(vol->create("NEW").failure(), (Failure{FatError::write_protected, st}));
    EXPECT_EQ(vol->make_directory("D").error(), FatError::write_protected);
    EXPECT_EQ(vol->remove("KEEP").error(), FatError::write_protected);
    EXPECT_EQ(vol->rename("KEEP", "K2").error(), FatError::write_protected);
    EXPECT_EQ(vol->set_label("X").error(), FatError::write_protected);
    auto h = vol->open("KEEP", OpenMode::read_write);
    // Opening for writing is allowed, since it changes nothing; the write itself is refused.
    ASSERT_TRUE(h);
    EXPECT_EQ(vol->write(*h, pattern_bytes(3, 3)).error(), FatError::write_protected);
    // Also shows that the refused write left no altered bytes in the cache.
    EXPECT_EQ(*vol->read_file("KEEP"), pattern_bytes(600, 1));
}

TEST_P(VolumeTest, DeviceFailuresCarryTheirStatus) {
    ASSERT_TRUE(vol->write_file("F", pattern_bytes(5000, 1)));
    // Otherwise the file could be served from memory and the read failure would not be met.
    vol->discard_cache();
    disk->fail_reads = disk::DiskStatus::not_ready;
    auto r = vol->read_file("F");
    // A failure carries the file system's error and the device's status. not_ready has an error of
    // its own, while bad_crc below becomes the general io_error.
    EXPECT_EQ(r.failure(), (Failure{FatError::not_ready, disk::DiskStatus::not_ready}));
    disk->fail_reads = disk::DiskStatus::ok;
    disk->fail_writes = disk::DiskStatus::bad_crc;
    auto w = vol->write_file("G", pattern_bytes(5000, 2));
    EXPECT_EQ(w.failure(), (Failure{FatError::io_error, disk::DiskStatus::bad_crc}));
    disk->fail_writes = disk::DiskStatus::ok;
    // Once the device recovers, the failed write of G must not have harmed F.
    EXPECT_EQ(*vol->read_file("F"), pattern_bytes(5000, 1));
}

TEST_P(VolumeTest, ClockStampsEntries) {
    // The seconds are even because directory entries store them in steps of two.
    clock_now = FileTime{2003, 12, 31, 23, 59, 58};
    ASSERT_TRUE(vol->write_file("T", pattern_bytes(1, 1)));
    ASSERT_TRUE(vol->make_directory("D"));
    EXPECT_EQ(vol->stat("T")->modified, clock_now);
    EXPECT_EQ(vol->stat("D")->modified, clock_now);
    auto h = vol->open("T", OpenMode::read_write);
    ASSERT_TRUE(h);
    FileTime set{1985, 1, 2, 3, 4, 6};
    ASSERT_TRUE(vol->set_file_time(*h, set));
    // The new time is visible with the handle still open.
    EXPECT_EQ(vol->stat("T")->modified, set);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Shapes, VolumeTest,
                         ::testing::Values(Shape{"fat12_diskette", 2880, 0, FatType::fat12},
                                           Shape{"fat16_partition", 615 * 4 * 17, 17, FatType::fat16}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileTimes, DosEncodingRoundTrips) {
    // The last year that fits: seven bits counted from 1980 reach 1980 + 127 = 2107.
    FileTime t{2107, 12, 31, 23, 59, 58};
    EXPECT_EQ(FileTime::from_dos(t.dos_date(), t.dos_time()), t);
    // 59 is stored as 59 / 2 = 29 and comes back as 58.
    FileTime odd{1980, 1, 1, 0, 0, 59};  // two-second resolution
    EXPECT_EQ(FileTime::from_dos(odd.dos_date(), odd.dos_time()).second, 58);
}

}  // namespace
}  // namespace slotdisk::fat
