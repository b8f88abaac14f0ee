// Device faults inside operations: whichever read or write fails, and
// whatever the caller answers (retry, retry after the diskette came back,
// fail, or fail while the device goes on refusing until it recovers), the
// volume stays sound: the FAT copies agree, every allocated cluster belongs to
// exactly one file or directory whose size it fits, a retried operation
// ends as if nothing had failed, and the volume that met the fault sees
// what a fresh mount of the disk sees (files and free space).

#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "test_device.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace slotdisk::fat {
namespace {

using disk::DiskStatus;
using testing::pattern_bytes;
using testing::VectorDevice;

// Fails the nth read or write (counted from arm()); while `held`, every one
// after it too, until heal().
class FaultyDevice final : public disk::BlockDevice {
public:
    explicit FaultyDevice(std::vector<std::uint8_t> image) : inner(std::move(image)) {}
    std::uint32_t sector_count() const override { return inner.sector_count(); }
    DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override {
        // The failing attempt is counted too, and it returns before the inner device is touched,
        // so a refused read fills nothing and a refused write leaves the sector as it was.
        if (fails(++reads, fail_read)) return status;
        return inner.read(lba, out);
    }
    DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        if (fails(++writes, fail_write)) return status;
        return inner.write(lba, in);
    }
    bool write_protected() const override { return false; }

    // Restarts the counting only; the chosen fault positions stay as set.
    void arm() { reads = writes = 0; }
    void heal() { fail_read = fail_write = std::nullopt; }

    VectorDevice inner;
    unsigned reads = 0, writes = 0;
    std::optional<unsigned> fail_read, fail_write;
    bool held = false;
    DiskStatus status = DiskStatus::not_ready;

private:
    // With position 3, only the third access fails, or the third and those after it when held. An
    // empty position means no fault.
    bool fails(unsigned count, std::optional<unsigned> at) const {
        return at && (count == *at || (held && count > *at));
    }
};

// Reads the two bytes that hold the 12-bit entry. For cluster 3 they are at offset 4 and the entry
// is the upper twelve bits, hence the shift; for an even cluster it is the lower twelve.
std::uint16_t fat12_entry(const std::vector<std::uint8_t>& bytes, std::size_t fat_start, std::uint16_t cluster) {
    const std::size_t at = fat_start + cluster + cluster / 2u;
    const auto v = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    return (cluster & 1) ? static_cast<std::uint16_t>(v >> 4) : static_cast<std::uint16_t>(v & 0xFFF);
}

using Tree = std::map<std::string, std::vector<std::uint8_t>>;  // path -> bytes; a directory maps to "<DIR>"

// Lets directories take part in the same map comparisons as files.
const std::vector<std::uint8_t> dir_mark = {'<', 'D', 'I', 'R', '>'};

