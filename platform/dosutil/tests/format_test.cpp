/*
 * Runs FORMAT, SYS and CHKDSK on the simulated PC and judges them by exit code, screen text and
 * the disk images left behind. A test puts answer files on A with put_file, runs a command line,
 * then mounts the images directly to see what was written. Each run starts a new DOS on the same
 * images, so files may be placed between runs and the effects of one command carry over to the
 * next. Comparisons with an earlier state need a copy of the image taken before the run.
 */
#include "fixture.hpp"
#include "slotdisk/dosutil/boot_records.hpp"
#include "slotdisk/dosutil/program_files.hpp"

namespace slotdisk::dosutil::test {
namespace {

int count_of(const std::string& text, std::string_view what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The function returns a value, so gtest's ASSERT macros cannot be used in it; a failed mount is
// recorded by EXPECT and gives an empty list, the same result as an empty root.
std::vector<std::string> root_names(disk::BlockDevice& device) {
    auto volume = fat::FatVolume::mount(device);
    EXPECT_TRUE(volume.ok());
    std::vector<std::string> names;
    if (!volume) return names;
    const auto root = volume->list("\\");
    for (const auto& e : *root) names.push_back(e.display_name());
    return names;
}

// FORMAT of the blank diskette in B with an answer file: how often it formats.
struct DisketteAnswers {
    std::string answers;
    int formats;
};

class FormatDiskette : public ::testing::TestWithParam<DisketteAnswers> {};

TEST_P(FormatDiskette, AnswersFromAFileNeverWaitForKeys) {
    TestPc t(default_flavour());
    put_file(*t.a, "TEMP", GetParam().answers);
    EXPECT_EQ(t.run("format b: <temp"), format_ok) << t.screen();
    // Input comes from the file, so even an empty or short one must end the run without a wait for
    // the keyboard. The "\r" case expects one format: running out of answers must not start
    // another.
    EXPECT_EQ(t.frontend.blocked, 0);
    EXPECT_EQ(count_of(t.screen(), "Format complete"), GetParam().formats) << t.screen();
    EXPECT_TRUE(fat::FatVolume::mount(*t.b).ok());
    Sector boot{};
    ASSERT_EQ(t.b->read(0, boot), disk::DiskStatus::ok);
    EXPECT_TRUE(is_volume_boot_sector(boot));
    EXPECT_TRUE(root_names(*t.b).empty());
}

// The cases are named by index because the answers hold carriage returns, or nothing, and cannot
// form a test name.
INSTANTIATE_TEST_SUITE_P(Answers, FormatDiskette,
                         ::testing::Values(DisketteAnswers{"", 1}, DisketteAnswers{"\r", 1},
                                           DisketteAnswers{"\rn\r", 1}, DisketteAnswers{"y\r\rn\r\rn\r\r", 1},
                                           DisketteAnswers{"\r\rx\rY\r", 2}, DisketteAnswers{"\ry\r", 2}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Format, SystemSwitchPutsTheBootSystemFirst) {
    TestPc t(default_flavour());
    put_file(*t.a, "TEMP", "\rn");
    EXPECT_EQ(t.run("format b: /s <temp"), format_ok) << t.screen();
    EXPECT_NE(t.screen().find("System transferred"), std::string::npos);
    EXPECT_NE(t.screen().find("bytes used by system"), std::string::npos);
    const auto names = root_names(*t.b);
    // Both the number and the order count: the two system files must hold the first two root
    // slots, with COMMAND.COM behind them.
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "IBMBIO.COM");
    EXPECT_EQ(names[1], "IBMDOS.COM");
    EXPECT_EQ(names[2], "COMMAND.COM");
    auto volume = fat::FatVolume::mount(*t.b);
    EXPECT_EQ(flavour_of_bios_file(*volume->read_file("IBMBIO.COM")), &default_flavour());
}

TEST(Format, WriteProtectedDisketteFails) {
    TestPc t(default_flavour());
    // The drive shares this image object with the test, so the change takes effect although the
    // diskette is already inserted.
    t.b->set_write_protected(true);
    put_file(*t.a, "TEMP", "\rn");
    EXPECT_EQ(t.run("format b: <temp"), format_failed);
    EXPECT_NE(t.screen().find("Format failure"), std::string::npos);
}

// A host folder in the card's place has no device below it: the tools that
// write whole volumes must not reach the fixed disk behind the letter.
TEST(Format, AHostFolderLetterIsNoVolume) {
    const auto folder = std::filesystem::temp_directory_path() / ("dosutil-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    TestPc t(default_flavour());
    // run() reads host_drives each time it builds a DOS, so setting it after the PC is constructed
    // is early enough.
    t.host_drives = {{'C', folder}};
    // bytes() is a view of the live image; without a copy the comparison below would check the
    // card against itself.
    const std::vector<std::uint8_t> before(t.card->bytes().begin(), t.card->bytes().end());
    for (const char* line : {"format c: <nul", "sys c:", "chkdsk c:"}) {
        t.run(line);
        EXPECT_NE(t.screen().find("Invalid drive specified"), std::string::npos) << line << "\n" << t.screen();
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.card->bytes().begin()));
    std::filesystem::remove_all(folder);
}

TEST(Format, StandardInputFromNulEndsTheQuestions) {
    TestPc t(default_flavour());
    // run() gives -1 only when the machine is powered off during the run, as happens on a wait for
    // a key with none queued. Other exit codes are accepted here.
    EXPECT_NE(t.run("format b: <nul"), -1) << t.screen();
    EXPECT_NE(t.screen().find("Format another (Y/N)?"), std::string::npos) << t.screen();
}

TEST(Format, BadCommandLinesAreRefused) {
    TestPc t(default_flavour());
    EXPECT_EQ(t.run("format"), format_failed);
    EXPECT_NE(t.screen().find("Drive letter must be specified"), std::string::npos);
    EXPECT_EQ(t.run("format q:"), format_failed);
    EXPECT_NE(t.screen().find("Invalid drive specified"), std::string::npos);
    EXPECT_EQ(t.run("format b: /q"), format_failed);
    EXPECT_NE(t.screen().find("Invalid parameter"), std::string::npos);
}

// Patched as the kit's tool does: every signed jump made unsigned.
std::string unsigned_copy(const Flavour& f) {
    auto bytes = format_file(f);
    // The hits are gathered once, before the first byte changes. A hit carries only its offset, so
    // the inner loop finds the pattern it belongs to by the signed jump at that pattern's jump_at.
    // A flavour without signed comparisons comes back unchanged.
    for (const auto& hit : find_compare_patterns(bytes))
        for (const auto& p : compare_patterns())
            if (hit.is_signed && bytes[hit.offset + p.jump_at] == p.signed_jump)
                bytes[hit.offset + p.jump_at] = p.unsigned_jump;
    return std::string(bytes.begin(), bytes.end());
}

TEST(FormatCard, SignedComparisonsRefuseALargeCardUntilPatched) {
    // The fixture's default card has 615 * 4 * 17 = 41820 sectors, above 32767, the largest signed
    // 16-bit number. The 300-cylinder card used further down has 20400 and stays below it.
    TestPc t(default_flavour());
    put_file(*t.a, "TEMP", "y\r");
    auto before = std::vector<std::uint8_t>(t.card->bytes().begin(), t.card->bytes().end());
    EXPECT_EQ(t.run("format c: <temp"), format_failed);
    EXPECT_NE(t.screen().find("Format failure"), std::string::npos);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.card->bytes().begin())) << "nothing written";

