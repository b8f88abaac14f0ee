// Disk images: geometry, size table, bounds, write protection, blank
// diskettes, fault plans on images, image files and their creation.

#include "slotdisk/disk/disk_image.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace slotdisk::disk {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test drives an image through its public calls, compares the returned status, and then looks
// at the raw bytes in memory or in the file to see what was really changed. MemoryImage serves for
// the checks shared by all images: bounds, protection, unformatted tracks and planned faults. The
// tests on real files work in a scratch folder and add opening, locking, host write errors and
// creation. Many of them use the numbers just inside and just outside a limit, so a change to a
// geometry here means working out those sector numbers again.
constexpr Geometry floppy_360{40, 2, 9};
constexpr Geometry floppy_144{80, 2, 18};
// A fixed disk of 615 * 4 * 17 = 41820 sectors. Its geometry is not in the diskette table, so a
// non-blank image of it treats the marker as ordinary data.
constexpr Geometry card{615, 4, 17};

std::vector<std::uint8_t> sectors(std::size_t n, std::uint8_t fill) {
    return std::vector<std::uint8_t>(n * sector_size, fill);
}

// The function of the same name in the implementation sits in an unnamed namespace and cannot be
// called from here.
bool starts_with_marker(std::span<const std::uint8_t> s) {
    return s.size() >= unformatted_marker.size() &&
           std::equal(unformatted_marker.begin(), unformatted_marker.end(), s.begin(),
                      [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// Opens the file by its path and not through the ImageFile under test, so it shows what has
// reached the file even while that image is still open.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
    std::vector<std::uint8_t> bytes(fs::file_size(p));
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// A scratch folder per test, removed afterwards.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "slotdisk-disk-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why the template has to be a
        // writable string; dir_ is taken from it afterwards.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// ---------------------------------------------------------------- geometry

struct LbaCase {
    Geometry g;
    std::uint32_t c, h, s, lba;
};

// Cylinders and heads count from 0 but sectors from 1, so 0/0/1 is lba 0. The last sector of the
// card, 614/3/17, works out as (614 * 4 + 3) * 17 + 16 = 41819, one less than its total.
TEST(Geometry, LbaFromChs) {
    const LbaCase cases[] = {
        {floppy_360, 0, 0, 1, 0},   {floppy_360, 0, 0, 9, 8},      {floppy_360, 0, 1, 1, 9},
        {floppy_360, 1, 0, 1, 18},  {floppy_360, 39, 1, 9, 719},   {floppy_144, 0, 1, 18, 35},
        {floppy_144, 79, 1, 18, 2879}, {card, 0, 0, 1, 0},         {card, 0, 1, 1, 17},
        {card, 1, 0, 1, 68},        {card, 614, 3, 17, 41819},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.g.lba(c.c, c.h, c.s), c.lba) << c.c << "/" << c.h << "/" << c.s;
}

TEST(Geometry, TotalSectors) {
    EXPECT_EQ(floppy_360.total_sectors(), 720u);
    EXPECT_EQ(floppy_144.total_sectors(), 2880u);
    EXPECT_EQ(card.total_sectors(), 41820u);
    // A default geometry holds no sectors, so its total is 0.
    EXPECT_EQ((Geometry{}).total_sectors(), 0u);
}

// ---------------------------------------------------------------- size table

struct FormatCase {
    std::uint64_t bytes;
    std::uint32_t kilobytes;
    Geometry geometry;
    std::uint8_t media;
};

// Looks up each format by file size and by kilobytes and expects the same answer. The two keys
// differ by a factor of 1024: 1200 * 1024 = 1228800. The 720K and 1.2M formats share media byte
// F9h, so the geometry has to be compared as well.
TEST(DisketteFormat, KnownSizes) {
    const FormatCase cases[] = {
        {368640, 360, {40, 2, 9}, 0xFD},
        {737280, 720, {80, 2, 9}, 0xF9},
        {1228800, 1200, {80, 2, 15}, 0xF9},
        {1474560, 1440, {80, 2, 18}, 0xF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kilobytes);
        auto by_size = diskette_format_for_size(c.bytes);
        ASSERT_TRUE(by_size);
        EXPECT_EQ(by_size->kilobytes, c.kilobytes);
        EXPECT_EQ(by_size->geometry, c.geometry);
        EXPECT_EQ(by_size->media_byte, c.media);
        auto by_kb = diskette_format_for_kilobytes(c.kilobytes);
        ASSERT_TRUE(by_kb);
        EXPECT_EQ(by_kb->geometry, c.geometry);
        EXPECT_EQ(by_kb->media_byte, c.media);
    }
}

// The sizes lie close to real ones: 368639 and 368641 are one byte either side of 360K, 1474048
// and 1475072 one sector either side of 1.44M. The older 160K, 180K and 320K sizes and 2.88M are
// real diskette sizes that the table leaves out.
TEST(DisketteFormat, OtherSizesAreUnknown) {
    for (std::uint64_t bytes : {0ull, 512ull, 163840ull, 184320ull, 327680ull, 368639ull, 368641ull,
                                1474048ull, 1475072ull, 2949120ull})
        EXPECT_FALSE(diskette_format_for_size(bytes)) << bytes;
    for (std::uint32_t kb : {0u, 160u, 180u, 320u, 1000u, 1024u, 2880u})
        EXPECT_FALSE(diskette_format_for_kilobytes(kb)) << kb;
}

// ---------------------------------------------------------------- bounds

struct TransferCase {
    std::uint32_t lba;
    std::size_t bytes;
    DiskStatus expected;
};

// Sector 719 is the last one, so two sectors fit at 718 but not at 719. At lba FFFFFFFFh, adding
// the count would wrap to 0 and look valid. A length that is not whole sectors gives bad_command
// even where the lba is good, and an empty transfer succeeds.
TEST(DiskImage, ReadAndWriteBounds) {
    // 720 sectors.
    const TransferCase cases[] = {
        {0, 512, DiskStatus::ok},
        {719, 512, DiskStatus::ok},
        {718, 1024, DiskStatus::ok},
        {0, 720 * 512, DiskStatus::ok},
        {720, 512, DiskStatus::sector_not_found},
        {719, 1024, DiskStatus::sector_not_found},
        {0, 721 * 512, DiskStatus::sector_not_found},
        {0xFFFFFFFF, 512, DiskStatus::sector_not_found},
        {0, 511, DiskStatus::bad_command},
        {0, 513, DiskStatus::bad_command},
        {719, 1, DiskStatus::bad_command},
        {0, 0, DiskStatus::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lba " << c.lba << " bytes " << c.bytes);
        // A new image for each case, so that the zero check below cannot be upset by the writes of
        // an earlier case.
        MemoryImage img(floppy_360);
        std::vector<std::uint8_t> buf(c.bytes, 0xAB);
        EXPECT_EQ(img.write(c.lba, buf), c.expected);
        EXPECT_EQ(img.read(c.lba, buf), c.expected);
        if (c.expected != DiskStatus::ok) {
            // The buffer holds ABh, so a refused write that stored even part of it would show up
            // here.
            EXPECT_TRUE(std::all_of(img.bytes().begin(), img.bytes().end(), [](auto b) { return b == 0; }));
        }
    }
}

TEST(DiskImage, DataLandsAtItsOffset) {
    MemoryImage img(card);
    auto data = sectors(2, 0x5A);
    ASSERT_EQ(img.write(card.lba(1, 2, 3), data), DiskStatus::ok);
    // 1/2/3 on the card is (1 * 4 + 2) * 17 + 2 = 104, so the two sectors take bytes 53248 to
    // 54271. The bytes just before and just after must still be zero.
    const std::size_t at = std::size_t{card.lba(1, 2, 3)} * sector_size;
    EXPECT_EQ(img.bytes()[at - 1], 0);
    EXPECT_EQ(img.bytes()[at], 0x5A);
    EXPECT_EQ(img.bytes()[at + 1023], 0x5A);
    EXPECT_EQ(img.bytes()[at + 1024], 0);
    std::vector<std::uint8_t> back(1024);
    ASSERT_EQ(img.read(card.lba(1, 2, 3), back), DiskStatus::ok);
    EXPECT_EQ(back, data);
}

// The first of the two sectors exists and the second does not. The read is refused as a whole, so
// not even the first may be copied into the buffer.
TEST(DiskImage, FailedReadLeavesBufferAlone) {
    MemoryImage img(floppy_360);
    auto buf = sectors(2, 0x77);
    EXPECT_EQ(img.read(719, buf), DiskStatus::sector_not_found);
    EXPECT_EQ(buf, sectors(2, 0x77));
}

TEST(MemoryImage, TooFewBytesIsAnError) {
    // One byte short of 720 sectors; the next line takes exactly enough.
    EXPECT_THROW(MemoryImage(floppy_360, std::vector<std::uint8_t>(368639)), DiskError);
    MemoryImage ok(floppy_360, std::vector<std::uint8_t>(368640, 0x11));
    std::vector<std::uint8_t> s(512);
    ASSERT_EQ(ok.read(5, s), DiskStatus::ok);
    EXPECT_EQ(s[0], 0x11);
    EXPECT_EQ(ok.name(), "memory");
}

// ---------------------------------------------------------------- write protection

TEST(DiskImage, WriteProtection) {
    MemoryImage img(floppy_360);
    img.set_write_protected(true);
    EXPECT_TRUE(img.write_protected());
    EXPECT_EQ(img.write(0, sectors(1, 1)), DiskStatus::write_protected);
    // Formatting is a form of writing and has to be refused too, while the read further down still
    // works.
    EXPECT_EQ(img.format_track(0, 0), DiskStatus::write_protected);
    EXPECT_TRUE(std::all_of(img.bytes().begin(), img.bytes().end(), [](auto b) { return b == 0; }));
    std::vector<std::uint8_t> s(512);
    EXPECT_EQ(img.read(0, s), DiskStatus::ok);
    img.set_write_protected(false);
    EXPECT_EQ(img.write(0, sectors(1, 1)), DiskStatus::ok);
}

// Fixes the order of the checks in write: a bad length is reported before protection, and
// protection before an lba that is out of range.
TEST(DiskImage, BadBufferComesBeforeWriteProtection) {
    MemoryImage img(floppy_360);
    img.set_write_protected(true);
    std::vector<std::uint8_t> odd(100);
    EXPECT_EQ(img.write(0, odd), DiskStatus::bad_command);
    EXPECT_EQ(img.write(720, sectors(1, 0)), DiskStatus::write_protected);
}

// ---------------------------------------------------------------- blank diskettes

TEST(BlankDiskette, EverySectorHoldsTheMarker) {
    MemoryImage img(floppy_360, true);
    for (std::size_t at = 0; at < img.bytes().size(); at += sector_size) {
        auto s = img.bytes().subspan(at, sector_size);
        ASSERT_TRUE(starts_with_marker(s)) << at;
        // The rest of each sector after the marker must be zero.
        ASSERT_TRUE(std::all_of(s.begin() + unformatted_marker.size(), s.end(), [](auto b) { return b == 0; }));
    }
}

TEST(BlankDiskette, UnformattedUntilATrackIsFormatted) {
    MemoryImage img(floppy_144, true);
    EXPECT_TRUE(img.tracks_may_be_unformatted());
    std::vector<std::uint8_t> s(512);
    // 0 and 17 are the ends of track 0, 18 starts track 1, 1000 lies inside track 55 and 2879 is
    // the last sector. Reading and writing are refused alike in each of them.
    for (std::uint32_t lba : {0u, 17u, 18u, 1000u, 2879u}) {
        EXPECT_EQ(img.read(lba, s), DiskStatus::sector_not_found) << lba;
        EXPECT_EQ(img.write(lba, s), DiskStatus::sector_not_found) << lba;
    }
    EXPECT_FALSE(img.track_formatted(3, 1));

    // Cylinder 3 head 1 is track 3 * 2 + 1 = 7, sectors 126 to 143. The tracks tried next are 6
    // and 8 on either side, 5 and 9 under the same head, and track 0.
    ASSERT_EQ(img.format_track(3, 1), DiskStatus::ok);
    EXPECT_TRUE(img.track_formatted(3, 1));
    // Only that track.
    for (auto [c, h] : {std::pair{3u, 0u}, {4u, 0u}, {2u, 1u}, {4u, 1u}, {0u, 0u}})
        EXPECT_FALSE(img.track_formatted(c, h)) << c << "/" << h;

    for (std::uint32_t sector = 1; sector <= 18; ++sector) {
        ASSERT_EQ(img.read(floppy_144.lba(3, 1, sector), s), DiskStatus::ok) << sector;
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](auto b) { return b == format_fill_byte; }));
    }
    // The sectors directly before and after the formatted track, 125 and 144, must still be
    // refused.
    EXPECT_EQ(img.read(floppy_144.lba(3, 0, 18), s), DiskStatus::sector_not_found);
    EXPECT_EQ(img.read(floppy_144.lba(4, 0, 1), s), DiskStatus::sector_not_found);

    // A whole-track transfer works; one that runs into the next track does not.
    auto track = sectors(18, 0x42);
    EXPECT_EQ(img.write(floppy_144.lba(3, 1, 1), track), DiskStatus::ok);
    EXPECT_EQ(img.read(floppy_144.lba(3, 1, 1), track), DiskStatus::ok);
    // From sector 2 the same 18 sectors run from 127 to 144, and the last one lies in unformatted
    // track 8, so none of them may be transferred.
    EXPECT_EQ(img.read(floppy_144.lba(3, 1, 2), track), DiskStatus::sector_not_found);
    EXPECT_EQ(img.write(floppy_144.lba(3, 1, 2), track), DiskStatus::sector_not_found);
    // The failed write touched nothing.
    std::vector<std::uint8_t> next(512);
    // Looks at sector 144 in the raw bytes, because reading it through the image is refused.
    std::copy_n(img.bytes().begin() + std::ptrdiff_t{floppy_144.lba(4, 0, 1)} * 512, 512, next.begin());
    EXPECT_TRUE(starts_with_marker(next));
}

TEST(BlankDiskette, FormatEveryTrack) {
    MemoryImage img(floppy_360, true);
    for (std::uint32_t c = 0; c < 40; ++c)
        for (std::uint32_t h = 0; h < 2; ++h) ASSERT_EQ(img.format_track(c, h), DiskStatus::ok);
    // The literal F6h pins the value of format_fill_byte, which a comparison with the constant
    // itself would not do.
    EXPECT_TRUE(std::all_of(img.bytes().begin(), img.bytes().end(), [](auto b) { return b == 0xF6; }));
    auto all = sectors(720, 0);
    // A read of the whole disk succeeds only if all 80 tracks count as formatted.
    EXPECT_EQ(img.read(0, all), DiskStatus::ok);
}

// Cylinder 40 and head 2 are each one past the end. Head 2 matters most: without its own check, 0
// * 2 + 2 would name track 2, a real track at cylinder 1 head 0.
TEST(BlankDiskette, TrackOutsideGeometry) {
    MemoryImage img(floppy_360, true);
    EXPECT_EQ(img.format_track(40, 0), DiskStatus::sector_not_found);
    EXPECT_EQ(img.format_track(0, 2), DiskStatus::sector_not_found);
    EXPECT_FALSE(img.track_formatted(40, 0));
    EXPECT_FALSE(img.track_formatted(0, 2));
}

// The track's state is cached by the time of these writes, so the test shows that write keeps the
// cache in step with the data it stores.
TEST(BlankDiskette, WritingTheMarkerUnformatsTheTrack) {
    MemoryImage img(floppy_360, true);
    ASSERT_EQ(img.format_track(0, 0), DiskStatus::ok);
    ASSERT_TRUE(img.track_formatted(0, 0));
    std::vector<std::uint8_t> s(512, 0);
    std::copy(unformatted_marker.begin(), unformatted_marker.end(), s.begin());
    // Writing the marker to a sector that is not the track's first changes nothing.
    ASSERT_EQ(img.write(1, s), DiskStatus::ok);
    EXPECT_TRUE(img.track_formatted(0, 0));
    // Writing it to the first sector does, and the cache knows at once.
    ASSERT_EQ(img.write(0, s), DiskStatus::ok);
    EXPECT_FALSE(img.track_formatted(0, 0));
    // Sector 3 still holds its fill bytes but can no longer be read, because the first sector
    // speaks for the whole track.
    EXPECT_EQ(img.read(3, s), DiskStatus::sector_not_found);
}

// The refused format must not mark the track as formatted in the cache; after protection is lifted
// the same call has to work.
TEST(BlankDiskette, FormattingAfterProtectionIsLifted) {
    MemoryImage img(floppy_360, true);
    img.set_write_protected(true);
    EXPECT_EQ(img.format_track(0, 0), DiskStatus::write_protected);
    EXPECT_FALSE(img.track_formatted(0, 0));
    img.set_write_protected(false);
    EXPECT_EQ(img.format_track(0, 0), DiskStatus::ok);
    EXPECT_TRUE(img.track_formatted(0, 0));
}

TEST(BlankDiskette, FixedDisksIgnoreTheMarker) {
    // A fixed disk may hold a copy of a blank image file: its sectors are data.
    MemoryImage img(card);
    EXPECT_FALSE(img.tracks_may_be_unformatted());
    std::vector<std::uint8_t> s(512, 0);
    std::copy(unformatted_marker.begin(), unformatted_marker.end(), s.begin());
    ASSERT_EQ(img.write(0, s), DiskStatus::ok);
    EXPECT_TRUE(img.track_formatted(0, 0));
    // Sector 1 shares a track with the marker just written to sector 0, and on a diskette this
    // read would be refused.
    EXPECT_EQ(img.read(1, s), DiskStatus::ok);
    // A blank in-memory image of any geometry does know unformatted tracks.
    MemoryImage tiny({2, 1, 4}, true);
    EXPECT_TRUE(tiny.tracks_may_be_unformatted());
    EXPECT_EQ(tiny.read(0, s), DiskStatus::sector_not_found);
    // Each track has 4 sectors, so formatting cylinder 1 opens sectors 4 to 7 and leaves sector 3,
    // the last of track 0, unformatted.
    EXPECT_EQ(tiny.format_track(1, 0), DiskStatus::ok);
    EXPECT_EQ(tiny.read(4, s), DiskStatus::ok);
    EXPECT_EQ(tiny.read(3, s), DiskStatus::sector_not_found);
}

// ---------------------------------------------------------------- faults on images

TEST(ImageFaults, NthReadFailsThenReadsWork) {
    MemoryImage img(floppy_360);
    img.faults().fail_read(3, DiskStatus::not_ready);
    std::vector<std::uint8_t> s(512);
    EXPECT_EQ(img.read(0, s), DiskStatus::ok);
    EXPECT_EQ(img.read(0, s), DiskStatus::ok);
    EXPECT_EQ(img.read(0, s), DiskStatus::not_ready);
    EXPECT_EQ(img.read(0, s), DiskStatus::ok);
    EXPECT_EQ(img.read(0, s), DiskStatus::ok);
    EXPECT_EQ(img.faults().reads(), 5u);
    EXPECT_EQ(img.faults().writes(), 0u);
}

// The lba, the buffer length, the protection and the unformatted track would each have given a
// different status, so getting the planned one proves that the fault plan comes first.
TEST(ImageFaults, FaultComesBeforeEveryOtherCheck) {
    MemoryImage img(floppy_360, true);  // unformatted
    img.set_write_protected(true);
    img.faults().fail_read(1, DiskStatus::bad_crc);
    img.faults().fail_write(1, DiskStatus::controller_failure);
    std::vector<std::uint8_t> odd(3);
    EXPECT_EQ(img.read(9999, odd), DiskStatus::bad_crc);
    EXPECT_EQ(img.write(9999, odd), DiskStatus::controller_failure);
}

TEST(ImageFaults, NthWriteFailsAndWritesNothing) {
    MemoryImage img(floppy_360);
    img.faults().fail_write(2, DiskStatus::bad_crc);
    EXPECT_EQ(img.write(0, sectors(1, 1)), DiskStatus::ok);
    EXPECT_EQ(img.write(1, sectors(1, 2)), DiskStatus::bad_crc);
    // Sector 1 is still zero after the failed write. The repeat below is write 3, past the planned
    // fault, and goes through.
    EXPECT_EQ(img.bytes()[512], 0);
    EXPECT_EQ(img.write(1, sectors(1, 3)), DiskStatus::ok);
    EXPECT_EQ(img.bytes()[512], 3);
}

// Track formats and sector writes share one counter, so a fault planned for write 2 hits the
// second format. That track must then still read as unformatted.
TEST(ImageFaults, FormatTrackCountsAsAWrite) {
    MemoryImage img(floppy_360, true);
    img.faults().fail_write(2, DiskStatus::controller_failure);
    EXPECT_EQ(img.format_track(0, 0), DiskStatus::ok);
    EXPECT_EQ(img.format_track(0, 1), DiskStatus::controller_failure);
    EXPECT_FALSE(img.track_formatted(0, 1));
    EXPECT_EQ(img.faults().writes(), 2u);
}

// A power failure leaves as an exception before anything is stored, so the image must match the
// copy taken after the first write.
TEST(ImageFaults, PowerOffLeavesImageUnchanged) {
    MemoryImage img(floppy_360);
    img.faults().power_off_at_write(2);
    ASSERT_EQ(img.write(0, sectors(1, 1)), DiskStatus::ok);
    const std::vector<std::uint8_t> before(img.bytes().begin(), img.bytes().end());
    EXPECT_THROW(img.write(1, sectors(4, 9)), PowerFailure);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img.bytes().begin()));
    // After clear() the count begins again, so write 1 is the next one, and here that is a track
    // format.
    EXPECT_THROW(
        {
            img.faults().clear();
            img.faults().power_off_at_write(1);
            img.format_track(3, 0);
        },
        PowerFailure);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img.bytes().begin()));
}