// What fsck checks, on the image bytes: both FAT copies equal; each chain of
// a file or directory runs over allocated clusters of its own to an end mark
// and fits the file's size; no allocated cluster lies outside every chain.
// Fills `tree` with every file's bytes.
void expect_sound(const std::vector<std::uint8_t>& bytes, Tree& tree, const std::string& context) {
    // Mounts a copy of the image afresh, so the check sees only what reached the device and
    // nothing the tested volume still held in memory.
    VectorDevice device(bytes);
    auto vol = FatVolume::mount(device);
    ASSERT_TRUE(vol) << context;
    const VolumeInfo info = vol->info();
    const std::size_t fat_bytes = std::size_t{info.sectors_per_fat} * 512;
    const std::size_t fat1 = std::size_t{info.reserved_sectors} * 512;
    // The second copy directly follows the first, so the last iterator is both the end of one and
    // the start of the other.
    ASSERT_TRUE(std::equal(bytes.begin() + fat1, bytes.begin() + fat1 + fat_bytes, bytes.begin() + fat1 + fat_bytes))
        << "the FAT copies differ; " << context;

    std::set<std::uint16_t> owned;
    // Follows a chain and returns its length in clusters; a first cluster of 0, as for an empty
    // file, gives 0. It records what it visits in the set shared by the whole tree.
    auto chain = [&](const std::string& name, std::uint16_t first) -> std::uint32_t {
        std::uint32_t clusters = 0;
        for (std::uint16_t c = first; c != 0;) {
            EXPECT_TRUE(c >= 2 && c <= info.cluster_count + 1) << name << "; " << context;
            if (!(c >= 2 && c <= info.cluster_count + 1)) break;
            // Since the set spans the whole tree, a failed insert means either two owners or a
            // chain that loops back on itself.
            EXPECT_TRUE(owned.insert(c).second) << name << " shares cluster " << c << "; " << context;
            const std::uint16_t next = fat12_entry(bytes, fat1, c);
            EXPECT_NE(next, 0) << name << " runs into free cluster " << c << "; " << context;
            // The length limit ends a looping chain, which the insert above reports but does not
            // stop.
            if (next == 0 || clusters > info.cluster_count) break;
            ++clusters;
            // Values from 0xFF8 up are end marks and become 0 to end the loop. A bad-cluster mark,
            // 0xFF7, goes round once more and fails the range check.
            c = next >= 0xFF8 ? 0 : next;
        }
        return clusters;
    };
    // Directories still to be listed; the empty string is the root, so that joined paths come out
    // as \\SUB\\IN.TXT.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        auto listing = vol->list(dir.empty() ? "\\" : dir);
        ASSERT_TRUE(listing) << dir << "; " << context;
        for (const DirEntry& e : *listing) {
            // Following \".\" or \"..\" would claim clusters already owned and walk in circles,
            // and a label owns no data.
            if (e.is_label() || e.name.bytes[0] == '.') continue;
            const std::string path = dir + "\\" + e.display_name();
            const std::uint32_t clusters = chain(path, e.first_cluster);
            if (e.is_directory()) {
                tree[path] = dir_mark;
                pending.push_back(path);
                continue;
            }
            // Rounds up, so 2500 bytes need (2500 + 511) / 512 = 5 clusters and an empty file
            // needs none.
            EXPECT_EQ(clusters, (e.size + info.bytes_per_cluster() - 1) / info.bytes_per_cluster())
                << path << " has " << e.size << " bytes; " << context;
            auto data = vol->read_file(path);
            ASSERT_TRUE(data) << path << "; " << context;
            tree[path] = *data;
        }
    }
    // The other direction: whatever the FAT marks as used must have been reached by some chain
    // above.
    for (std::uint16_t c = 2; c <= info.cluster_count + 1; ++c)
        EXPECT_TRUE(fat12_entry(bytes, fat1, c) == 0 || owned.count(c)) << "lost cluster " << c << "; " << context;
}

struct Handles {
    std::optional<FileHandle> file;
};
using Step = std::function<Result<void>(FatVolume&, Handles&)>;

// Steps share one signature, so the byte count is dropped and only the failure is passed on.
Result<void> as_void(Result<std::size_t> r) { return r ? Result<void>() : Result<void>(r.failure()); }

Step create(std::string path) {
    return [path](FatVolume& v, Handles& h) -> Result<void> {
        auto f = v.create(path);
        if (!f) return f.failure();
        h.file = *f;
        return {};
    };
}
Step open_at_end(std::string path) {
    return [path](FatVolume& v, Handles& h) -> Result<void> {
        auto f = v.open(path, OpenMode::read_write);
        if (!f) return f.failure();
        h.file = *f;
        if (auto s = v.seek(*f, 0, SeekOrigin::end); !s) return s.failure();
        return {};
    };
}
// Writes whose ends fall inside sectors, as COPY's do.
Step write(std::size_t size, unsigned seed) {
    return [size, seed](FatVolume& v, Handles& h) { return as_void(v.write(*h.file, pattern_bytes(size, seed))); };
}
Step shorten(std::uint32_t to) {
    return [to](FatVolume& v, Handles& h) -> Result<void> {
        if (auto s = v.seek(*h.file, to); !s) return s.failure();
        return v.truncate(*h.file);
    };
}
Step open_at_start(std::string path) {
    return [path](FatVolume& v, Handles& h) -> Result<void> {
        auto f = v.open(path, OpenMode::read_write);
        if (!f) return f.failure();
        h.file = *f;
        return {};
    };
}
Step seek_to(std::uint32_t to) {
    return [to](FatVolume& v, Handles& h) -> Result<void> {
        if (auto s = v.seek(*h.file, to); !s) return s.failure();
        return {};
    };
}
Step call(std::function<Result<void>(FatVolume&)> f) {
    return [f](FatVolume& v, Handles&) { return f(v); };
}

