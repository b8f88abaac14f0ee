// The order of writes inside an operation: a power failure after any write
// must leave entries whose chains the FAT holds for them alone and whose
// bytes were written, so that the next run can replace or remove the files.

#include "slotdisk/fat/mkfs.hpp"
#include "slotdisk/fat/volume.hpp"
#include "test_device.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace slotdisk::fat {
namespace {

using testing::pattern_bytes;
using testing::VectorDevice;

// Keeps the disk as it stood after each write: the states a power failure
// can leave behind.
class RecordingDevice final : public disk::BlockDevice {
public:
    explicit RecordingDevice(std::uint32_t sectors) : inner(sectors) {}
    std::uint32_t sector_count() const override { return inner.sector_count(); }
    disk::DiskStatus read(std::uint32_t lba, std::span<std::uint8_t> out) override { return inner.read(lba, out); }
    disk::DiskStatus write(std::uint32_t lba, std::span<const std::uint8_t> in) override {
        if (recording && refused.count(++writes)) return disk::DiskStatus::not_ready;
        const auto status = inner.write(lba, in);
        if (recording && writes >= keep_from && writes <= keep_to) states.push_back(inner.bytes);
        return status;
    }
    bool write_protected() const override { return false; }

    VectorDevice inner;
    bool recording = false;
    std::set<unsigned> refused;  // writes (counted while recording) that fail
    unsigned writes = 0;
    unsigned keep_from = 0, keep_to = ~0u;  // the writes whose states are kept
    std::vector<std::vector<std::uint8_t>> states;
};

std::uint16_t fat12_entry(const std::vector<std::uint8_t>& bytes, const VolumeInfo& info, std::uint16_t cluster) {
    const std::size_t at = std::size_t{info.reserved_sectors} * 512 + cluster + cluster / 2u;
    const auto v = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    return (cluster & 1) ? static_cast<std::uint16_t>(v >> 4) : static_cast<std::uint16_t>(v & 0xFFF);
}

bool is_prefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Each file's chain holds clusters in use and shared with no other file, as
// many as its size needs, and its bytes are the start of one of its versions.
void expect_sound(std::vector<std::uint8_t> bytes, const std::string& dir,
                  const std::map<std::string, std::vector<std::vector<std::uint8_t>>>& versions, std::size_t state) {
    VectorDevice device(bytes);
    auto vol = FatVolume::mount(device);
    ASSERT_TRUE(vol) << "state " << state;
    const VolumeInfo info = vol->info();
    auto listing = vol->list(dir.empty() ? "\\" : dir);
    ASSERT_TRUE(listing) << "state " << state;
    std::set<std::uint16_t> used;
    for (const DirEntry& e : *listing) {
        if (e.name.bytes[0] == '.') continue;
        const std::string name = dir + e.display_name();
        std::uint32_t clusters = 0;
        for (std::uint16_t c = e.first_cluster; c != 0;) {
            ASSERT_TRUE(c >= 2 && c <= info.cluster_count + 1) << name << " in state " << state;
            ASSERT_TRUE(used.insert(c).second) << name << " shares cluster " << c << " in state " << state;
            const std::uint16_t next = fat12_entry(bytes, info, c);
            ASSERT_NE(next, 0) << name << " runs into free cluster " << c << " in state " << state;
            ++clusters;
            c = next >= 0xFF8 ? 0 : next;
        }
        EXPECT_GE(std::uint64_t{clusters} * info.bytes_per_cluster(), e.size) << name << " in state " << state;
        auto data = vol->read_file(name);
        ASSERT_TRUE(data) << name << " in state " << state;
        bool known = false;
        for (const auto& version : versions.at(e.display_name())) known = known || is_prefix(*data, version);
        EXPECT_TRUE(known) << name << " holds bytes never written to it, in state " << state;
    }
    // What the next run does with these files works.
    EXPECT_TRUE(vol->write_file(dir + "OLD.TXT", pattern_bytes(6000, 9))) << "state " << state;
    EXPECT_TRUE(vol->remove(dir + "KEEP.TXT")) << "state " << state;
}

// Each call made until it works, as a Retry does (a refused write fails it).
template <class F>
[[nodiscard]] auto until_done(F&& call) {
    auto r = call();
    for (int i = 0; i < 4 && !r; ++i) r = call();
    EXPECT_TRUE(r);
    return r;
}

// Replaces OLD.TXT in pieces that end inside sectors (as COPY writes a
// file), removes GONE.TXT, shortens KEEP.TXT and writes NEW.TXT.
void play_changes(FatVolume& vol, const std::string& dir, const std::vector<std::uint8_t>& new_text,
                  const std::vector<std::uint8_t>& added) {
    auto file = until_done([&] { return vol.create(dir + "OLD.TXT"); });
    ASSERT_TRUE(file);
    for (const auto& piece : {std::pair<std::size_t, std::size_t>{0, 700}, {700, 2700}, {2700, 4000}}) {
        const auto piece_bytes = std::span(new_text).subspan(piece.first, piece.second - piece.first);
        (void)until_done([&] { return vol.write(*file, piece_bytes); });
    }
    ASSERT_TRUE(vol.close(*file));
    (void)until_done([&] { return vol.remove(dir + "GONE.TXT"); });
    auto shrink = until_done([&] { return vol.open(dir + "KEEP.TXT", OpenMode::read_write); });
    ASSERT_TRUE(shrink);
    ASSERT_TRUE(vol.seek(*shrink, 1000));
    (void)until_done([&] { return vol.truncate(*shrink); });
    ASSERT_TRUE(vol.close(*shrink));
    (void)until_done([&] { return vol.write_file(dir + "NEW.TXT", added); });
}

// In the root, and in a sub-directory, whose entries lie in the data area
// beside file data but must still follow the FAT.
class WriteOrder : public ::testing::TestWithParam<std::string> {};

TEST_P(WriteOrder, APowerFailureAfterAnyWriteLeavesSoundEntries) {
    const std::string dir = GetParam();
    RecordingDevice device(1440);
    ASSERT_TRUE(make_file_system(device));
    auto vol = FatVolume::mount(device);
    ASSERT_TRUE(vol);
    if (!dir.empty()) {
        ASSERT_TRUE(vol->make_directory(dir));
    }
    const auto old_text = pattern_bytes(5000, 1), gone = pattern_bytes(3000, 2), keep = pattern_bytes(1500, 3),
               new_text = pattern_bytes(4000, 4), added = pattern_bytes(2500, 5);
    ASSERT_TRUE(vol->write_file(dir + "OLD.TXT", old_text));
    ASSERT_TRUE(vol->write_file(dir + "GONE.TXT", gone));
    ASSERT_TRUE(vol->write_file(dir + "KEEP.TXT", keep));

    device.recording = true;
    play_changes(*vol, dir, new_text, added);

    const std::map<std::string, std::vector<std::vector<std::uint8_t>>> versions = {
        {"OLD.TXT", {old_text, new_text}}, {"GONE.TXT", {gone}}, {"KEEP.TXT", {keep}}, {"NEW.TXT", {added}}};
    ASSERT_GT(device.states.size(), 20u);
    for (std::size_t i = 0; i < device.states.size(); ++i) expect_sound(device.states[i], dir, versions, i);
}

// A write fails and so does the first write putting back what had gone out,
// so the next call (the Retry) must send that first, in its own order. The
// power failing after any write of the undo, of its second try or of the
// retried call leaves sound entries too.
TEST_P(WriteOrder, APowerFailureDuringOrAfterAnUndoLeavesSoundEntries) {
    const std::string dir = GetParam();
    const auto old_text = pattern_bytes(5000, 1), gone = pattern_bytes(3000, 2), keep = pattern_bytes(1500, 3),
               new_text = pattern_bytes(4000, 4), added = pattern_bytes(2500, 5);
    const std::map<std::string, std::vector<std::vector<std::uint8_t>>> versions = {
        {"OLD.TXT", {old_text, new_text}}, {"GONE.TXT", {gone}}, {"KEEP.TXT", {keep}}, {"NEW.TXT", {added}}};
    for (unsigned failed = 1;; ++failed) {
        RecordingDevice device(1440);
        ASSERT_TRUE(make_file_system(device));
        auto vol = FatVolume::mount(device);
        ASSERT_TRUE(vol);
        if (!dir.empty()) {
            ASSERT_TRUE(vol->make_directory(dir));
        }
        ASSERT_TRUE(vol->write_file(dir + "OLD.TXT", old_text));
        ASSERT_TRUE(vol->write_file(dir + "GONE.TXT", gone));
        ASSERT_TRUE(vol->write_file(dir + "KEEP.TXT", keep));
        device.recording = true;
        device.refused = {failed, failed + 1};
        // Before the refused write the states are those of the run without
        // it; a dozen writes later the retried call is done.
        device.keep_from = failed;
        device.keep_to = failed + 12;
        play_changes(*vol, dir, new_text, added);
        if (device.writes <= failed) break;  // past the last write
        for (std::size_t i = 0; i < device.states.size(); ++i) {
            SCOPED_TRACE("write " + std::to_string(failed) + " refused");
            expect_sound(device.states[i], dir, versions, i);
        }
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, WriteOrder, ::testing::Values("", "SUB\\"),
                         [](const auto& info) { return info.param.empty() ? "root" : "sub_directory"; });

}  // namespace
}  // namespace slotdisk::fat
