// Below DOS: the INT 13h calls the installer makes, and the boot records it
// fits to the card.
#include "fixture.hpp"

#include <array>
#include <functional>

namespace slotdisk::install::test {
namespace {

// Equality covers every field, the buffer address included, so a comparison that leaves the
// address open has to copy it from the recorded call.
struct DiskCall {
    std::uint16_t ax, cx, dx;
    FarPtr buffer;
    std::array<std::uint8_t, 4> first_bytes;  // of the buffer, for writes
    friend bool operator==(const DiskCall&, const DiskCall&) = default;
};

// Stands in front of the BIOS disk service: records each call and answers
// the n-th with a planned status, or passes it on to the BIOS.
struct DiskRecorder {
    std::vector<DiskCall> calls;
    // A status of zero is not a failure: a read is then answered by the hook, and any other
    // service goes on to the BIOS as if nothing were planned. Resets use up entries too, so a
    // failed try takes two of them, such as 0x80, 0.
    std::vector<std::uint8_t> statuses;  // per call; past the end: passed to the BIOS

    // The hook keeps a pointer to this recorder and a reference to the machine, so both must live
    // for as long as a program can still raise INT 13h.
    void install(InstallFixture& f) {
        Machine& m = f.machine();
        // Taken before the vector is replaced; looked up later it would give the hook, which would
        // then call itself.
        const FarPtr bios = m.vector(0x13);
        const FarPtr hook = m.add_native("test INT 13h", [this, &m, bios](Regs& r) {
            DiskCall call{r.ax, r.cx, r.dx, {r.es, r.bx}, {}};
            // Read before the service runs, whatever the service is: a write shows the data it
            // sends, a read shows what the buffer held beforehand.
            for (std::uint16_t i = 0; i < 4; ++i) call.first_bytes[i] = m.memory().read8(call.buffer + i);
            calls.push_back(call);
            const std::size_t n = calls.size() - 1;
            if (n < statuses.size() && statuses[n] != 0) {
                r.set_ah(statuses[n]);
                r.set_carry(true);
                return;
            }
            // The pattern covers one sector whatever count AL holds, and its value wraps at a
            // byte: offset 5 holds 5, offset 256 holds 0 again.
            if (r.ah() == 0x02 && n < statuses.size()) {
                // A planned good read fills the buffer with a pattern.
                for (std::uint16_t i = 0; i < 512; ++i) m.memory().write8(call.buffer + i, std::uint8_t(i));
                r.set_ah(0);
                r.set_carry(false);
                return;
            }
            m.call_handler(bios, r);
        });
        m.set_vector(0x13, hook);
    }
    std::vector<std::uint8_t> services() const {
        std::vector<std::uint8_t> out;
        for (const auto& c : calls) out.push_back(std::uint8_t(c.ax >> 8));
        return out;
    }
};

// A failed try is followed by a reset, even the last one. Status 09h is different: the same
// request is repeated at once through another buffer, with no reset between and without using up a
// try. With 2 tries and the bounce failing too, that makes six calls: request, bounce, reset,
// request, bounce, reset.
TEST(DriveRequest, RetriesResetsAndTheBounceBuffer) {
    struct Case {
        std::string_view name;
        std::uint16_t service;
        // Zero tries makes no call and still reports failure, result 1.
        std::uint16_t tries;
        std::vector<std::uint8_t> statuses;
        std::uint16_t result;
        std::vector<std::uint8_t> services;  // AH of each call, in order
    } cases[] = {
        {"first try", 0x0201, 3, {0}, 0, {0x02}},
        {"three failures", 0x0201, 3, {0x80, 0, 0x80, 0, 0x80, 0}, 1, {0x02, 0x00, 0x02, 0x00, 0x02, 0x00}},
        {"second try", 0x0201, 3, {0x04, 0, 0}, 0, {0x02, 0x00, 0x02}},
        {"no tries", 0x0201, 0, {}, 1, {}},
        {"DMA boundary, bounce succeeds", 0x0201, 3, {0x09, 0}, 0, {0x02, 0x02}},
        {"DMA boundary, bounce fails too", 0x0201, 2, {0x09, 0x09, 0, 0x09, 0x04, 0}, 1,
         {0x02, 0x02, 0x00, 0x02, 0x02, 0x00}},
        {"write through the bounce", 0x0301, 3, {0x09, 0}, 0, {0x03, 0x03}},
        // A format sends its address fields as a write sends its sector.
        {"format through the bounce", 0x0512, 3, {0x09, 0}, 0, {0x05, 0x05}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        DiskRecorder disk;
        disk.statuses = c.statuses;
        // Neither expected result is 99, so a body that stops before the request is noticed.
        std::uint16_t result = 99;
        FarPtr caller{};
        std::vector<std::uint8_t> data;
        f.run_with([&](Installer& in) {
            disk.install(f);
            DosBuffer buffer = in.allocate_buffer(512);
            caller = buffer.address();
            const auto bytes = f.machine().memory().span(caller, buffer.size());
            // A repeating A0h to A3h differs from the recorder's read pattern at each offset below
            // A0h, which tells data sent from data read.
            for (std::size_t i = 0; i < 512; ++i) bytes[i] = std::uint8_t(0xA0 + i % 4);
            result = in.drive_request(c.service, 0x0001, 0x0080, caller, c.tries);
            // Copied out while the DOS buffer is still in scope, since the checks run after the
            // body has ended.
            data.assign(bytes.begin(), bytes.end());
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(disk.services(), c.services);
        for (const auto& call : disk.calls) {
            // A reset is held to its drive alone; what AL and CX carry is left open.
            if (call.ax >> 8 == 0) {
                EXPECT_EQ(call.dx, 0x0080) << "a reset keeps the drive";
                continue;
            }
            EXPECT_EQ(call.ax, c.service);
            EXPECT_EQ(call.cx, 0x0001);
            EXPECT_EQ(call.dx, 0x0080);
        }
        if (c.statuses.size() >= 2 && c.statuses[0] == 0x09) {
            ASSERT_GE(disk.calls.size(), 2u);
            EXPECT_NE(disk.calls[1].buffer, caller) << "the second request uses the bounce buffer";
            // A write or format has to fill the bounce buffer before the call, so the recorded
            // first bytes must already be the caller's.
            if (c.service >> 8 != 0x02) {
                EXPECT_EQ(disk.calls[1].first_bytes, (std::array<std::uint8_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));
                for (std::size_t i = 0; i < data.size(); ++i)
                    ASSERT_EQ(data[i], 0xA0 + i % 4) << "what was sent stays in the caller's buffer, at " << i;
            } else if (c.result == 0) {
                // Offset 5 held A1h before the request (A0h + 5 % 4), so a 5 can have come only
                // from the recorder's pattern, copied back from the bounce buffer.
                EXPECT_EQ(data[5], 5) << "the bounced sector reaches the caller";
            }
        }
    }
}

// Each round of the read is three tries with a reset after each, six calls in all. Two failed
// rounds and one good read make 6 + 6 + 1 = 13 calls, and each failed round puts up a box that
// waits for ENTER.
TEST(DisketteTests, ReadAndWriteRepeatTheirBoxUntilDriveAWorks) {
    InstallFixture f;
    DiskRecorder disk;
    // Read: two rounds of three failed tries, then success.
    disk.statuses = {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0};
    // The x is refused with a bell and the first ENTER answers the same box; the second ENTER
    // answers the box of the second round.
    f.keys = {Keystroke{'x', 0x2D}, Keystroke{'\r', 0x1C}, Keystroke{'\r', 0x1C}};
    std::uint16_t sectors_per_track = 0;
    f.run_with([&](Installer& in) {
        disk.install(f);
        Memory& mem = f.machine().memory();
        // Vector 1Eh points to the diskette parameter table, whose byte 4 is the number of sectors
        // per track. The format check below expects this number in AL.
        sectors_per_track = mem.read8(mem.read_far(0x1E * 4) + 4);
        in.check_diskette_read();
    });
    EXPECT_EQ(disk.calls.size(), 13u);
    // The buffer is compared with itself, so its address is left open. The four zeros were
    // recorded before the read was answered.
    EXPECT_EQ(disk.calls.back(), (DiskCall{0x0201, 0x0001, 0x0000, disk.calls.back().buffer, {0, 0, 0, 0}}))
        << "one sector of cylinder 0, head 0, sector 1 of drive A into a zeroed buffer";
    EXPECT_EQ(f.bells(), 1) << "a key other than ENTER rings the bell";
    EXPECT_TRUE(f.keys.empty());

    InstallFixture g;
    // A planned zero is answered by the recorder for reads alone, so the seventh call, a format,
    // reaches the BIOS and needs a diskette in the drive.
    g.pc().insert_diskette(0, std::make_shared<disk::MemoryImage>(disk::Geometry{80, 2, 18}));
    DiskRecorder format;
    format.statuses = {0x03, 0, 0x03, 0, 0x03, 0, 0};  // write-protected once round
    g.keys = {Keystroke{'\r', 0x1C}};
    std::vector<std::uint8_t> fields;
    g.run_with([&](Installer& in) {
        format.install(g);
        in.check_diskette_write();
        const auto& last = format.calls.back();
        // A format's buffer holds one four-byte address field per sector: cylinder, head, sector
        // number and a size code, where 2 means 512 bytes. All 24 fields are looked at, whatever
        // sector count AL asks for.
        const auto bytes = g.machine().memory().span(last.buffer, 24 * 4);
        fields.assign(bytes.begin(), bytes.end());
    });
    ASSERT_EQ(format.calls.size(), 7u);
    EXPECT_EQ(format.calls.back().ax, 0x0500 + sectors_per_track);
    EXPECT_EQ(format.calls.back().cx, 0x0001);
    EXPECT_EQ(format.calls.back().dx, 0x0000);
    // Sector numbers start at 1, so field n starts at (n - 1) * 4: sector 3 lies at bytes 8 to 11
    // and reads 0, 0, 3, 2.
    for (std::uint8_t n = 1; n <= 24; ++n)
        EXPECT_EQ((std::vector<std::uint8_t>(fields.begin() + (n - 1) * 4, fields.begin() + n * 4)),
                  (std::vector<std::uint8_t>{0, 0, n, 2}));
    EXPECT_NE(g.screen().find("Formatting Reinstall Diskette"), std::string::npos);
    EXPECT_TRUE(g.keys.empty());
}

// The count is 4 heads * 2 cylinders * 17 sectors = 136 writes of one sector. Both cylinders of a
// head are cleared before the next head starts. No status is planned, so the writes go on to the
// fixture's card.
TEST(WipeCardStart, OneHundredThirtySixWritesHeadByHead) {
    InstallFixture f;
    DiskRecorder disk;
    f.run_with([&](Installer& in) {
        disk.install(f);
        in.state().card_bios_drive = 0x80;
        in.wipe_card_start();
    });
    ASSERT_EQ(disk.calls.size(), 136u);
    std::size_t i = 0;
    for (std::uint16_t head = 0; head < 4; ++head)
        for (std::uint16_t cylinder = 0; cylinder < 2; ++cylinder)
            for (std::uint16_t sector = 1; sector <= 17; ++sector, ++i) {
                EXPECT_EQ(disk.calls[i].ax, 0x0301);
                // CH is the cylinder and CL the sector, DH the head and DL the drive. Write 34 is
                // the first of head 1: CX 0001h, DX 0180h.
                EXPECT_EQ(disk.calls[i].cx, cylinder * 256 + sector);
                EXPECT_EQ(disk.calls[i].dx, head * 256 + 0x80);
                EXPECT_EQ(disk.calls[i].first_bytes, (std::array<std::uint8_t, 4>{}));
            }
}

// Makes a vector of a span, which has no equality of its own, so that a mismatch can be compared
// and printed.
std::vector<std::uint8_t> bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The geometry names the last cylinder, head and sector, so counts are one higher for cylinders
// and heads. For CX 3051h and DH 3 that is 305 * 4 * 17 = 20740 sectors. Under DOS 3 the partition
// starts at sector 17 and has 20723 (50F3h); under DOS 2 it starts at sector 1 and has 20739
// (5103h).
TEST(FitBootImages, PartitionEntryAndParameterBlockFollowTheGeometry) {
    struct Case {
        std::string_view name;
        // CH has the low eight bits of the last cylinder, CL the top two in bits 6-7 and the
        // sector in bits 0-5. For 6691h that is 266h = 614, so 615 cylinders, and sector 17.
        std::uint16_t cx;
        std::uint8_t dh;
        std::uint16_t dos;
        // In order: active flag, first head, sector and cylinder, system type, last head, CL and
        // CH, then first sector and sector count as little-endian double words.
        std::vector<std::uint8_t> entry;
        // Equals the count at the end of the entry; the two must agree, as must the hidden sectors
        // and the entry's first sector.
        std::uint16_t total;
        std::uint16_t hidden;
        std::uint8_t per_cluster;
        std::uint16_t root_entries;
        std::string_view oem;
    } cases[] = {
        {"305 cylinders, DOS 3", 0x3051, 3, 3,
         {0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x51, 0x30, 0x11, 0, 0, 0, 0xF3, 0x50, 0, 0}, 20723, 17, 8, 512,
         "IBM  2.0"},
        {"305 cylinders, DOS 2", 0x3051, 3, 2,
         {0x80, 0x00, 0x02, 0x00, 0x01, 0x03, 0x51, 0x30, 0x01, 0, 0, 0, 0x03, 0x51, 0, 0}, 20739, 1, 8, 512,
         "IBM  2.0"},
        {"615 cylinders, DOS 3", 0x6691, 3, 3,
         {0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x91, 0x66, 0x11, 0, 0, 0, 0x4B, 0xA3, 0, 0}, 41803, 17, 16, 1024,
         "        "},
        {"615 cylinders, DOS 2", 0x6691, 3, 2,
         {0x80, 0x00, 0x02, 0x00, 0x01, 0x03, 0x91, 0x66, 0x01, 0, 0, 0, 0x5B, 0xA3, 0, 0}, 41819, 1, 16, 1024,
         "IBM  2.0"},
        // CH of 80h and above is an unsigned cylinder: 0x80 + 1 = 129 cylinders.
        {"CH of 80h", 0x8011, 3, 3,
         {0x80, 0x01, 0x01, 0x00, 0x01, 0x03, 0x11, 0x80, 0x11, 0, 0, 0, 0x33, 0x22, 0, 0}, 8755, 17, 8, 512,
         "IBM  2.0"},
        // Cylinder bits 8-9 in CL: 0x3FF + 1 = 1024 cylinders of 2 heads.
        {"high cylinder bits", 0xFFD1, 1, 3,
         {0x80, 0x01, 0x01, 0x00, 0x01, 0x01, 0xD1, 0xFF, 0x11, 0, 0, 0, 0xEF, 0x87, 0, 0}, 34799, 17, 16, 1024,
         "        "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Carries the inputs in and the fitted images out, because the installer and its own state
        // are gone once the body returns.
        InstallerState s;
        s.card_geometry = {c.dh, c.cx};
        s.major_dos_version = c.dos;
        InstallFixture f;
        f.run_with([&](Installer& in) {
            in.state().card_geometry = s.card_geometry;
            in.state().major_dos_version = s.major_dos_version;
            in.fit_boot_images();
            const auto first = in.state().master_boot_image;
            const auto second = in.state().placeholder_boot_image;
            // A second fitting would expose a field that is added to instead of set.
            in.fit_boot_images();
            EXPECT_EQ(first, in.state().master_boot_image) << "fitting again changes nothing";
            EXPECT_EQ(second, in.state().placeholder_boot_image);
            s.master_boot_image = in.state().master_boot_image;
            s.placeholder_boot_image = in.state().placeholder_boot_image;
        });
        // The entry goes in the fourth and last slot of the partition table, 1BEh + 3 * 16 = 1EEh;
        // the three slots before it must stay zero.
        EXPECT_EQ(bytes(std::span(s.master_boot_image).subspan(0x1EE, 16)), c.entry);
        EXPECT_EQ(bytes(std::span(s.master_boot_image).subspan(0x1BE, 48)), std::vector<std::uint8_t>(48, 0));
        const auto& b = s.placeholder_boot_image;
        EXPECT_EQ(b[0x13] | b[0x14] << 8, c.total);
        EXPECT_EQ(b[0x1C] | b[0x1D] << 8, c.hidden);
        EXPECT_EQ(b[0x0D], c.per_cluster);
        EXPECT_EQ(b[0x11] | b[0x12] << 8, c.root_entries);
        EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 11), c.oem);
        // Little-endian 0200h, 512 bytes per sector.
        EXPECT_EQ(bytes(std::span(b).subspan(0x0B, 2)), (std::vector<std::uint8_t>{0x00, 0x02}));
        EXPECT_EQ(b[0x15], 0xF8);
        EXPECT_EQ(b[0x1E], 0x80);
    }
}

// The master record goes first, to cylinder 0, head 0, sector 1. The placeholder goes where the
// partition entry points: the very next sector under DOS 2, the first sector of head 1 under DOS
// 3.
TEST(WriteBootRecords, PlaceholderWhereTheEntryStarts) {
    for (const std::uint16_t dos : {2, 3}) {
        SCOPED_TRACE(dos);
        InstallFixture f;
        DiskRecorder disk;
        std::uint16_t result = 99;
        f.run_with([&](Installer& in) {
            // The state describes 305 cylinders while the fixture's card has 20; both records fall
            // on cylinder 0, so they fit either way.
            in.state().card_geometry = {3, 0x3051};
            in.state().major_dos_version = dos;
            in.state().card_bios_drive = 0x80;
            disk.install(f);
            result = in.write_boot_records();
        });
        EXPECT_EQ(result, 0);
        ASSERT_EQ(disk.calls.size(), 2u);
        EXPECT_EQ(disk.calls[0].ax, 0x0301);
        EXPECT_EQ(disk.calls[0].cx, 0x0001);
        EXPECT_EQ(disk.calls[0].dx, 0x0080);
        EXPECT_EQ(disk.calls[1].ax, 0x0301);
        EXPECT_EQ(disk.calls[1].cx, dos == 2 ? 0x0002 : 0x0001);
        EXPECT_EQ(disk.calls[1].dx, dos == 2 ? 0x0080 : 0x0180);
        // A short jump and a NOP fill the first three bytes, so the fourth is the first letter of
        // the OEM name at offset 3.
        EXPECT_EQ(disk.calls[1].first_bytes, (std::array<std::uint8_t, 4>{0xEB, 0x1D, 0x90, 'I'}));
        // What reached the disk is the fitted image.
        std::array<std::uint8_t, 512> sector{};
        f.pc().fixed_disk(0).read(0, sector);
        EXPECT_EQ(sector[0x1FE], 0x55);
        EXPECT_EQ(sector[0x1EE + 4], 0x01);
        // Linear sector numbers count from 0: head 0, sector 2 is 1, and head 1, sector 1 is 17 on
        // a track of 17 sectors.
        f.pc().fixed_disk(0).read(dos == 2 ? 1 : 17, sector);
        EXPECT_EQ(sector[0], 0xEB);
    }
}

// System type 4 marks a 16-bit FAT and type 1 a 12-bit one. Cluster size is asked of DOS only for
// the large card under DOS 3; an answer of 4 or 8 sectors changes the type and writes the record
// again, while 16 or FFh, the answer for an invalid drive, leaves it.
TEST(FixPartitionType, SixteenBitTypeOnlyForALargeCardWithSmallClusters) {
    struct Case {
        std::string_view name;
        std::uint16_t cx;
        std::uint16_t dos;
        std::optional<std::uint8_t> per_cluster;  // what 1Ch answers; nullopt: never asked
        bool rewritten;
    } cases[] = {
        {"4 per cluster", 0x6691, 3, 4, true},
        {"8 per cluster", 0x6691, 3, 8, true},
        {"16 per cluster", 0x6691, 3, 16, false},
        {"invalid drive", 0x6691, 3, 0xFF, false},
        {"small card", 0x3051, 3, std::nullopt, false},
        {"DOS 2", 0x6691, 2, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        DiskRecorder disk;
        std::vector<std::uint8_t> asked;
        std::uint8_t system = 0;
        f.run_with([&](Installer& in) {
            InstallerState& s = in.state();
            s.card_geometry = {3, c.cx};
            s.major_dos_version = c.dos;
            s.card_bios_drive = 0x80;
            s.card_index = 0;
            s.floppy_letters = 2;
            Machine& m = f.machine();
            const FarPtr dos = m.vector(0x21);
            m.set_vector(0x21, m.add_native("test INT 21h", [&, dos](Regs& r) {
                // Other DOS calls pass through, as the program still runs on the real service.
                if (r.ah() != 0x1C) return m.call_handler(dos, r);
                asked.push_back(r.dl());
                r.set_al(c.per_cluster.value_or(0));
                r.cx = 512;
                r.dx = 10000;
            }));
            disk.install(f);
            in.fix_partition_type();
            system = s.master_boot_image[0x1EE + 4];
        });
        // Service 1Ch counts drives from 1 for A, so two floppy letters and card index 0 give 0 +
        // 2 + 1 = 3, drive C.
        EXPECT_EQ(asked, c.per_cluster ? std::vector<std::uint8_t>{3} : std::vector<std::uint8_t>{});
        EXPECT_EQ(disk.calls.size(), c.rewritten ? 1u : 0u);
        EXPECT_EQ(system, c.rewritten ? 4 : 1);
        if (c.rewritten) {
            EXPECT_EQ(disk.calls[0].cx, 0x0001);
            EXPECT_EQ(disk.calls[0].dx, 0x0080);
        }
    }
}

// The card's file system as outside readers need it: the media entry at
// the head of each FAT copy, and copies that agree.
TEST(CardFileSystem, MediaEntriesAndAgreeingFats) {
    struct Case {
        std::string_view name;
        // Gets the first sectors of a sound file system and damages them before they are written
        // to the card.
        std::function<void(std::array<std::uint8_t, 512>& boot, std::array<std::uint8_t, 512>& fat1,
                           std::array<std::uint8_t, 512>& fat2)>
            spoil;
        bool sound;
        // Needed because spoil is not handed the second sector of either FAT.
        bool second_sectors_differ = false;
    } cases[] = {
        {"as FORMAT makes it", [](auto&, auto&, auto&) {}, true},
        {"no media entry", [](auto&, auto& f1, auto& f2) { f1[0] = f2[0] = 0; }, false},
        {"FATs differ", [](auto&, auto&, auto& f2) { f2[7] = 0x42; }, false},
        {"second copy without its entry", [](auto&, auto&, auto& f2) { f2[1] = 0; }, false},
        {"media byte not the FAT's", [](auto& b, auto&, auto&) { b[0x15] = 0xF0; }, false},
        {"no FAT", [](auto& b, auto&, auto&) { b[0x10] = 0; }, false},
        {"odd sector size", [](auto& b, auto&, auto&) { b[0x0C] = 4; }, false},
        {"FATs differ past their first sector", [](auto&, auto&, auto&) {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture f;
        // Starts as the wrong answer: a failed ASSERT inside the body leaves only the lambda, and
        // the check at the end must then fail as well.
        bool sound = !c.sound;
        f.run_with([&](Installer& in) {
            InstallerState& s = in.state();
            s.card_geometry = {3, 0x1311};  // the fixture's card: 20 cylinders, 4 heads, 17 sectors
            s.major_dos_version = 3;
            s.card_bios_drive = 0x80;
            ASSERT_EQ(in.write_boot_records(), 0);
            // One reserved sector, two FATs of two sectors each, at sector 17.
            std::array<std::uint8_t, 512> boot{}, fat1{}, fat2{};
            f.pc().fixed_disk(0).read(17, boot);
            // The fields are 512 bytes per sector, one reserved sector, two FATs, media byte F8h
            // and two sectors per FAT. That puts the first FAT at 17 + 1 = 18 and the second at 18
            // + 2 = 20.
            boot[0x0B] = 0x00, boot[0x0C] = 0x02, boot[0x0E] = 1, boot[0x10] = 2, boot[0x15] = 0xF8, boot[0x16] = 2;
            // A FAT opens with the media byte followed by FFh bytes, so this F8h has to match the
            // boot sector's offset 15h.
            fat1[0] = fat2[0] = 0xF8;
            fat1[1] = fat2[1] = fat1[2] = fat2[2] = 0xFF;
            c.spoil(boot, fat1, fat2);
            f.pc().fixed_disk(0).write(17, boot);
            f.pc().fixed_disk(0).write(18, fat1);
            f.pc().fixed_disk(0).write(20, fat2);
            std::array<std::uint8_t, 512> second_sector{};
            f.pc().fixed_disk(0).write(19, second_sector);
            // Changed between the two writes, so sector 19 stays zero and the second copy alone,
            // in sector 21, gets the odd byte.
            if (c.second_sectors_differ) second_sector[300] = 0x42;
            f.pc().fixed_disk(0).write(21, second_sector);
            sound = in.card_file_system_sound();
        });
        EXPECT_EQ(sound, c.sound);
    }
}

}  // namespace
}  // namespace slotdisk::install::test