struct Operation {
    const char* name;
    std::vector<Step> steps;
    // Writes over a file's own bytes: a failure may leave some sectors new
    // (file data is written first and not taken back), never another size.
    bool in_place = false;
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> all = {
        {"new file in the root", {create("NEW.TXT"), write(700, 11), write(2300, 12)}},
        {"new file in a full sub-directory", {create("FULL\\NEW.TXT"), write(1800, 13)}},
        {"new file in a sub-directory", {create("SUB\\NEW.TXT"), write(5000, 14)}},
        {"extend", {open_at_end("OLD.TXT"), write(2000, 15)}},
        {"replace", {create("OLD.TXT"), write(900, 16)}},
        {"replace in a sub-directory", {create("SUB\\IN.TXT"), write(3000, 17)}},
        {"shorten", {open_at_end("KEEP.TXT"), shorten(100)}},
        // A run of whole sectors over one the cache holds from the first write.
        {"overwrite what was just written", {open_at_start("KEEP.TXT"), write(100, 18), seek_to(0), write(1400, 19)},
         true},
        {"delete", {call([](FatVolume& v) { return v.remove("GONE.TXT"); })}},
        {"delete in a sub-directory", {call([](FatVolume& v) { return v.remove("SUB\\IN.TXT"); })}},
        {"rename", {call([](FatVolume& v) { return v.rename("KEEP.TXT", "KEPT.TXT"); })}},
        {"move into a full sub-directory", {call([](FatVolume& v) { return v.rename("KEEP.TXT", "FULL\\KEEP.TXT"); })}},
        {"make a directory", {call([](FatVolume& v) { return v.make_directory("NEWDIR"); })}},
        {"make a sub-directory", {call([](FatVolume& v) { return v.make_directory("SUB\\NEWDIR"); })}},
        {"remove a directory", {call([](FatVolume& v) { return v.remove_directory("EMPTY"); })}},
        {"label", {call([](FatVolume& v) { return v.set_label("FAULTS"); })}},
    };
    return all;
}

// A 1.44M diskette (one sector a cluster): files in the root, SUB with a file,
// FULL whose one cluster has no free slot left, and an empty directory.
std::vector<std::uint8_t> base_image() {
    VectorDevice device(2880);
    EXPECT_TRUE(make_file_system(device));
    auto vol = FatVolume::mount(device);
    EXPECT_TRUE(vol);
    EXPECT_TRUE(vol->write_file("OLD.TXT", pattern_bytes(5000, 1)));
    EXPECT_TRUE(vol->write_file("GONE.TXT", pattern_bytes(3000, 2)));
    EXPECT_TRUE(vol->write_file("KEEP.TXT", pattern_bytes(1500, 3)));
    EXPECT_TRUE(vol->make_directory("SUB"));
    EXPECT_TRUE(vol->write_file("SUB\\IN.TXT", pattern_bytes(2500, 4)));
    EXPECT_TRUE(vol->make_directory("FULL"));
    // Fourteen files plus \".\" and \"..\" make 16 records of 32 bytes, exactly one sector, so the
    // next entry forces the directory to grow by a cluster.
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(vol->write_file("FULL\\F" + std::to_string(i), pattern_bytes(10, 5)));
    EXPECT_TRUE(vol->make_directory("EMPTY"));
    return device.bytes;
}

enum class Answer { retry, retry_after_change, fail, fail_held };
const char* to_string(Answer a) {
    switch (a) {
        case Answer::retry: return "retry";
        case Answer::retry_after_change: return "retry after the diskette came back";
        case Answer::fail: return "fail";
        case Answer::fail_held: return "fail while the device still refuses";
    }
    return "";
}

// Every file's bytes as the volume shows them.
Tree files_of(FatVolume& vol) {
    Tree tree;
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        const std::string dir = pending.back();
        pending.pop_back();
        auto listing = vol.list(dir.empty() ? "\\" : dir);
        if (!listing) continue;
        for (const DirEntry& e : *listing) {
            if (e.is_label() || e.name.bytes[0] == '.') continue;
            const std::string path = dir + "\\" + e.display_name();
            if (e.is_directory()) {
                tree[path] = dir_mark;
                pending.push_back(path);
            } else if (auto data = vol.read_file(path)) {
                tree[path] = *data;
            }
        }
    }
    return tree;
}

struct Played {
    std::vector<std::uint8_t> image;
    Tree seen;                  // through the volume that met the fault
    std::uint32_t free = 0;     // its free clusters
    unsigned reads = 0, writes = 0;
    bool failed = false;  // some step failed (a fault fired)
};

// Plays the operation, meeting a fault as `answer` says.
Played play(const std::vector<std::uint8_t>& base, const Operation& op, std::optional<unsigned> read_at,
         std::optional<unsigned> write_at, Answer answer, DiskStatus status) {
    FaultyDevice device(base);
    auto vol = FatVolume::mount(device);
    EXPECT_TRUE(vol);
    Played run;
    if (!vol) return run;
    device.arm();
    device.fail_read = read_at;
    device.fail_write = write_at;
    device.held = answer == Answer::fail_held;
    device.status = status;
    Handles handles;
    for (const Step& step : op.steps) {
        auto r = step(*vol, handles);
        if (r) continue;
        run.failed = true;
        EXPECT_EQ(r.disk_status(), status) << op.name;
        device.heal();
        if (answer == Answer::fail || answer == Answer::fail_held) {
            // What the device refused goes out once it works again (DOS's disk reset at a program's end).
            EXPECT_TRUE(vol->write_back()) << op.name;
            break;
        }
        if (answer == Answer::retry_after_change) vol->discard_clean_sectors();
        EXPECT_TRUE(step(*vol, handles)) << op.name << ": the retry";
    }
    run.reads = device.reads;
    run.writes = device.writes;
    if (handles.file) (void)vol->close(*handles.file);
    run.image = device.inner.bytes;
    run.seen = files_of(*vol);
    run.free = vol->free_clusters();
    return run;
}