    // The patched program gets its own name, so A keeps the original FORMAT.COM beside it. TEMP is
    // still there and is read from its start again.
    put_file(*t.a, "SFORMAT.COM", unsigned_copy(default_flavour()));
    EXPECT_EQ(t.run("sformat c: /s <temp"), format_ok) << t.screen();
    auto part = t.card_partition();
    auto volume = fat::FatVolume::mount(part);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume->info().type, fat::FatType::fat16);
    EXPECT_EQ(volume->info().sectors_per_cluster, 4);
    // The partition begins one track into the card, and a track has 17 sectors.
    EXPECT_EQ(volume->info().hidden_sectors, 17u);
    EXPECT_EQ(root_names(part).front(), "IBMBIO.COM");
}

TEST(FormatCard, NoMeansNoFormat) {
    TestPc t(default_flavour());
    put_file(*t.a, "SFORMAT.COM", unsigned_copy(default_flavour()));
    put_file(*t.a, "TEMP", "\rxn\r");
    auto before = std::vector<std::uint8_t>(t.card->bytes().begin(), t.card->bytes().end());
    EXPECT_EQ(t.run("sformat c: <temp"), format_declined);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t.card->bytes().begin()));
}

// Whatever FORMAT reads (no answer at all when the answer file could not be
// written, or stale bytes), the card is either formatted whole, with the
// media entries in every FAT copy, or left as it was; and SYS puts no system
// on a card left as the first phase of an installation leaves it (a
// parameter block over a wiped FAT).
TEST(FormatCard, WhateverItReadsTheCardIsFormattedWholeOrUntouched) {
    // No outcome is tied to a particular answer. The body accepts a format or a refusal, and
    // checks that the card matches whichever was reported.
    const std::string_view answers[] = {"", "\r", "n", "\x1a", "\rxn\r", "\xE5\xF6\xF6", "y", "Y\r", "\rxyz"};
    for (const std::string_view given : answers) {
        SCOPED_TRACE(escaped(given));
        TestPc t(default_flavour());
        auto part = t.card_partition();
        Sector boot{};
        ASSERT_EQ(part.read(0, boot), disk::DiskStatus::ok);
        const Sector zeros{};
        // Clears sectors 1 to 118 of the partition and keeps its boot sector. Two cylinders are 2
        // * 4 * 17 = 136 sectors, and the 17 before the partition are taken off, so the wipe ends
        // with the card's second cylinder.
        for (std::uint32_t s = 1; s < 2 * 4 * 17 - 17; ++s) ASSERT_EQ(part.write(s, zeros), disk::DiskStatus::ok);
        boot[0x0D] = 16;  // the first phase's block: 16 sectors a cluster, 1024 root entries, 8 sectors a FAT
        boot[0x11] = 0x00;
        boot[0x12] = 0x04;
        // Eight sectors of 512 bytes hold 2730 entries of 12 bits, enough for the at most 41820 /
        // 16 = 2613 clusters of this card.
        boot[0x16] = 8;
        boot[0x17] = 0;
        ASSERT_EQ(part.write(0, boot), disk::DiskStatus::ok);
        put_file(*t.a, "SFORMAT.COM", unsigned_copy(default_flavour()));
        put_file(*t.a, "TEMP", given);
        // Returns a fresh view of the partition's bytes on the card, without the sectors in front
        // of it, because fsck.fat expects a volume to start at its boot sector. Widening to size_t
        // before multiplying keeps the byte offsets out of 32-bit arithmetic.
        const auto partition_bytes = [&] {
            const auto plan = fixed_disk_plan(t.card->geometry());
            return t.card->bytes().subspan(std::size_t(plan.first_sector) * 512, std::size_t(plan.sector_count) * 512);
        };
        const std::vector<std::uint8_t> before(partition_bytes().begin(), partition_bytes().end());

        const int formatted = t.run("sformat c: <temp");
        EXPECT_EQ(t.frontend.blocked, 0);
        // SYS runs whether or not FORMAT did its work; its exit code is left aside and its message
        // is checked in the branch that applies.
        t.run("sys c:");
        if (formatted == format_ok) {
            EXPECT_NE(t.screen().find("System transferred"), std::string::npos) << t.screen();
            // Checked after SYS, so one pass covers what both programs wrote. If fsck.fat is not
            // installed the result is false, and the test fails with that message rather than
            // being skipped.
            const auto [clean, said] = fsck_image(partition_bytes());
            EXPECT_TRUE(clean) << said;
        } else {
            EXPECT_EQ(formatted, format_declined);
            EXPECT_NE(t.screen().find("Invalid media type"), std::string::npos) << t.screen();
            // The copy dates from before FORMAT, so this shows that neither the declined FORMAT
            // nor the refused SYS wrote to the partition.
            EXPECT_TRUE(std::ranges::equal(before, partition_bytes())) << "written without a format";
        }
    }
}