// ---------------------------------------------------------------- image files

class ImageFileTest : public TempDir {};

// The message is inspected, so the exception is caught by hand; FAIL() ends the test if nothing
// was thrown. The text must carry both the path and the host's own reason.
TEST_F(ImageFileTest, MissingFileNamesPathAndReason) {
    const auto p = dir_ / "nothing.img";
    try {
        ImageFile::open_diskette(p);
        FAIL() << "no error";
    } catch (const DiskError& e) {
        EXPECT_THAT(e.what(), HasSubstr(p.string()));
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_THROW(ImageFile::open_fixed(p, card), DiskError);
}

TEST_F(ImageFileTest, WrongDisketteSizeNamesFileAndSize) {
    const auto p = dir_ / "odd.img";
    { std::ofstream(p, std::ios::binary) << std::string(368641, '\0'); }
    // The stream above lives in its own block, so its bytes are written out and the file closed
    // before the image is opened.
    try {
        ImageFile::open_diskette(p);
        FAIL() << "no error";
    } catch (const DiskError& e) {
        EXPECT_THAT(e.what(), HasSubstr(p.string()));
        EXPECT_THAT(e.what(), HasSubstr("368641"));
    }
}

TEST_F(ImageFileTest, DirectoryIsNoImage) {
    // The two calls fail at different points: a directory can be opened read-only and is then
    // refused as no regular file, while opening it for writing already fails at the host.
    EXPECT_THROW(ImageFile::open_diskette(dir_, true), DiskError);
    EXPECT_THROW(ImageFile::open_diskette(dir_), DiskError);
}

// The file's length alone selects the geometry; the contents are zeros and play no part.
TEST_F(ImageFileTest, DisketteGeometryFromSize) {
    for (std::uint32_t kb : {360u, 720u, 1200u, 1440u}) {
        SCOPED_TRACE(kb);
        const auto p = dir_ / ("d" + std::to_string(kb) + ".img");
        { std::ofstream(p, std::ios::binary) << std::string(kb * 1024, '\0'); }
        auto img = ImageFile::open_diskette(p);
        EXPECT_EQ(img->geometry(), diskette_format_for_kilobytes(kb)->geometry);
        EXPECT_EQ(img->name(), p.string());
        EXPECT_EQ(img->path(), p);
        EXPECT_TRUE(img->tracks_may_be_unformatted());
    }
}

TEST_F(ImageFileTest, FixedNeedsEnoughBytes) {
    // 10 * 2 * 17 = 340 sectors. The file is tried one byte short, then exact, then 60 sectors too
    // long.
    const Geometry g{10, 2, 17};
    const auto p = dir_ / "hd.img";
    { std::ofstream(p, std::ios::binary) << std::string(340 * 512 - 1, '\0'); }
    try {
        ImageFile::open_fixed(p, g);
        FAIL() << "no error";
    } catch (const DiskError& e) {
        EXPECT_THAT(e.what(), HasSubstr(p.string()));
        EXPECT_THAT(e.what(), HasSubstr(std::to_string(340 * 512 - 1)));
    }
    { std::ofstream(p, std::ios::binary) << std::string(340 * 512, '\0'); }
    EXPECT_EQ(ImageFile::open_fixed(p, g)->sector_count(), 340u);
    { std::ofstream(p, std::ios::binary) << std::string(400 * 512, '\0'); }
    auto big = ImageFile::open_fixed(p, g);
    EXPECT_EQ(big->sector_count(), 340u);
    EXPECT_FALSE(big->tracks_may_be_unformatted());
    std::vector<std::uint8_t> s(512);
    // The file does hold a sector 340, but the geometry ends at 339, and the geometry decides.
    EXPECT_EQ(big->read(340, s), DiskStatus::sector_not_found);
    EXPECT_THROW(ImageFile::open_fixed(p, Geometry{0, 2, 17}), DiskError);
}

// Two openings of one file must see each other's writes. The second reads sector 5 before the
// write as well as after it, so an image that kept sector data in memory would return the old
// zeros.
TEST_F(ImageFileTest, WritesGoThroughAtOnce) {
    const auto p = dir_ / "a.img";
    create_diskette_file(p, 360, false);
    auto one = ImageFile::open_diskette(p);
    auto two = ImageFile::open_diskette(p);
    std::vector<std::uint8_t> s(512);
    ASSERT_EQ(two->read(5, s), DiskStatus::ok);  // two has looked before the write
    EXPECT_EQ(s[0], 0);
    ASSERT_EQ(one->write(5, sectors(1, 0xC3)), DiskStatus::ok);
    ASSERT_EQ(two->read(5, s), DiskStatus::ok);
    EXPECT_EQ(s, sectors(1, 0xC3));
    // The file itself holds it (no flush, no close).
    const auto bytes = file_bytes(p);
    ASSERT_EQ(bytes.size(), 368640u);
    EXPECT_EQ(bytes[5 * 512], 0xC3);
    EXPECT_EQ(bytes[6 * 512 - 1], 0xC3);
    EXPECT_EQ(bytes[6 * 512], 0);
}

// The first image is closed before the file is opened again, so the second starts with an empty
// cache and has to find the track states in the file itself.
TEST_F(ImageFileTest, FormatTrackGoesThrough) {
    const auto p = dir_ / "b.img";
    create_diskette_file(p, 720, true);
    {
        auto img = ImageFile::open_diskette(p);
        EXPECT_FALSE(img->track_formatted(0, 0));
        ASSERT_EQ(img->format_track(0, 1), DiskStatus::ok);
    }
    auto again = ImageFile::open_diskette(p);
    EXPECT_TRUE(again->track_formatted(0, 1));
    EXPECT_FALSE(again->track_formatted(0, 0));
    EXPECT_FALSE(again->track_formatted(1, 0));
    const auto bytes = file_bytes(p);
    // Cylinder 0 head 1 of a 9-sector diskette is sectors 9 to 17. Its first and last bytes hold
    // the fill value, and sector 18, where cylinder 1 begins, still has the marker.
    EXPECT_EQ(bytes[9 * 512], 0xF6);
    EXPECT_EQ(bytes[18 * 512 - 1], 0xF6);
    EXPECT_TRUE(starts_with_marker(std::span(bytes).subspan(18 * 512)));
}

TEST_F(ImageFileTest, ReadOnlyIsWriteProtected) {
    const auto p = dir_ / "ro.img";
    create_diskette_file(p, 1440, true);
    const auto before = file_bytes(p);
    auto img = ImageFile::open_diskette(p, true);
    EXPECT_TRUE(img->read_only());
    EXPECT_TRUE(img->write_protected());
    EXPECT_EQ(img->format_track(0, 0), DiskStatus::write_protected);
    // Clearing the flag does not make a diskette opened read-only writable: it stays protected,
    // and the file must be identical at the end.
    img->set_write_protected(false);
    EXPECT_TRUE(img->write_protected());
    EXPECT_EQ(img->format_track(0, 0), DiskStatus::write_protected);
    EXPECT_EQ(img->write(0, sectors(1, 1)), DiskStatus::write_protected);
    EXPECT_EQ(file_bytes(p), before);
}

TEST_F(ImageFileTest, WritableImageCanBeProtected) {
    const auto p = dir_ / "wp.img";
    create_diskette_file(p, 360, false);
    auto img = ImageFile::open_diskette(p);
    EXPECT_FALSE(img->write_protected());
    img->set_write_protected(true);
    // The image is protected although its file can be written, so here the flag alone causes the
    // refusal; clearing it lets the same write reach the file.
    EXPECT_EQ(img->write(0, sectors(1, 1)), DiskStatus::write_protected);
    img->set_write_protected(false);
    EXPECT_EQ(img->write(0, sectors(1, 1)), DiskStatus::ok);
    EXPECT_EQ(file_bytes(p)[0], 1);
}

// Root may write any file: a file without write permission is still opened
// read-only, so the image is never written behind the user's back.
TEST_F(ImageFileTest, FileWithoutWritePermissionOpensReadOnly) {
    const auto p = dir_ / "ro.img";
    create_diskette_file(p, 360, false);
    // Mode 0444. The image is opened without asking for read-only, so the missing write bits alone
    // must bring that about.
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto before = file_bytes(p);
    auto diskette = ImageFile::open_diskette(p);
    EXPECT_TRUE(diskette->read_only());
    EXPECT_TRUE(diskette->write_protected());
    EXPECT_EQ(diskette->write(0, sectors(1, 1)), DiskStatus::write_protected);
    diskette->set_write_protected(false);
    EXPECT_EQ(diskette->format_track(0, 0), DiskStatus::write_protected);
    // A fixed disk has no write protection: its writes fail as a write fault.
    auto fixed = ImageFile::open_fixed(p, Geometry{40, 2, 9});
    EXPECT_TRUE(fixed->read_only());
    EXPECT_FALSE(fixed->write_protected());
    // With no protection to report, the write passes the earlier checks and is refused in store,
    // hence write_fault and not write_protected.
    EXPECT_EQ(fixed->write(3, sectors(1, 1)), DiskStatus::write_fault);
    std::vector<std::uint8_t> s(512);
    EXPECT_EQ(fixed->read(3, s), DiskStatus::ok);
    EXPECT_EQ(file_bytes(p), before);
}

// A locked image is refused to every other opening, by any name; opened
// read-only, it may be shared by openings that only read.
TEST_F(ImageFileTest, ALockedImageIsRefusedToOtherOpenings) {
    const auto p = dir_ / "card.img";
    create_diskette_file(p, 360, false);
    // A hard link is a second name for the same file. The lock belongs to the file and not to the
    // name, so it must hold through both.
    fs::create_hard_link(p, dir_ / "link.img");
    auto holder = ImageFile::open_fixed(p, Geometry{40, 2, 9});
    holder->lock();
    holder->lock();  // again: no harm
    // Opening works in each case; only lock() is refused. The third case asks for a shared lock,
    // which conflicts with the holder's exclusive one just as a second exclusive lock does.
    for (const auto& [name, read_only] : {std::pair{"card.img", false}, {"link.img", false}, {"card.img", true}}) {
        auto other = ImageFile::open_diskette(dir_ / name, read_only);
        try {
            other->lock();
            ADD_FAILURE() << name << (read_only ? " read-only" : "") << " was locked twice";
        } catch (const ImageInUse& e) {
            EXPECT_EQ(std::string(e.what()),
                      (dir_ / name).string() + " is in use by another slotdisk run; one run at a time on an image");
        }
    }
    holder->unlock();
    auto next = ImageFile::open_diskette(dir_ / "link.img");
    EXPECT_NO_THROW(next->lock());
    // Closing the image gives up its exclusive lock, without which the readers below would be
    // refused.
    next.reset();

    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // With the write bits gone both openings are read-only, so both take shared locks, which can
    // be held at the same time.
    auto reader = ImageFile::open_diskette(p), second_reader = ImageFile::open_diskette(dir_ / "link.img");
    EXPECT_NO_THROW(reader->lock());
    EXPECT_NO_THROW(second_reader->lock());
}

// The host disk filling up is a failing write for the PC, not the end of the machine.
TEST_F(ImageFileTest, HostRefusingAWriteIsAWriteFault) {
    const auto p = dir_ / "full.img";
    create_diskette_file(p, 360, true);
    auto img = ImageFile::open_diskette(p);
    int calls = 0;
    img->set_host_writer([&](int fd, const void* data, std::size_t bytes, std::int64_t offset) -> long {
        // The first call writes part of the sectors, the next finds the disk full.
        if (++calls == 1) return ::pwrite(fd, data, bytes / 2, offset);
        errno = ENOSPC;
        return -1;
    });
    EXPECT_EQ(img->format_track(0, 0), DiskStatus::write_fault);
    EXPECT_EQ(img->host_error(), std::strerror(ENOSPC));
    EXPECT_EQ(fs::file_size(p), 368640u);
    // Room again: the same write goes through.
    img->set_host_writer({});
    EXPECT_EQ(img->format_track(0, 0), DiskStatus::ok);
    EXPECT_EQ(img->write(0, sectors(1, 7)), DiskStatus::ok);
    EXPECT_EQ(file_bytes(p)[0], 7);
}

TEST_F(ImageFileTest, PowerOffLeavesFileUnchanged) {
    const auto p = dir_ / "pf.img";
    create_diskette_file(p, 360, false);
    auto img = ImageFile::open_diskette(p);
    ASSERT_EQ(img->write(0, sectors(1, 1)), DiskStatus::ok);
    const auto before = file_bytes(p);
    bool called = false;
    // The count includes the write made before the plan was set, so the next write is number 2 and
    // the one after it number 3. The callback given here throws the exception itself.
    img->faults().power_off_at_write(3, [&] {
        called = true;
        throw PowerFailure();
    });
    ASSERT_EQ(img->write(1, sectors(1, 2)), DiskStatus::ok);
    const auto after_second = file_bytes(p);
    EXPECT_NE(after_second, before);
    EXPECT_THROW(img->write(2, sectors(8, 3)), PowerFailure);
    EXPECT_TRUE(called);
    EXPECT_EQ(file_bytes(p), after_second);
}

// ---------------------------------------------------------------- creating image files

class CreateFileTest : public TempDir {
protected:
    // Only the images themselves: no temporary file is left behind.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // The order of a directory listing is not defined, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CreateFileTest, Diskettes) {
    for (std::uint32_t kb : {360u, 720u, 1200u, 1440u}) {
        for (bool blank : {false, true}) {
            SCOPED_TRACE(testing::Message() << kb << (blank ? " blank" : " zeros"));
            // The same name is used in each round, so all but the first also replace an existing
            // image, and the folder must still hold just that one file.
            const auto p = dir_ / "x.img";
            create_diskette_file(p, kb, blank);
            EXPECT_EQ(folder(), std::vector<std::string>{"x.img"});
            const auto bytes = file_bytes(p);
            ASSERT_EQ(bytes.size(), kb * 1024u);
            bool every_marked = true, all_zero = true;
            for (std::size_t at = 0; at < bytes.size(); at += 512) {
                auto s = std::span(bytes).subspan(at, 512);
                every_marked = every_marked && starts_with_marker(s);
                all_zero = all_zero && std::all_of(s.begin(), s.end(), [](auto b) { return b == 0; });
            }
            EXPECT_EQ(every_marked, blank);
            EXPECT_EQ(all_zero, !blank);
            auto img = ImageFile::open_diskette(p);
            EXPECT_EQ(img->geometry(), diskette_format_for_kilobytes(kb)->geometry);
            EXPECT_EQ(img->track_formatted(0, 0), !blank);
            // Picks the last track of either kind of diskette: 79 % 40 = 39 and 79 % 80 = 79.
            EXPECT_EQ(img->track_formatted(79 % img->geometry().cylinders, 1), !blank);
        }
    }
}

TEST_F(CreateFileTest, UnknownDisketteSizeCreatesNothing) {
    try {
        create_diskette_file(dir_ / "x.img", 1000, true);
        FAIL() << "no error";
    } catch (const DiskError& e) {
        EXPECT_THAT(e.what(), HasSubstr("1000"));
    }
    // The size is refused before any file is made, so not even a temporary one may be found.
    EXPECT_TRUE(folder().empty());
}

TEST_F(CreateFileTest, Fixed) {
    const auto p = dir_ / "card.img";
    create_fixed_file(p, card);
    EXPECT_EQ(folder(), std::vector<std::string>{"card.img"});
    EXPECT_EQ(fs::file_size(p), 41820u * 512);
    auto img = ImageFile::open_fixed(p, card);
    // Filled with FFh beforehand, so the zeros expected below can only have come from the read of
    // the last sector, 41819.
    std::vector<std::uint8_t> s(512, 0xFF);
    ASSERT_EQ(img->read(41819, s), DiskStatus::ok);
    EXPECT_EQ(s, sectors(1, 0));
    EXPECT_THROW(create_fixed_file(dir_ / "none.img", Geometry{615, 0, 17}), DiskError);
    EXPECT_EQ(folder(), std::vector<std::string>{"card.img"});
}

// The second image is smaller than the first. A size of exactly 368640 shows that the old file was
// replaced and not overwritten at its start.
TEST_F(CreateFileTest, ReplacesAnExistingImage) {
    const auto p = dir_ / "x.img";
    create_diskette_file(p, 1440, true);
    create_diskette_file(p, 360, false);
    EXPECT_EQ(fs::file_size(p), 368640u);
    EXPECT_EQ(folder(), std::vector<std::string>{"x.img"});
}

TEST_F(CreateFileTest, MissingFolderIsAnError) {
    const auto p = dir_ / "no" / "x.img";
    try {
        create_diskette_file(p, 360, false);
        FAIL() << "no error";
    } catch (const DiskError& e) {
        // The file that cannot be created is the temporary one, yet the message has to name the
        // path the caller asked for.
        EXPECT_THAT(e.what(), HasSubstr(p.string()));
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_THROW(create_fixed_file(p, card), DiskError);
}

TEST_F(CreateFileTest, ImageGetsOrdinaryPermissions) {
    const auto p = dir_ / "x.img";
    create_diskette_file(p, 360, false);
    // umask can only be read by setting it, so it is changed and put straight back. The file was
    // made before this, under the original mask. With a mask of 022, the expected mode is 0666
    // less 022, or 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const auto perms = fs::status(p).permissions();
    EXPECT_EQ(static_cast<unsigned>(perms) & 0777u, 0666u & ~static_cast<unsigned>(mask));
}

}  // namespace
}  // namespace slotdisk::disk
