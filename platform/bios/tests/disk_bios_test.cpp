#include "pc_fixture.hpp"

#include <gtest/gtest.h>

namespace slotdisk {
namespace {

using disk::Geometry;
using disk::MemoryImage;

struct DiskBiosTest : ::testing::Test, test::PcFixture {
    DiskBiosTest() {
        card = std::make_shared<MemoryImage>(Geometry{615, 4, 17});
        pc.add_fixed_disk(card);
        diskette = std::make_shared<MemoryImage>(Geometry{80, 2, 18});
        pc.insert_diskette(0, diskette);
        pc.machine().power_on();
    }
    Regs int13(std::uint16_t ax, std::uint16_t cx, std::uint16_t dx, FarPtr buffer = {0x1000, 0}) {
        Regs r;
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        r.es = buffer.segment;
        r.bx = buffer.offset;
        pc.machine().interrupt(0x13, r);
        return r;
    }
    std::shared_ptr<MemoryImage> card, diskette;
};

TEST_F(DiskBiosTest, ChsAddressingUsesCylinderBitsInCl) {
    // Cylinder 600 = 258h: CH = 58h, CL bits 6-7 = 10b; head 2, sector 5.
    auto buf = pc.machine().memory().span(0x10000, 512);
    std::fill(buf.begin(), buf.end(), std::uint8_t{0xA5});
    const Regs r = int13(0x0301, 0x5885, 0x0280);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0x0001);
    const std::uint32_t lba = (600u * 4 + 2) * 17 + 4;
    EXPECT_EQ(card->bytes()[lba * 512], 0xA5);
    EXPECT_EQ(card->bytes()[lba * 512 - 1], 0x00);
    // And it reads back from the same place.
    std::fill(buf.begin(), buf.end(), std::uint8_t{0});
    EXPECT_FALSE(int13(0x0201, 0x5885, 0x0280).carry());
    EXPECT_EQ(buf[511], 0xA5);
}

TEST_F(DiskBiosTest, MultiSectorTransfersOnAFixedDiskCrossTracks) {
    const Regs r = int13(0x0303, 0x0011, 0x0080);  // sector 17 of head 0, then head 1
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.al(), 3);
}

TEST_F(DiskBiosTest, StatusCodes) {
    struct Case {
        const char* what;
        std::uint16_t ax, cx, dx;
        FarPtr buffer;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"unknown service", 0x4700, 0x0001, 0x0000, {0x1000, 0}, 0x01},
        {"zero sectors", 0x0200, 0x0001, 0x0000, {0x1000, 0}, 0x01},
        {"sector 0", 0x0201, 0x0000, 0x0000, {0x1000, 0}, 0x04},
        {"sector past the track", 0x0201, 0x0013, 0x0000, {0x1000, 0}, 0x04},
        {"head past the disk", 0x0201, 0x0001, 0x0200, {0x1000, 0}, 0x04},
        {"cylinder past the disk", 0x0201, 0x5001, 0x0000, {0x1000, 0}, 0x04},
        {"diskette read running off the track", 0x0202, 0x0012, 0x0000, {0x1000, 0}, 0x04},
        {"no second fixed disk", 0x0201, 0x0001, 0x0081, {0x1000, 0}, 0x01},
        {"empty drive B", 0x0201, 0x0001, 0x0001, {0x1000, 0}, 0x80},
        {"no drive C", 0x0201, 0x0001, 0x0002, {0x1000, 0}, 0x80},
        {"buffer across 64K", 0x0201, 0x0001, 0x0000, {0x1FFF, 0x0000}, 0x09},
        {"two sectors across 64K", 0x0302, 0x0001, 0x0080, {0x1000, 0xFE00}, 0x09},
        {"buffer ending on 64K", 0x0201, 0x0001, 0x0000, {0x1000, 0xFE00}, 0x00},
    };
    for (const auto& c : cases) {
        const Regs r = int13(c.ax, c.cx, c.dx, c.buffer);
        EXPECT_EQ(r.ah(), c.status) << c.what;
        EXPECT_EQ(r.carry(), c.status != 0) << c.what;
    }
    // The last status is kept for service 01h.
    int13(0x0201, 0x0000, 0x0000);
    EXPECT_EQ(int13(0x0100, 0, 0x0000).al(), 0x04);
}

TEST_F(DiskBiosTest, WriteProtectedDiskette) {
    pc.set_diskette_protected(0, true);
    EXPECT_EQ(int13(0x0301, 0x0001, 0x0000).ah(), 0x03);
    EXPECT_EQ(int13(0x0512, 0x0001, 0x0000).ah(), 0x03);
    EXPECT_EQ(int13(0x0201, 0x0001, 0x0000).ah(), 0x00);
}