TEST(FormatCard, SmallCardFollowsItsParameterBlockUnderDos2) {
    TestPc t(*find_flavour("pc-2.10"), {300, 4, 17});
    // A parameter block asking for 16 sectors per cluster and 256 root entries.
    auto part = t.card_partition();
    Sector boot{};
    ASSERT_EQ(part.read(0, boot), disk::DiskStatus::ok);
    boot[0x0D] = 16;
    boot[0x11] = 0x00;
    // The root entry count is a little-endian word: 0x00 then 0x01 is 0x0100, or 256. With 16
    // sectors to a cluster the 20400 sectors give at most 1275 clusters, well within FAT12.
    boot[0x12] = 0x01;
    ASSERT_EQ(part.write(0, boot), disk::DiskStatus::ok);
    put_file(*t.a, "TEMP", "x");
    EXPECT_EQ(t.run("format c: <temp"), format_ok) << t.screen();
    EXPECT_NE(t.screen().find("Press any key to begin formatting C:"), std::string::npos);
    auto volume = fat::FatVolume::mount(part);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume->info().type, fat::FatType::fat12);
    EXPECT_EQ(volume->info().sectors_per_cluster, 16);
    EXPECT_EQ(volume->info().root_entries, 256);
}

// What an installation feeds FORMAT for each flavour's diskette: its answer
// row's strings, or the defaults; with them the diskette and the card get formatted.
struct Installation {
    std::string_view flavour;
    // Contents of the answer file for the diskette run and for the card run.
    std::string diskette, card;
};