// An empty file counts as a prefix of anything, which covers a file created but not yet written.
bool is_prefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(Faults, EveryFaultOfEveryOperationLeavesASoundVolume) {
    const auto base = base_image();
    Tree before;
    expect_sound(base, before, "the base image");
    constexpr DiskStatus statuses[] = {DiskStatus::not_ready, DiskStatus::write_protected, DiskStatus::sector_not_found};
    unsigned cases = 0;
    for (const Operation& op : operations()) {
        const Played clean = play(base, op, std::nullopt, std::nullopt, Answer::retry, DiskStatus::ok);
        Tree after;
        expect_sound(clean.image, after, op.name);
        ASSERT_GT(clean.writes, 0u) << op.name;
        for (unsigned kind = 0; kind < 2; ++kind) {
            const bool on_write = kind == 0;
            const unsigned count = on_write ? clean.writes : clean.reads;
            for (unsigned nth = 1; nth <= count; ++nth) {
                for (Answer answer : {Answer::retry, Answer::retry_after_change, Answer::fail, Answer::fail_held}) {
                    const DiskStatus status = statuses[(nth + unsigned(answer)) % 3];
                    const std::string context = std::string(op.name) + ", " + (on_write ? "write " : "read ") +
                                                std::to_string(nth) + ", " + to_string(answer);
                    const Played run = play(base, op, on_write ? std::nullopt : std::optional(nth),
                                            on_write ? std::optional(nth) : std::nullopt, answer, status);
                    ++cases;
                    EXPECT_TRUE(run.failed) << context;
                    Tree now;
                    expect_sound(run.image, now, context);
                    {
                        VectorDevice fresh(run.image);
                        auto mounted = FatVolume::mount(fresh);
                        ASSERT_TRUE(mounted) << context;
                        EXPECT_EQ(run.free, mounted->free_clusters()) << context << ": the free space it counts";
                        EXPECT_EQ(run.seen, now) << context << ": the files it shows are not those on the disk";
                    }
                    if (answer == Answer::retry || answer == Answer::retry_after_change) {
                        EXPECT_EQ(now, after) << context << ": the retry ends as the operation without a fault";
                        continue;
                    }
                    // Failed: every file as before, or its new bytes so far; none lost, none made up.
                    for (const auto& [path, bytes] : now) {
                        if (op.in_place && before.count(path) && before.at(path).size() == bytes.size()) continue;
                        const bool old = before.count(path) && before.at(path) == bytes;
                        const bool partly_new = after.count(path) && is_prefix(bytes, after.at(path));
                        EXPECT_TRUE(old || partly_new) << path << "; " << context;
                    }
                    for (const auto& [path, bytes] : before)
                        if (after.count(path)) {
                            EXPECT_TRUE(now.count(path)) << path << " lost; " << context;
                        }
                }
            }
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(cases, 200u);
}

// The device refuses every write from one on, so the undo cannot go out and
// is refused again by the next call: that does not block reading, and once
// the device takes writes again (the same diskette back) the undo goes out
// and the volume is sound.
TEST(Faults, AnUndoRefusedForGoodWaitsWithoutBlockingReads) {
    const auto base = base_image();
    for (const Operation& op : operations()) {
        const Played clean = play(base, op, std::nullopt, std::nullopt, Answer::retry, DiskStatus::ok);
        for (unsigned nth = 1; nth <= clean.writes; ++nth) {
            const std::string context = std::string(op.name) + ", writes refused from " + std::to_string(nth);
            FaultyDevice device(base);
            auto vol = FatVolume::mount(device);
            ASSERT_TRUE(vol);
            device.arm();
            device.fail_write = nth;
            device.held = true;
            device.status = DiskStatus::write_protected;
            Handles handles;
            for (const Step& step : op.steps)
                if (!step(*vol, handles)) break;
            EXPECT_TRUE(vol->list("\\")) << context;
            EXPECT_FALSE(vol->make_directory("LATER")) << context;
            EXPECT_TRUE(vol->list("\\")) << context << ": after a second refusal";
            device.heal();
            EXPECT_TRUE(vol->write_back()) << context;
            if (handles.file) (void)vol->close(*handles.file);
            Tree now;
            expect_sound(device.inner.bytes, now, context);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace slotdisk::fat
