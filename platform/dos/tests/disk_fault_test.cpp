// A program writing a file while the diskette fails, as COPY does: each
// answer at INT 24h leaves a sound diskette, Retry (also after the same
// diskette was taken out and put back) goes on from where the write failed,
// and Ignore goes on past a failed transfer of file data as DOS does.

#include "dos_fixture.hpp"

#include "slotdisk/disk/disk_image.hpp"

#include <set>

namespace slotdisk::dos::test {
namespace {

std::vector<std::uint8_t> source_bytes() {
    std::vector<std::uint8_t> out(25307);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(i * 7 + i / 251);
    return out;
}

// Both FAT copies equal, and every allocated cluster in one file of the root.
void expect_sound(disk::MemoryImage& image, const std::string& context) {
    auto vol = fat::FatVolume::mount(image);
    ASSERT_TRUE(vol) << context;
    const auto& info = vol->info();
    const auto bytes = image.bytes();
    const std::size_t fat = std::size_t{info.reserved_sectors} * 512, size = std::size_t{info.sectors_per_fat} * 512;
    EXPECT_TRUE(std::equal(bytes.begin() + fat, bytes.begin() + fat + size, bytes.begin() + fat + size))
        << "the FAT copies differ; " << context;
    auto listing = vol->list("\\");
    ASSERT_TRUE(listing) << context;
    std::uint32_t in_files = 0;
    for (const auto& e : *listing) in_files += (e.size + info.bytes_per_cluster() - 1) / info.bytes_per_cluster();
    EXPECT_EQ(info.cluster_count - vol->free_clusters(), in_files) << "lost clusters; " << context;
}

enum class Answer : std::uint8_t { ignore = 0, retry = 1, fail = 3, retry_after_change = 0x81 };

TEST(DiskFaults, EachAnswerToAFailedWriteLeavesASoundDiskette) {
    const auto source = source_bytes();
    const disk::DiskStatus statuses[] = {disk::DiskStatus::not_ready, disk::DiskStatus::sector_not_found,
                                         disk::DiskStatus::write_protected};
    int ignored_on = 0, ignored_failed = 0;
    for (unsigned nth = 1; nth <= 8; ++nth) {
        for (Answer answer : {Answer::retry, Answer::retry_after_change, Answer::fail, Answer::ignore}) {
            const std::string context = "write " + std::to_string(nth) + ", answer " + std::to_string(int(answer));
            DosFixture f;
            bool wrote = false;
            int asked = 0;
            f.run([&](Process& p) {
                Machine& m = p.machine();
                m.set_vector(0x24, m.add_native("answer", [&](Regs& r) {
                    ++asked;
                    if (answer == Answer::retry_after_change) {
                        f.pc.eject_diskette(0);
                        f.pc.insert_diskette(0, std::shared_ptr<disk::DiskImage>(f.diskette));
                    }
                    r.set_al(std::uint8_t(answer) & 0x0F);
                }));
                auto& plan = f.diskette->faults();
                plan.fail_write(plan.writes() + nth, statuses[nth % 3]);
                const auto h = p.create("A:\\Y.COM");
                if (!h) return 1;
                // Two writes, as COPY makes them, each ending inside a sector.
                const auto first = p.write(*h, std::span(source).first(16000));
                const auto second = first ? p.write(*h, std::span(source).subspan(16000)) : first;
                wrote = second.ok();
                (void)p.close(*h);
                return 0;
            });
            EXPECT_EQ(asked, 1) << context;
            expect_sound(*f.diskette, context);
            auto vol = fat::FatVolume::mount(*f.diskette);
            ASSERT_TRUE(vol);
            auto copy = vol->read_file("Y.COM");
            if (answer == Answer::retry || answer == Answer::retry_after_change) {
                EXPECT_TRUE(wrote) << context;
                ASSERT_TRUE(copy) << context;
                EXPECT_EQ(*copy, source) << context << ": " << copy->size() << " bytes";
            } else if (answer == Answer::ignore && wrote) {
                // The skipped sector may leave wrong bytes, never a wrong size.
                ++ignored_on;
                ASSERT_TRUE(copy) << context;
                EXPECT_EQ(copy->size(), source.size()) << context;
            } else if (copy) {
                ignored_failed += answer == Answer::ignore;
                EXPECT_FALSE(wrote) << context;
                EXPECT_TRUE(std::equal(copy->begin(), copy->end(), source.begin())) << context;
                EXPECT_LT(copy->size(), source.size()) << context;
            }
        }
    }
    // File data can be passed over; a FAT or directory sector cannot.
    EXPECT_GT(ignored_on, 0);
    EXPECT_GT(ignored_failed, 0);
}

// Ignore on a read: a sector of file data that cannot be read leaves the
// buffer as it was and the call goes on; a directory or FAT sector fails it.
TEST(DiskFaults, IgnoreOnAReadGoesOnPastFileDataOnly) {
    const auto source = source_bytes();
    int went_on = 0, failed = 0;
    for (unsigned nth = 1; nth <= 12; ++nth) {
        const std::string context = "read " + std::to_string(nth);
        DosFixture f;
        put_file(*f.diskette, "Y.COM", source);
        int asked = 0;
        DosResult<std::size_t> got = DosError::general_failure;
        std::vector<std::uint8_t> buffer(source.size() + 10, 0xEE);
        f.run([&](Process& p) {
            Machine& m = p.machine();
            m.set_vector(0x24, m.add_native("ignore", [&](Regs& r) {
                ++asked;
                r.set_al(0);
            }));
            auto& plan = f.diskette->faults();
            plan.fail_read(plan.reads() + nth, disk::DiskStatus::sector_not_found, disk::FaultPlan::always);
            const auto h = p.open("A:\\Y.COM");
            if (!h) return 1;
            got = p.read(*h, buffer);
            (void)p.close(*h);
            return 0;
        });
        if (asked == 0) break;  // past the last read
        if (got) {
            ++went_on;
            EXPECT_EQ(*got, source.size()) << context;
            EXPECT_NE(std::vector(buffer.begin(), buffer.begin() + std::ptrdiff_t(source.size())), source) << context;
        } else {
            ++failed;
        }
        f.diskette->faults().clear();
        expect_sound(*f.diskette, context);
    }
    EXPECT_GT(went_on, 0);
    EXPECT_GT(failed, 0);
}

// The diskette refuses every write from the failed one on, so what the
// failed write must undo cannot go out: it waits while the diskette is out
// and goes out once the same diskette is back and writable.
TEST(DiskFaults, WritesOwedToTheDisketteWaitForItsReturn) {
    for (const bool retry : {false, true}) {
        DosFixture f;
        const auto source = source_bytes();
        bool wrote = false;
        f.run([&](Process& p) {
            Machine& m = p.machine();
            m.set_vector(0x24, m.add_native("answer", [&](Regs& r) {
                f.pc.eject_diskette(0);
                f.diskette->set_write_protected(false);
                f.pc.insert_diskette(0, std::shared_ptr<disk::DiskImage>(f.diskette));
                r.set_al(retry ? 1 : 3);
            }));
            const auto h = p.create("A:\\Y.COM");
            if (!h) return 1;
            auto& plan = f.diskette->faults();
            // The second FAT copy's write fails and the tab goes on: the copies differ.
            plan.power_off_at_write(plan.writes() + 4, [&] { f.diskette->set_write_protected(true); });
            wrote = p.write(*h, source).ok();
            (void)p.close(*h);
            return 0;
        });
        EXPECT_EQ(wrote, retry);
        expect_sound(*f.diskette, retry ? "retry" : "fail");
        auto vol = fat::FatVolume::mount(*f.diskette);
        ASSERT_TRUE(vol);
        auto copy = vol->read_file("Y.COM");
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->size(), retry ? source.size() : 0u);
    }
}

}  // namespace
}  // namespace slotdisk::dos::test