class InstallationAnswers : public ::testing::TestWithParam<Installation> {};

TEST_P(InstallationAnswers, FormatBothTheDisketteAndTheCard) {
    // TestPc keeps a reference to the flavour, so it must outlive the PC; this one refers straight
    // to what find_flavour points at, not to a local copy.
    const Flavour& f = *find_flavour(GetParam().flavour);
    TestPc t(f);
    put_file(*t.a, "TEMP", GetParam().diskette);
    EXPECT_EQ(t.run("format b: <temp"), format_ok) << t.screen();
    EXPECT_EQ(t.frontend.blocked, 0);
    EXPECT_TRUE(fat::FatVolume::mount(*t.b).ok());

    // Replaces the diskette answers, so that the second FORMAT starts at the beginning of its own
    // set.
    put_file(*t.a, "TEMP", GetParam().card);
    put_file(*t.a, "SFORMAT.COM", unsigned_copy(f));
    EXPECT_EQ(t.run("sformat c: <temp"), format_ok) << t.screen();
    auto part = t.card_partition();
    auto volume = fat::FatVolume::mount(part);
    ASSERT_TRUE(volume.ok());
    // The same card becomes FAT12 or FAT16 depending on the DOS version alone.
    EXPECT_EQ(volume->info().type, f.version.major >= 3 ? fat::FatType::fat16 : fat::FatType::fat12);
}

