// A program writing a file while the diskette fails, as COPY does: each
// answer at INT 24h leaves a sound diskette, and Retry (also after the same
// diskette was taken out and put back) goes on from where the write failed.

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
            } else if (copy) {
                EXPECT_FALSE(wrote) << context;
                EXPECT_TRUE(std::equal(copy->begin(), copy->end(), source.begin())) << context;
                EXPECT_LT(copy->size(), source.size()) << context;
            }
        }
    }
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