TEST_F(DiskBiosTest, BlankDisketteIsUnformattedUntilATrackIsFormatted) {
    pc.insert_diskette(1, std::make_shared<MemoryImage>(Geometry{80, 2, 18}, true));
    EXPECT_EQ(int13(0x0201, 0x0001, 0x0001).ah(), 0x04);
    // Address fields for cylinder 0, head 0, as a formatter hands them over.
    auto table = pc.machine().memory().span(0x20000, 18 * 4);
    for (int n = 0; n < 18; ++n) {
        table[n * 4 + 0] = 0;
        table[n * 4 + 1] = 0;
        table[n * 4 + 2] = std::uint8_t(n + 1);
        table[n * 4 + 3] = 2;
    }
    EXPECT_FALSE(int13(0x0512, 0x0001, 0x0001, {0x2000, 0}).carry());
    const Regs r = int13(0x0201, 0x0001, 0x0001);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(pc.machine().memory().read8(0x10000), 0xF6);
    EXPECT_EQ(int13(0x0201, 0x0001, 0x0101).ah(), 0x04);  // head 1 is still blank
}

// The address fields of a format go to the controller by DMA: a table that
// crosses 64 KiB is refused with 09h and formats nothing, so the caller
// copies the fields into a bounce buffer and tries again from there; fields
// that do not name the track's sectors (a bounce buffer that did not get the
// caller's fields) format nothing either.
TEST_F(DiskBiosTest, FormatTakesItsAddressFieldsByDma) {
    auto blank = std::make_shared<MemoryImage>(Geometry{80, 2, 18}, true);
    pc.insert_diskette(1, blank);
    Memory& mem = pc.machine().memory();
    const auto put_fields = [&](FarPtr at, std::uint8_t cylinder, std::uint8_t head) {
        for (std::uint16_t n = 0; n < 18; ++n) {
            const FarPtr field = at + std::uint16_t(n * 4);
            mem.write8(field, cylinder);
            mem.write8(field + 1, head);
            mem.write8(field + 2, std::uint8_t(n + 1));
            mem.write8(field + 3, 2);
        }
    };
    const FarPtr across{0x2FFF, 0x0000};  // linear 2FFF0h + 72 bytes runs into 30000h
    const FarPtr bounce{0x4000, 0x0000};
    put_fields(across, 5, 1);
    EXPECT_EQ(int13(0x0512, 0x0500, 0x0101, across).ah(), 0x09);
    EXPECT_FALSE(blank->track_formatted(5, 1)) << "a refused format writes nothing";

    std::fill_n(mem.span(bounce, 18 * 4).begin(), 18 * 4, std::uint8_t{0});
    EXPECT_EQ(int13(0x0512, 0x0500, 0x0101, bounce).ah(), 0x01) << "zeros name no sector of cylinder 5";
    EXPECT_FALSE(blank->track_formatted(5, 1));
    put_fields(bounce, 5, 0);
    EXPECT_EQ(int13(0x0512, 0x0500, 0x0101, bounce).ah(), 0x01) << "fields of another head";
    EXPECT_FALSE(blank->track_formatted(5, 1));

    std::copy_n(mem.span(across, 18 * 4).begin(), 18 * 4, mem.span(bounce, 18 * 4).begin());
    const Regs r = int13(0x0512, 0x0500, 0x0101, bounce);
    EXPECT_FALSE(r.carry());
    EXPECT_TRUE(blank->track_formatted(5, 1));
    EXPECT_FALSE(int13(0x0201, 0x0512, 0x0101).carry()) << "the last sector of the track reads";

    // A table ending right on the boundary is whole; fixed disks take none.
    put_fields(FarPtr{0x2FFB, 0x0008}, 6, 0);
    EXPECT_FALSE(int13(0x0512, 0x0600, 0x0001, FarPtr{0x2FFB, 0x0008}).carry());
    EXPECT_FALSE(int13(0x0511, 0x0000, 0x0080, across).carry());
}

TEST_F(DiskBiosTest, DriveParameters) {
    Regs r = int13(0x0800, 0, 0x0080);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.cx, 0x6691);  // cylinder 614, 17 sectors
    EXPECT_EQ(r.dh(), 3);
    EXPECT_EQ(r.dl(), 1);
    r = int13(0x0800, 0, 0x0081);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.dl(), 1);
    r = int13(0x0800, 0, 0x0000);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.cx, 0x4F12);
    EXPECT_EQ(r.dh(), 1);
    EXPECT_EQ(r.dl(), 2);
    EXPECT_EQ(r.bl(), 4);
    // ES:DI and the INT 1Eh vector name the parameter table; byte 4 is the track size.
    EXPECT_EQ((FarPtr{r.es, r.di}), pc.machine().vector(0x1E));
    EXPECT_EQ(pc.machine().memory().read8(pc.machine().vector(0x1E).linear() + 4), 18);
    r = int13(0x1500, 0, 0x0080);
    EXPECT_EQ(r.ah(), 3);
    EXPECT_EQ((std::uint32_t(r.cx) << 16) | r.dx, 615u * 4 * 17);
}

TEST_F(DiskBiosTest, InjectedFaultsReachTheCaller) {
    card->faults().fail_read(card->faults().reads() + 1, disk::DiskStatus::bad_crc);
    EXPECT_EQ(int13(0x0201, 0x0001, 0x0080).ah(), 0x10);
    EXPECT_EQ(int13(0x0201, 0x0001, 0x0080).ah(), 0x00);
}

}  // namespace
}  // namespace slotdisk