INSTANTIATE_TEST_SUITE_P(
    Flavours, InstallationAnswers,
    ::testing::Values(Installation{"pc-2.10", "\rnn\rn\r", "\rn\rn\r"},          // its answer row
                      Installation{"ms-3.20", "\rn\rn\rn\r", "y\rn\rn\r"},       // its answer row
                      Installation{"pc-3.30", "y\r\rn\r\rn\r\r", "yy\ryy\ryy\r"},  // the defaults
                      Installation{"compaq-3.31", "y\r\rn\r\rn\r\r", "yy\ryy\ryy\r"},
                      Installation{"pc-1.10", "y\r\rn\r\rn\r\r", "yy\ryy\ryy\r"}),
    [](const auto& info) {
        std::string name(info.param.flavour);
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// --- SYS -------------------------------------------------------------------------

TEST(Sys, TransfersTheSystemAndKeepsTheParameterBlock) {
    TestPc t(default_flavour());
    put_file(*t.a, "TEMP", "\rn");
    ASSERT_EQ(t.run("format b: <temp"), format_ok);
    // A file behind two free slots.
    put_file(*t.b, "ONE.TXT", "1");
    put_file(*t.b, "TWO.TXT", "2");
    put_file(*t.b, "DATA.TXT", "later");
    {
        // Deleting the first two files frees the first two root slots while DATA.TXT stays in the
        // third. SYS has to put its files into those slots, not behind DATA.TXT.
        auto volume = fat::FatVolume::mount(*t.b);
        ASSERT_TRUE(volume->remove("ONE.TXT").ok());
        ASSERT_TRUE(volume->remove("TWO.TXT").ok());
    }
    Sector before{};
    ASSERT_EQ(t.b->read(0, before), disk::DiskStatus::ok);
    before[0x1E0] = 0x77;  // stray code bytes SYS replaces
    ASSERT_EQ(t.b->write(0, before), disk::DiskStatus::ok);

    EXPECT_EQ(t.run("sys b:"), 0) << t.screen();
    EXPECT_NE(t.screen().find("System transferred"), std::string::npos);
    auto names = root_names(*t.b);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "IBMBIO.COM");
    EXPECT_EQ(names[1], "IBMDOS.COM");
    Sector after{};
    ASSERT_EQ(t.b->read(0, after), disk::DiskStatus::ok);
    EXPECT_TRUE(is_volume_boot_sector(after));
    // Bytes 3 to 0x3D hold the OEM name and the parameter block, which describe this disk and must
    // survive. The jump in bytes 0 to 2 is left out, and code from 0x3E on may change, as the
    // stray byte at 0x1E0 must.
    EXPECT_TRUE(std::equal(before.begin() + 3, before.begin() + 0x3E, after.begin() + 3));
    EXPECT_EQ(after[0x1E0], volume_boot_sector()[0x1E0]);

    EXPECT_EQ(t.run("sys b:"), 0) << "again over its own names";
    // The second run must reuse the slots and add no entries. COMMAND.COM is absent because SYS
    // transfers only the two system files.
    EXPECT_EQ(root_names(*t.b), (std::vector<std::string>{"IBMBIO.COM", "IBMDOS.COM", "DATA.TXT"}));
}

// A power failure at any write of SYS over an older system leaves both
// system names in the first two slots, and SYS run again transfers it.
TEST(Sys, APowerFailureHalfWayLeavesTheSystemNamesInPlace) {
    // ASSERT_EQ in a lambda returns from the lambda only, so a failed format is recorded but the
    // calling test carries on.
    auto older_system = [](TestPc& t) {
        put_file(*t.a, "TEMP", "\rn");
        ASSERT_EQ(t.run("format b: /s <temp"), format_ok);
        put_file(*t.b, "DATA.TXT", "later");
    };
    // A failed mount or read gives an empty vector. The emptiness check in the loop below is
    // therefore needed, or two failed reads would compare as equal.
    auto file = [](disk::BlockDevice& device, std::string_view name) {
        auto volume = fat::FatVolume::mount(device);
        auto bytes = volume ? volume->read_file(name) : fat::Result<std::vector<std::uint8_t>>(fat::FatError::corrupt);
        return bytes ? *bytes : std::vector<std::uint8_t>{};
    };
    // A first, uninterrupted run counts the writes SYS makes, so that the loop can cut the power
    // at each of them in turn. The counter already includes the writes of the preparation, hence
    // the difference.
    unsigned writes = 0;
    {
        TestPc t(default_flavour());
        older_system(t);
        const unsigned before = t.b->faults().writes();
        ASSERT_EQ(t.run("sys b:"), 0) << t.screen();
        writes = t.b->faults().writes() - before;
    }
    // With a count of zero the loop would not run and the test would pass without checking
    // anything.
    ASSERT_GT(writes, 4u);
    for (unsigned cut = 1; cut <= writes; ++cut) {
        TestPc t(default_flavour());
        older_system(t);
        // The fault is set by absolute write number: with cut = 1 it falls on the first write SYS
        // makes. Each cut gets a new PC, because the previous one left its diskette changed.
        // Powering off ends the run, which then returns -1.
        t.b->faults().power_off_at_write(t.b->faults().writes() + cut, [&t] { t.pc->machine().power_off(); });
        ASSERT_EQ(t.run("sys b:"), -1) << "cut at write " << cut;
        auto names = root_names(*t.b);
        ASSERT_GE(names.size(), 2u) << "cut at write " << cut;
        EXPECT_EQ(names[0], "IBMBIO.COM") << "cut at write " << cut;
        EXPECT_EQ(names[1], "IBMDOS.COM") << "cut at write " << cut;
        EXPECT_EQ(t.run("sys b:"), 0) << "cut at write " << cut << "\n" << t.screen();
        for (std::string_view name : {"IBMBIO.COM", "IBMDOS.COM"}) {
            const auto copied = file(*t.b, name);
            EXPECT_FALSE(copied.empty()) << name << ", cut at write " << cut;
            EXPECT_EQ(copied, file(*t.a, name)) << name << ", cut at write " << cut;
        }
        // The file written as "later" must keep its five bytes through the cut and the second
        // transfer.
        EXPECT_EQ(file(*t.b, "DATA.TXT").size(), 5u) << "cut at write " << cut;
    }
}

// The dates a root directory shows, "NAME date time" per file.
std::vector<std::string> root_stamps(disk::BlockDevice& device) {
    std::vector<std::string> stamps;
    auto volume = fat::FatVolume::mount(device);
    if (!volume) return stamps;
    const auto root = volume->list("\\");
    for (const auto& e : *root)
        stamps.push_back(e.display_name() + " " + std::to_string(e.modified.dos_date()) + " " +
                         std::to_string(e.modified.dos_time()));
    return stamps;
}

TEST(SystemTransfer, CopiesKeepTheOriginalsDates) {
    for (const std::string command : {"format b: /s <temp", "sys b:"}) {
        TestPc t(default_flavour());
        put_file(*t.a, "TEMP", "\rn");
        // FORMAT /S prepares the diskette itself, but SYS needs one that is already formatted.
        if (command == "sys b:") {
            ASSERT_EQ(t.run("format b: <temp"), format_ok);
        }
        ASSERT_EQ(t.run(command), command == "sys b:" ? 0 : format_ok) << t.screen();
        auto source = root_stamps(*t.a);
        const auto copied = root_stamps(*t.b);
        ASSERT_GE(copied.size(), 2u) << command;
        // Diskette A lists the system files first and in the same order, so its list is cut to the
        // length of the copy: three entries after FORMAT /S, two after SYS.
        source.resize(copied.size());
        EXPECT_EQ(copied, source) << command;
    }
}

TEST(Sys, OtherSystemNamesLeaveNoRoom) {
    TestPc t(default_flavour());
    // The other system's files occupy the first slots under different names, so SYS can neither
    // reuse nor claim them. It must refuse and leave the directory as it was.
    build_dos_diskette(*t.b, *find_flavour("ms-3.20"));
    const auto before = root_names(*t.b);
    EXPECT_EQ(t.run("sys b:"), 1);
    EXPECT_NE(t.screen().find("No room for system on destination disk"), std::string::npos);
    EXPECT_EQ(root_names(*t.b), before);
}

// --- CHKDSK ----------------------------------------------------------------------

TEST(Chkdsk, SummaryComesFromTheFat) {
    TestPc t(default_flavour());
    EXPECT_EQ(t.run("chkdsk a:"), 0);
    auto volume = fat::FatVolume::mount(*t.a);
    const std::uint32_t cluster = volume->info().bytes_per_cluster();
    // A file takes up whole clusters: with 1024-byte clusters, 1025 bytes count as 2048, and an
    // empty file as 0.
    auto rounded = [&](std::uint32_t size) { return std::uint64_t{(size + cluster - 1) / cluster} * cluster; };
    const auto files = diskette_files(default_flavour());
    // The first two diskette files are the hidden system files; the loop below starts at 2 to
    // count the rest as user files.
    std::uint64_t hidden = rounded(std::uint32_t(files[0].bytes.size())) + rounded(std::uint32_t(files[1].bytes.size()));
    std::uint64_t user = 0;
    for (std::size_t i = 2; i < files.size(); ++i) user += rounded(std::uint32_t(files[i].bytes.size()));
    const std::string screen = t.screen();
    auto line = [](std::uint64_t n, std::string_view rest) {
        char b[64];
        // The number is padded to ten columns, so the search also checks its alignment, and a
        // longer number ending in the same digits does not match.
        std::snprintf(b, sizeof b, "%10llu ", static_cast<unsigned long long>(n));
        return b + std::string(rest);
    };
    EXPECT_NE(screen.find(line(std::uint64_t{volume->info().cluster_count} * cluster, "bytes total disk space")),
              std::string::npos) << screen;
    EXPECT_NE(screen.find(line(hidden, "bytes in 2 hidden files")), std::string::npos) << screen;
    EXPECT_NE(screen.find(line(user, "bytes in " + std::to_string(files.size() - 2) + " user files")),
              std::string::npos) << screen;
    EXPECT_NE(screen.find(line(volume->free_bytes(), "bytes available on disk")), std::string::npos) << screen;
    EXPECT_NE(screen.find("bytes total memory"), std::string::npos);
}

TEST(Chkdsk, CountsLostClusters) {
    TestPc t(default_flavour());
    auto volume = fat::FatVolume::mount(*t.a);
    const auto info = volume->info();
    // Mark the last cluster used in both FATs without a file owning it.
    Sector fat{};
    // Data clusters are numbered from 2, so the last one is the count plus 1.
    const std::uint32_t cluster = info.cluster_count + 1;
    // FAT12 entries take one and a half bytes. Cluster 5 starts at byte 7 and uses the upper 12
    // bits of the pair there; cluster 4 starts at byte 6 and uses the lower 12.
    const std::uint32_t at = cluster * 3 / 2;
    for (int copy = 0; copy < 2; ++copy) {
        const std::uint32_t lba = info.reserved_sectors + copy * info.sectors_per_fat + at / 512;
        ASSERT_EQ(t.a->read(lba, fat), disk::DiskStatus::ok);
        // An entry can straddle two sectors: cluster 341 starts at byte 511, so two sectors are
        // read and written back together.
        std::vector<std::uint8_t> two(1024);
        ASSERT_EQ(t.a->read(lba, two), disk::DiskStatus::ok);
        std::uint16_t pair = std::uint16_t(two[at % 512] | (two[at % 512 + 1] << 8));
        // Sets the entry to 0xFFF, an end-of-chain mark, and leaves the four bits of the
        // neighbouring entry alone. Being its own end, the cluster counts as a chain of one.
        pair = (cluster & 1) ? std::uint16_t(pair | 0xFFF0) : std::uint16_t(pair | 0x0FFF);
        two[at % 512] = std::uint8_t(pair);
        two[at % 512 + 1] = std::uint8_t(pair >> 8);
        ASSERT_EQ(t.a->write(lba, two), disk::DiskStatus::ok);
    }
    // Should CHKDSK wait for a key with none queued, the fixture would power the machine off and
    // run() would return -1 instead of 0.
    t.frontend.keys.push_back(key_for_char('n'));
    EXPECT_EQ(t.run("chkdsk"), 0);
    EXPECT_NE(t.screen().find("1 lost clusters found in 1 chains."), std::string::npos) << t.screen();
}

TEST(NotAvailable, SaysWhichUtility) {
    TestPc t(*find_flavour("pc-2.10"));
    EXPECT_EQ(t.run("fdisk"), 1);
    EXPECT_NE(t.screen().find("FDISK is not available on the Slotdisk simulated PC"), std::string::npos);
}

}  // namespace
}  // namespace slotdisk::dosutil::test
